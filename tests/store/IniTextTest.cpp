// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The text rules on bytes in memory: reading, the planned edits, names.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "GoldenCases.h"
#include "HeaderScan.h"
#include "IniText.h"
#include "support/ReferenceIni.h"
#include "support/RowName.h"

namespace storetest {
namespace {

using testsupport::PrintTo;
using testsupport::RowName;

// Pads a text so that its lines sit at other offsets and behind more bytes
// to pass over: a comment line of `pad` bytes first, ended the way the
// text's lines are.
std::string Padded(const std::string& text, std::size_t pad) {
    // A pad of 0 has to leave here, because `pad - 1` below is unsigned and would wrap round to a
    // huge count.
    if (pad == 0) return text;
    // The `;` counts as one of the `pad` bytes and the line ending does not. A pad of 63 before a
    // text with `\n` endings thus moves its first byte to offset 64, and with `\r\n` to 65.
    std::string padded = ";" + std::string(pad - 1, '.') + std::string(store::LineEndingOf(text));
    // The byte order mark has to stay at the very start of the text, so the comment line goes in
    // behind it.
    if (text.starts_with(kBom)) return kBom + padded + text.substr(kBom.size());
    return padded + text;
}

class ReadText : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadText, WholeText) {
    const ReadCase& c = GetParam();
    // The expected value is the same at each pad, since a comment line ahead of the text may move
    // it but not change what is read. The sizes 63, 64 and 65 lie around the 64-byte block that
    // the header filter tests below work with.
    for (const std::size_t pad : {0u, 1u, 63u, 64u, 65u, 130u, 200u}) {
        EXPECT_EQ(store::FindValue(Padded(c.text, pad), c.section, c.key), c.expected)
            << "after a comment line of " << pad << " bytes";
    }
}

// Puts the golden rows to the reference reader instead of `store::FindValue`, so both readers are
// held to the same expected values. The answer may not depend on `lines`.
TEST_P(ReadText, LineByLineWindows) {
    const ReadCase& c = GetParam();
    for (std::size_t lines = 1; lines <= 3; ++lines) {
        EXPECT_EQ(reference::FindInWindows(Padded(c.text, 70), c.section, c.key, lines), c.expected) << lines;
    }
}

INSTANTIATE_TEST_SUITE_P(Golden, ReadText, testing::ValuesIn(ReadCases()), RowName<ReadCase>);

class PlanText : public testing::TestWithParam<WriteCase> {};

TEST_P(PlanText, ExactBytes) {
    const WriteCase& c = GetParam();
    // A row without a text to start from is planned as an empty one, so both begin from zero
    // bytes.
    const std::string before = c.before.value_or("");
    const std::string after = store::ApplySplice(before, store::PlanWrite(before, c.section, c.key, c.value));
    EXPECT_EQ(after, c.after);
    // The new text is read back through the reader as well, so a write has to land where a read
    // looks. The result is compared with the cut value because a value over the length limit comes
    // back shortened.
    EXPECT_EQ(store::FindValue(after, c.section, c.key), store::CutValue(c.value));
}

TEST_P(PlanText, ExactBytesPadded) {
    const WriteCase& c = GetParam();
    // A comment line would turn an absent, empty or mark-only text into one that has a line
    // already, and the row's expected bytes would no longer apply.
    if (!c.before || c.before->empty() || *c.before == kBom) GTEST_SKIP() << "nothing to pad";
    for (const std::size_t pad : {1u, 64u, 100u}) {
        const std::string before = Padded(*c.before, pad);
        const std::string after =
            store::ApplySplice(before, store::PlanWrite(before, c.section, c.key, c.value));
        // `Padded` takes its line ending from `before` and from `c.after` separately, so this
        // comparison needs rows in which the edit keeps the ending of the first line.
        EXPECT_EQ(after, Padded(c.after, pad)) << "after a comment line of " << pad << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Golden, PlanText, testing::ValuesIn(WriteCases()), RowName<WriteCase>);

TEST(PlanText, SpliceOfReplacementTouchesOnlyTheValue) {
    // `[P]` with its newline and `X = ` take four bytes each, so the value starts at offset 8.
    // Erasing three bytes there and inserting `7` gives `X = 7 `, with the blanks on both sides
    // and the line of `Y` left as they were.
    const std::string text = "[P]\nX = 123 \nY=1\n";
    const store::Splice splice = store::PlanWrite(text, "P", "X", "7");
    EXPECT_EQ(splice.offset, text.find("123"));
    EXPECT_EQ(splice.erase, 3u);
    EXPECT_EQ(splice.insert, "7");
}

// Round 0 builds both sections from an empty text, and rounds 1 and 2 must find those keys and
// replace their values in place. A plan that added a line instead would leave duplicates in the
// final text, which is compared byte for byte.
TEST(PlanText, RepeatedWritesAreStable) {
    std::string text;
    for (int round = 0; round < 3; ++round) {
        for (const char* key : {"X", "Y"}) {
            text = store::ApplySplice(text, store::PlanWrite(text, "Position", key, std::to_string(round)));
        }
        text = store::ApplySplice(text, store::PlanWrite(text, "Checked", "Boolean", "1"));
    }
    EXPECT_EQ(text, "[Position]\nX=2\nY=2\n[Checked]\nBoolean=1\n");
}

struct NameCase {
    std::string name;
    std::string text;
    bool section_ok;
    bool key_ok;
    bool value_ok;
};

class Names : public testing::TestWithParam<NameCase> {};

TEST_P(Names, Validity) {
    const NameCase& c = GetParam();
    EXPECT_EQ(store::IsValidSection(c.text), c.section_ok);
    EXPECT_EQ(store::IsValidKey(c.text), c.key_ok);
    EXPECT_EQ(store::IsValidValue(c.text), c.value_ok);
}

// The same text can pass as one part and fail as another. `a]` is refused as a section, where the
// bracket would close the header, but is a valid key; `a=b` is the reverse. `[`, `;` and `#` are
// refused at the start of a key, while `;` further in is accepted. Blanks at either end rule out
// both names but not a value, and line breaks rule out all three.
INSTANTIATE_TEST_SUITE_P(Table, Names,
                         testing::Values(NameCase{"Plain", "Position", true, true, true},
                                         NameCase{"Empty", "", false, false, true},
                                         NameCase{"InnerBlank", "a b", true, true, true},
                                         NameCase{"LeadingBlank", " a", false, false, true},
                                         NameCase{"TrailingTab", "a\t", false, false, true},
                                         NameCase{"Equals", "a=b", true, false, true},
                                         NameCase{"ClosingBracket", "a]", false, true, true},
                                         NameCase{"OpeningBracketFirst", "[a", true, false, true},
                                         NameCase{"SemicolonFirst", ";a", true, false, true},
                                         NameCase{"HashFirst", "#a", true, false, true},
                                         NameCase{"SemicolonInside", "a;b", true, true, true},
                                         NameCase{"Newline", "a\nb", false, false, false},
                                         NameCase{"CarriageReturn", "a\rb", false, false, false},
                                         NameCase{"NonUtf8", "\xFF", true, true, true}),
                         RowName<NameCase>);

// Only the first line end counts: `a\r\nb\n` gives `\r\n` although its last line ends in `\n`. A
// text with no line end at all gets `\n`.
TEST(LineEnding, FollowsFirstLine) {
    EXPECT_EQ(store::LineEndingOf(""), "\n");
    EXPECT_EQ(store::LineEndingOf("abc"), "\n");
    EXPECT_EQ(store::LineEndingOf("a\r\nb\n"), "\r\n");
    EXPECT_EQ(store::LineEndingOf("a\nb\r\n"), "\n");
    EXPECT_EQ(store::LineEndingOf("\r\n"), "\r\n");
    EXPECT_EQ(store::LineEndingOf("\n"), "\n");
}

TEST(CutValue, ShortValuesUnchanged) {
    EXPECT_EQ(store::CutValue(""), "");
    EXPECT_EQ(store::CutValue(std::string(2047, 'x')), std::string(2047, 'x'));
    // The limit of 2047 counts characters, not bytes. 2100 of these four-byte characters are cut
    // to 2047 of them, which is 8188 bytes, and none is split.
    const std::string four_byte = "\xF0\x9F\x98\x80";  // one character
    std::string many;
    for (int i = 0; i < 2100; ++i) many += four_byte;
    EXPECT_EQ(store::CutValue(many).size(), 2047u * 4);
}

// A line longer than any buffer, shortened piece by piece as the reader
// does (CompactLine on what it holds, then the next piece after it): the
// text reads the same as it does whole, and what is kept stays bounded.
struct LongLineCase {
    std::string name;
    std::string before;  // whole lines before the long one
    std::string line;    // the long line, without its end
    std::string rest;    // its end, and the lines after it
    std::string expected;
    // The key sought is `X` in each row; only the section can differ, and the last row is the one
    // that sets it.
    std::string section = "Position";
};

constexpr std::size_t kLong = 40000;  // beyond what CompactLine keeps of a line

std::string Blanks(std::size_t n = kLong) { return std::string(n, ' '); }
std::string Bytes(char c, std::size_t n = kLong) { return std::string(n, c); }

std::vector<LongLineCase> LongLineCases() {
    // This name is longer than the 2047 characters a value may have, so a bound on the kept bytes
    // that ignored the section's length would lose part of it.
    const std::string long_name(3000, 'S');
    std::string accents;
    // Each round adds one character of two bytes, so the cut at 2047 characters falls at byte
    // 4094.
    for (std::size_t i = 0; i < kLong; ++i) accents += "\xC3\xA9";
    // Several rows come in pairs that differ only in what follows the long part. `[Other` and its
    // filler end the section if a `]` arrives in `rest`, and leave `X=1` readable if none does.
    // `X=a` and its blanks read as `a` at a line end, but as `a` and 2046 blanks if a `b` follows.
    // Shortening therefore may not settle either question before the line has ended.
    return {
        {"HeaderAfterLongBlanks", "", Blanks() + "[" + Blanks() + "Position" + Blanks() + "]" + Bytes('z'),
         "\nX=1\n", "1"},
        {"KeyAndValueAfterLongBlanks", "[Position]\n",
         Blanks() + "X" + Blanks() + "=" + Blanks() + "42" + Blanks(), "\n", "42"},
        {"LongHeaderEndsTheSection", "[Position]\n", "[Other" + Bytes('x') + "]" + Bytes('y'), "\nX=1\n", ""},
        {"BracketOnlyAfterTheLongPart", "[Position]\n", "[Other" + Bytes('x'), "]\nX=1\n", ""},
        {"LongMalformedHeaderDoesNotEnd", "[Position]\n", "[Other" + Bytes('x'), "\nX=1\n", "1"},
        {"LongNameNeverMatches", "", "[Position" + Bytes('x') + "]", "\nX=1\n", ""},
        {"ValueCut", "[Position]\n", "X=" + Bytes('v'), "\n", Bytes('v', 2047)},
        {"ValueCutInItsCharacters", "[Position]\n", "X=" + accents, "\n", accents.substr(0, 2 * 2047)},
        {"BlankRunInTheValue", "[Position]\n", "X=a" + Blanks() + Bytes('b'), "\n", "a" + Blanks(2046)},
        {"BlanksToTheEndOfTheValue", "[Position]\n", "X=a" + Blanks(), "\r\n", "a"},
        {"BlanksThenTextAfterTheLongPart", "[Position]\n", "X=a" + Blanks(), "b\n", "a" + Blanks(2046)},
        {"CarriageReturnLast", "[Position]\n", "X=vv" + Blanks() + "\r", "\n", "vv"},
        {"OtherKeyLong", "[Position]\n", "Y=" + Bytes('v'), "\nX=5\n", "5"},
        {"CommentLong", "[Position]\n", ";" + Bytes('c') + "]", "\nX=6\n", "6"},
        {"ZerosOfASparseFile", "", Bytes('\0'), "\n[Position]\nX=7\n", "7"},
        {"BomFirstLine", "", "\xEF\xBB\xBF[Position]" + Blanks() + "; after", "\nX=8\n", "8"},
        {"SectionNameLongerThanABlankRun", "", "[" + long_name + "]" + Bytes('z'), "\nX=9\n", "9", long_name},
    };
}

class LongLine : public testing::TestWithParam<LongLineCase> {};

TEST_P(LongLine, ReadsAsTheWholeLine) {
    const LongLineCase& c = GetParam();
    const std::string whole = c.before + c.line + c.rest;
    // The row is first checked on the unshortened text, so that a wrong expectation is not taken
    // for a failure of `CompactLine`.
    ASSERT_EQ(store::FindValue(whole, c.section, "X"), c.expected) << "the row itself";
    // The bound depends on the section and key sought, so it is asked for in each row instead of
    // being one constant.
    const std::size_t most = store::CompactLineSize(c.section, "X");
    // The sizes run from just over the bound up to the whole line in a single piece. Each is
    // larger than zero, which the loop below needs in order to advance.
    for (const std::size_t piece : {most + 1, most + 4000, std::size_t{30000}, c.line.size()}) {
        std::string kept;
        for (std::size_t at = 0; at < c.line.size(); at += piece) {
            kept += c.line.substr(at, piece);
            // `CompactLine` shortens the bytes in place and returns how many are left; the resize
            // drops the rest, so that the next piece is appended directly after the kept ones.
            kept.resize(store::CompactLine(kept.data(), kept.size(), c.section, "X"));
            ASSERT_LE(kept.size(), most) << "pieces of " << piece;
        }
        EXPECT_EQ(store::FindValue(c.before + kept + c.rest, c.section, "X"), c.expected)
            << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LongLine, testing::ValuesIn(LongLineCases()), RowName<LongLineCase>);

// The header filter: whatever it passes over holds no "[" that the header
// sought could follow, it stops at the first one or within the last block,
// and its widths agree. Each row starts it at every offset of its first
// blocks, so each "[" meets every position in a block, the last one too
// (whose next byte lies in the next block).
struct FilterCase {
    std::string name;
    std::string text;
    char next;  // the first letter of the section sought
};

// A "[" followed by `next` (ASCII case aside) or by a byte up to " ".
bool OpensCandidate(std::string_view text, std::size_t at, char next) {
    // A `[` that is the last byte of the text has no byte after it and opens nothing.
    if (text[at] != '[' || at + 1 >= text.size()) return false;
    // The byte is compared as unsigned, because where `char` is signed a byte such as `\xC3` would
    // be negative and pass the test for `<= ' '`.
    const auto after = static_cast<unsigned char>(text[at + 1]);
    // Only ASCII letters are folded; bytes from 0x80 up stay as they are, so `\xC4` matches
    // nothing but itself.
    const auto lower = [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    };
    // Bytes up to the space count whatever letter is sought, since blanks may stand between the
    // bracket and the name, as in `[ Checked]`.
    return after <= ' ' || lower(after) == lower(static_cast<unsigned char>(next));
}

// Without vector instructions the filter passes over nothing.
#if defined(__SSE2__)
constexpr bool kFilters = true;
#else
constexpr bool kFilters = false;
#endif

class HeaderFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(HeaderFilter, PassesOverNoCandidate) {
    const FilterCase& c = GetParam();
    std::vector<store::scan::Width> widths = {store::scan::Width::kBaseline};
    // The wide variant is tried only where `Widest` reports it; elsewhere the baseline is checked
    // alone.
    if (store::scan::Widest() == store::scan::Width::kWide) widths.push_back(store::scan::Width::kWide);
    const char* end = c.text.data() + c.text.size();
    // 130 starting points cover two blocks of 64 bytes and two bytes more; a shorter text is
    // started at each of its bytes.
    for (std::size_t from = 0; from < std::min<std::size_t>(c.text.size(), 130); ++from) {
        const char* start = c.text.data() + from;
        const char* baseline = nullptr;
        for (const store::scan::Width width : widths) {
            const char* stop = store::scan::SkipBlocksWithoutHeader(start, end, c.next, width);
            ASSERT_TRUE(stop >= start && stop <= end) << from;
            const auto at = static_cast<std::size_t>(stop - c.text.data());
            // This is the check that matters for correctness: a candidate passed over would be a
            // section the reader never sees. Stopping too early only costs time, and the next
            // assertion limits that.
            for (std::size_t i = from; i < at; ++i) {
                ASSERT_FALSE(OpensCandidate(c.text, i, c.next)) << "passed over " << i << " from " << from;
            }
            // A stop is accepted at a candidate, or with at most 64 bytes left, where a full block
            // may no longer fit. Without vector instructions any stop is accepted.
            ASSERT_TRUE(OpensCandidate(c.text, at, c.next) || end - stop <= 64 || !kFilters)
                << "stopped at " << at << " from " << from;
            // The first width sets the pointer that the later ones are compared with, so the
            // baseline has to come first in `widths`.
            if (baseline == nullptr) baseline = stop;
            EXPECT_EQ(stop, baseline) << "widths differ from " << from;
        }
    }
}

// Sections of names that the filter must pass over, as settings files of
// other programs have them, with one sought header (or none) after them.
std::string DenseHeaders(int sections, std::string_view last) {
    std::string text;
    for (int s = 0; s < sections; ++s) {
        // A section takes 31 bytes with a one-digit number and 33 with two digits. Neither divides
        // 64, so the brackets drift through the blocks instead of meeting the same position each
        // time.
        text += "[Plugin " + std::to_string(s) + "]\nPath=/usr/lib/p" + std::to_string(s) + ".so\n";
    }
    return text.append(last);
}

// "[" at each offset of three blocks, followed by `after`, in "x" filler.
std::string BracketEverywhere(char after) {
    std::string text;
    // The filler grows from 0 to 63 bytes and starts over, three times in all, so neighbouring
    // brackets lie between 2 and 65 bytes apart.
    for (int at = 0; at < 192; ++at)
        text += std::string(static_cast<std::size_t>(at % 64), 'x') + "[" + after;
    return text;
}

// With `C` sought, the `[Plugin` headers and `[P` are to be passed over, while `[c`, `[ ` and
// `[\r` are candidates. The rows for `2` and `\xC4` put their one candidate at the end, behind
// many brackets followed by a different byte.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderFilter,
    testing::Values(FilterCase{"DenseHeadersThenSought", DenseHeaders(40, "[Checked]\nB=1\n"), 'C'},
                    FilterCase{"DenseHeadersSoughtInLowerCase", DenseHeaders(40, "[checked]\nB=1\n"), 'C'},
                    FilterCase{"DenseHeadersBlankAfterBracket", DenseHeaders(40, "[ Checked]\nB=1\n"), 'C'},
                    FilterCase{"DenseHeadersTabAfterBracket", DenseHeaders(40, "[\tChecked]\nB=1\n"), 'C'},
                    FilterCase{"DenseHeadersNoneSought", DenseHeaders(40, ""), 'C'},
                    FilterCase{"OtherLetterEverywhere", BracketEverywhere('P'), 'C'},
                    FilterCase{"SoughtLetterEverywhere", BracketEverywhere('c'), 'C'},
                    FilterCase{"ControlByteEverywhere", BracketEverywhere('\r'), 'C'},
                    FilterCase{"NonLetterName", BracketEverywhere('1') + "[2]", '2'},
                    FilterCase{"NonAsciiName", BracketEverywhere('\xC3') + "[\xC4]", '\xC4'},
                    FilterCase{"BracketLastOfText", std::string(200, 'x') + "[", 'C'},
                    FilterCase{"NoBracket", std::string(300, 'x'), 'C'}),
    RowName<FilterCase>);

// Random INI-like texts checked against the line-by-line reference reading.
TEST(Differential, RandomTextsAgreeWithReference) {
    // Many pieces are near misses of a header or key: `[Pos` has no closing bracket, `k=[P]` has
    // its brackets inside a value, `[P]x` has text after the header, and `XY=4` only begins like
    // `X`.
    const std::vector<std::string> pieces = {
        "[P]",       "[p]",          "[ P ]", "[\tP]",  "[Q]",   "[Position]", "[Pos",      "[P]x",
        "[]",        "X=1",          "x = 2", " X\t=3", "XY=4",  "X Y=5",      "Boolean=6", "b=7",
        "=8",        ";X=9",         "#[P]",  "k=[P]",  "",      "  ",         "\xFF\xFE",  "X=",
        "[Checked]", "boolean = 10", "P",     "\r",     "a]b=1", "[P]\r"};
    const std::vector<std::pair<std::string, std::string>> queries = {
        {"P", "X"}, {"Position", "X"}, {"Checked", "Boolean"}, {"Q", "b"}, {"P", "X Y"}, {"p", "XY"}};
    // The seed is fixed and `std::mt19937` yields the same sequence everywhere, so a failing text
    // comes up again on the next run.
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int lines = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < lines; ++i) {
            text += pieces[random() % pieces.size()];
            // About one line in five gets up to 79 more bytes, whatever it holds, which shifts the
            // following lines to other offsets and can put text behind a header.
            if (random() % 5 == 0) text += std::string(random() % 80, 'v');
            // Endings are mixed within one text, so a reader cannot rely on the first line's
            // ending for the rest.
            text += random() % 4 == 0 ? "\r\n" : "\n";
        }
        // This takes off the final `\n`, leaving the last line without an end, or with a lone `\r`
        // if it had `\r\n`. The text holds at least one line, so there is a byte to remove.
        if (random() % 3 == 0) text.pop_back();
        for (const auto& [section, key] : queries) {
            ASSERT_EQ(store::FindValue(text, section, key),
                      store::CutValue(reference::Find(text, section, key)))
                << section << "/" << key << " in\n"
                << text;
            // Each write is planned on the original text, not on the result of the previous query,
            // so the queries do not affect one another. Sections and keys may occur several times
            // here, and the edit has to change the occurrence that a read returns.
            const std::string after = store::ApplySplice(text, store::PlanWrite(text, section, key, "42"));
            ASSERT_EQ(store::FindValue(after, section, key), "42") << text;
        }
    }
}

}  // namespace
}  // namespace storetest
