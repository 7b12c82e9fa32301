// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// ICCCM text properties (WM_NAME, WM_ICON_NAME): the bytes and the type
// that readers of these older properties decode by. The _NET_* names are
// UTF8_STRING and need none of this.
#pragma once

#include <string>
#include <string_view>

namespace forms::x11 {

enum class TextEncoding {
    kString,        // ISO Latin-1, with TAB and newline the only controls
    kCompoundText,  // ISO 2022 as ICCCM's COMPOUND_TEXT defines it
};

struct TextProperty {
    TextEncoding encoding;
    std::string bytes;
};

// `utf8` as STRING when every character fits Latin-1, else as COMPOUND_TEXT
// (the rule of Xlib's XStdICCTextStyle): characters that fit stand as they
// are in the text's initial state, each run of the others is a UTF-8
// segment (ESC % G ... ESC % @, as Xlib writes what it has no other set
// for). A byte that is not UTF-8 counts as U+FFFD.
[[nodiscard]] TextProperty IcccmText(std::string_view utf8);

}  // namespace forms::x11
