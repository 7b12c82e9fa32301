// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// What screen readers are told (AT-SPI) about the application and its forms.
#pragma once

namespace forms {

// Names the application with its title and makes each form a window for
// assistive technology. The toolkit must be running.
void InstallAccessibility();

}  // namespace forms
