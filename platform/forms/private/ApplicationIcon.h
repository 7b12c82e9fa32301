// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The application icon, built into the executable as the resource
// ":/MAINICON.xpm", given to every window.
#pragma once

#include <QByteArray>

#include <string>
#include <vector>

namespace forms {

// Sets the icon of every window from the resource; a program without the
// resource has no icon. The toolkit must be running.
void SetApplicationIcon();

// The quoted strings of an XPM file, in order: the array that QImage's XPM
// constructor reads.
[[nodiscard]] std::vector<std::string> XpmStrings(const QByteArray& text);

}  // namespace forms
