// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Text <-> integer as the settings file stores it: what a hand-edited value
// turns into, and that every integer comes back as the same plain decimal.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "SysUtils.h"
#include "support/RowName.h"

namespace {

using testsupport::PrintTo;

// Feeds fixed texts and numbers to the sysutils conversions and compares the exact results. The
// parse table drives one test that gives the same text to both parsing functions, so a row without
// a number covers the refusal of one and the fallback of the other. Two further tests loop over
// tables of their own: one turns integers into text and back, the other checks when a full stop is
// appended.
struct ParseRow {
    const char* name;
    // A std::string, not a char pointer, because the EmbeddedNul row needs its length of 3; a
    // pointer would end at the NUL and read as "1".
    std::string text;
    std::optional<std::int32_t> expected;  // nullopt: does not convert
};

// Hexadecimal is taken as a 32-bit pattern: $FFFFFFFF is -1, and its negation 1. The limit is on
// the value, not the digit count, so $0FFFFFFFF converts while 0x100000000 needs a 33rd bit and is
// refused. Decimal never wraps: 2147483648 is refused.
const ParseRow kParseRows[] = {
    // Decimal, signs and limits.
    {"Zero", "0", 0},
    {"One", "1", 1},
    {"PlusSign", "+15", 15},
    {"MinusSign", "-15", -15},
    {"LeadingZeros", "0007", 7},
    {"NegativeLeadingZeros", "-0010", -10},
    {"MinusZero", "-0", 0},
    {"MaxInt", "2147483647", INT32_MAX},
    {"MinInt", "-2147483648", INT32_MIN},
    {"AboveMaxInt", "2147483648", std::nullopt},
    {"BelowMinInt", "-2147483649", std::nullopt},
    {"FarTooLong", "99999999999999999999", std::nullopt},
    {"LongRunOfZeros", "000000000000000000000042", 42},
    // Hexadecimal: every prefix, case, two's complement, digit count.
    {"Hex0x", "0x20", 32},
    {"Hex0X", "0X20", 32},
    {"HexDollar", "$20", 32},
    {"HexLowerX", "x20", 32},
    {"HexUpperX", "X20", 32},
    {"HexMixedCaseDigits", "$aBcD", 0xABCD},
    {"HexNegated", "-$10", -16},
    {"HexPlus", "+$10", 16},
    {"HexAllOnesIsMinusOne", "$FFFFFFFF", -1},
    {"HexSignBitIsMinInt", "$80000000", INT32_MIN},
    {"HexNegatedAllOnesWraps", "-$FFFFFFFF", 1},
    {"HexNegatedMinIntWraps", "-$80000000", INT32_MIN},
    {"HexEightDigits", "0x7FFFFFFF", INT32_MAX},
    {"HexNineDigits", "0x100000000", std::nullopt},
    {"HexNineDigitsWithLeadingZero", "$0FFFFFFFF", -1},
    {"HexManyLeadingZeros", "$00000000000A", 10},
    {"HexZero", "0x0", 0},
    {"HexStoredTen", "0x0A", 10},
    {"DollarAlone", "$", std::nullopt},
    {"XAlone", "x", std::nullopt},
    {"ZeroXAlone", "0x", std::nullopt},
    {"HexBadDigit", "$1G", std::nullopt},
    {"DoublePrefix", "0x$1", std::nullopt},
    {"HexSuffixStyle", "1Fh", std::nullopt},
    // Blanks: leading spaces only.
    {"LeadingSpaces", "   42", 42},
    {"LeadingSpacesBeforeSign", "  -42", -42},
    {"LeadingTab", "\t42", std::nullopt},
    {"TrailingSpace", "42 ", std::nullopt},
    {"SpaceAfterSign", "- 42", std::nullopt},
    {"SpaceAfterPrefix", "$ 1", std::nullopt},
    {"OnlySpaces", "   ", std::nullopt},
    // Shapes that are not numbers.
    {"Empty", "", std::nullopt},
    {"SignAlone", "-", std::nullopt},
    {"TwoSigns", "--1", std::nullopt},
    {"PlusMinus", "+-1", std::nullopt},
    {"TrailingUnit", "15px", std::nullopt},
    {"DecimalPoint", "1.0", std::nullopt},
    {"Word", "true", std::nullopt},
    {"Exponent", "1e3", std::nullopt},
    {"EmbeddedNul",
     std::string("1\0"
                 "2",
                 3),
     std::nullopt},
    {"FullwidthDigit", "\xEF\xBC\x91", std::nullopt},  // U+FF11
    {"ArabicIndicDigit", "\xD9\xA1", std::nullopt},    // U+0661
    {"NoBreakSpaceFirst",
     "\xC2\xA0"
     "1",
     std::nullopt},  // U+00A0
};

class TextToInteger : public testing::TestWithParam<ParseRow> {};

TEST_P(TextToInteger, ConvertsOrRefuses) {
    const ParseRow& row = GetParam();
    EXPECT_EQ(sysutils::TryStrToInt(row.text), row.expected);
    // The 10 in value_or repeats the fallback handed to StrToIntDef; the two must change together.
    EXPECT_EQ(sysutils::StrToIntDef(row.text, 10), row.expected.value_or(10));
}

INSTANTIATE_TEST_SUITE_P(Rows, TextToInteger, testing::ValuesIn(kParseRows), testsupport::RowName<ParseRow>);

TEST(IntegerToText, IsPlainDecimalThatReadsBack) {
    // INT32_MIN is here because it has no positive counterpart: negating it before writing the
    // digits would overflow.
    const std::pair<std::int32_t, const char*> rows[] = {
        {0, "0"},
        {10, "10"},
        {-1, "-1"},
        {-500, "-500"},
        {INT32_MAX, "2147483647"},
        {INT32_MIN, "-2147483648"},
    };
    for (const auto& [value, text] : rows) {
        EXPECT_EQ(sysutils::IntToStr(value), text);
        EXPECT_EQ(sysutils::TryStrToInt(sysutils::IntToStr(value)), value) << text;
    }
}

TEST(FullStop, AddedOnlyAfterCharactersThatSortAfterTheDot) {
    // The last byte decides: space (0x20), "!" (0x21) and ")" (0x29) lie below the dot (0x2E) and
    // get none, while "3", ":" and "?" lie above it. The accented letter ends in 0xA9, which must
    // compare as unsigned; as a signed char it would be negative. Empty text stays empty.
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},
        {"Unable to write to /a/Ini.ini", "Unable to write to /a/Ini.ini."},
        {"Done.", "Done."},
        {"Really!", "Really!"},
        {"(closed)", "(closed)"},
        {"trailing ", "trailing "},
        {"Why?", "Why?."},
        {"Note:", "Note:."},
        {"Count 3", "Count 3."},
        {"caf\xC3\xA9", "caf\xC3\xA9."},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(sysutils::WithFullStop(in), out) << in;
}

}  // namespace
