// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// ICCCM text properties: STRING (Latin-1) where the text fits, else
// COMPOUND_TEXT with UTF-8 segments; golden bytes, one row a case.
#include <gtest/gtest.h>

#include <string>

#include "TextProperty.h"
#include "support/RowName.h"

namespace {

using testsupport::PrintTo;

using forms::x11::TextEncoding;

struct TextRow {
    const char* name;
    std::string utf8;
    TextEncoding encoding;
    std::string bytes;
};

class IcccmText : public ::testing::TestWithParam<TextRow> {};

TEST_P(IcccmText, BytesAndType) {
    const auto encoded = forms::x11::IcccmText(GetParam().utf8);
    EXPECT_EQ(encoded.encoding, GetParam().encoding);
    EXPECT_EQ(encoded.bytes, GetParam().bytes);
}

// ESC % G opens a UTF-8 segment, ESC % @ goes back to Latin-1.
INSTANTIATE_TEST_SUITE_P(
    Forms, IcccmText,
    ::testing::Values(
        TextRow{"ascii", "stayput", TextEncoding::kString, "stayput"},
        TextRow{"empty", "", TextEncoding::kString, ""},
        TextRow{"latin1", "\xC3\x89t\xC3\xA9", TextEncoding::kString, "\xC9t\xE9"},
        TextRow{"tab_and_newline", "a\tb\nc", TextEncoding::kString, "a\tb\nc"},
        TextRow{"no_break_space_and_y_diaeresis", "\xC2\xA0\xC3\xBF", TextEncoding::kString, "\xA0\xFF"},
        TextRow{"beyond_latin1", "\xC5\x81\xC3\xB3\x64\xC5\xBA", TextEncoding::kCompoundText,
                "\x1B%G\xC5\x81\x1B%@\xF3\x64\x1B%G\xC5\xBA\x1B%@"},
        TextRow{"one_segment_for_a_run", "\xCE\xA9\xCE\xA9x", TextEncoding::kCompoundText,
                "\x1B%G\xCE\xA9\xCE\xA9\x1B%@x"},
        TextRow{"outside_the_basic_plane", "\xF0\x9F\x98\x80", TextEncoding::kCompoundText,
                "\x1B%G\xF0\x9F\x98\x80\x1B%@"},
        // Controls STRING may not hold: C0 but TAB and newline, DEL, C1.
        TextRow{"control", std::string("a\x01", 2), TextEncoding::kCompoundText,
                std::string("a\x1B%G\x01\x1B%@", 8)},
        TextRow{"c1_control", "\xC2\x85", TextEncoding::kCompoundText, "\x1B%G\xC2\x85\x1B%@"},
        TextRow{"not_utf8", "a\xFF", TextEncoding::kCompoundText, "a\x1B%G\xEF\xBF\xBD\x1B%@"},
        TextRow{"overlong", "\xC0\xAF", TextEncoding::kCompoundText, "\x1B%G\xEF\xBF\xBD\xEF\xBF\xBD\x1B%@"},
        TextRow{"surrogate", "\xED\xA0\x80", TextEncoding::kCompoundText,
                "\x1B%G\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\x1B%@"},
        TextRow{"cut_short", "\xE2\x82", TextEncoding::kCompoundText,
                "\x1B%G\xEF\xBF\xBD\xEF\xBF\xBD\x1B%@"}),
    testsupport::RowName<TextRow>);

}  // namespace
