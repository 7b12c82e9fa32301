// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The application title: what the taskbar entry and every box of the
// program are labelled with.
#pragma once

#include <string>
#include <string_view>

namespace forms {

// The file name of exe_path, cut before its first ".", first character kept,
// the rest lower-cased: "/opt/STAYPUT.bin" gives "Stayput".
[[nodiscard]] std::string ApplicationTitleFor(std::string_view exe_path);

}  // namespace forms
