// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The golden tables: exact file bytes before and after, shared by the tests
// of the pure text functions and the tests on disk.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/RowName.h"

namespace storetest {

using namespace std::string_literals;
// Every file that prints these rows must see the same printer.
using testsupport::PrintTo;

// One lookup: the bytes of a whole file, the names asked for and the answer. The same row is run
// against the store's own reader and against the line-by-line reference reader, so a row may only
// state a rule that both must follow.
struct ReadCase {
    // Goes into the GoogleTest name of the row by way of RowName. GoogleTest needs such suffixes
    // to be unique within a suite and made of letters, digits or underscores, so keep new names to
    // run-together words.
    std::string name;
    std::string text;
    std::string section;
    std::string key;
    // An empty string stands both for a key that is there with no value and for one that is not
    // found; the lookup does not tell the two apart. Values over the length limit are given here
    // already cut.
    std::string expected;
};

// One write: setting key to value in section must turn the bytes of before into exactly those of
// after.
struct WriteCase {
    std::string name;
    // The tests in memory turn nullopt into an empty string, so there the rows NewFile and
    // EmptyFile ask the same question and expect the same bytes.
    std::optional<std::string> before;  // nullopt: no file
    std::string section;
    std::string key;
    // Must have no blanks at its ends: the in-memory test also reads the value back, and reading
    // trims outer blanks, so " 10" would come back as "10" and fail.
    std::string value;
    // The whole file and not just the changed line, so that a write which disturbs a comment, a
    // blank or a line ending elsewhere fails the row.
    std::string after;
};

// The UTF-8 byte order mark. It counts as a mark only at the very start of a text; further on, its
// three bytes belong to the line they stand in, as the row BomOnlyAtStart shows, where they make
// the key differ from "X".
inline const std::string kBom = "\xEF\xBB\xBF";

// Builds the table anew on each call and returns it by value, so callers share no state. The order
// of the rows carries no meaning, as each one holds its full text.
inline std::vector<ReadCase> ReadCases() {
    // Well over the limit of 2047 characters. The next two values test that characters and not
    // bytes are counted: 2046 letters and "é" make 2047 characters in 2048 bytes, and all of them
    // stay. Their literals are joined from parts because a hex escape takes in every hex digit
    // after it, so "\xA9bcd" would be one escape too large for a char.
    const std::string long_value(3000, 'a');
    // 2046 ASCII, then "é" (2 bytes) as character 2047, then more.
    const std::string utf8_value = std::string(2046, 'a') + "\xC3\xA9" + "bcd";
    // 2046 ASCII, then a lone continuation byte (one character), then more.
    const std::string stray_value = std::string(2046, 'a') + "\x80\x80" + "b";
    // Only the first section of a name counts, and in it the first line with the key:
    // DuplicateSectionSecondIgnored finds nothing although a later [P] holds X=4. Names match
    // without regard to ASCII case, other bytes exactly. One "\r" before the line end belongs to
    // the ending, so "X=5\r\r\n" gives "5\r". Rows with a NUL byte need the s suffix, since a
    // plain literal would end at the NUL when it becomes a string.
    return {
        {"Basic", "[Position]\nX=5\nY=7\n", "Position", "X", "5"},
        {"SecondKey", "[Position]\nX=5\nY=7\n", "Position", "Y", "7"},
        {"AbsentSection", "[Position]\nX=5\n", "Checked", "Boolean", ""},
        {"AbsentKey", "[Position]\nX=5\n", "Position", "Y", ""},
        {"EmptyFile", "", "Position", "X", ""},
        {"OnlyBom", kBom, "Position", "X", ""},
        {"SectionCaseInsensitive", "[position]\nX=5\n", "POSITION", "X", "5"},
        {"KeyCaseInsensitive", "[Position]\nboolean=1\n", "Position", "BOOLEAN", "1"},
        {"NonAsciiNamesExact", "[\xC3\x89t\xC3\xA9]\n\xC3\xA9=1\n", "\xC3\x89t\xC3\xA9", "\xC3\xA9", "1"},
        {"NonAsciiNoCaseFolding", "[\xC3\xA9]\nX=1\n", "\xC3\x89", "X", ""},
        {"BlanksTrimmed", "  [ Position ]  \n \t X \t = \t 5 \t \n", "Position", "X", "5"},
        {"InnerBlanksKept", "[P]\nX= a  b \n", "P", "X", "a  b"},
        {"InnerBlanksInNames", "[My Section]\nMy Key=1\n", "My Section", "My Key", "1"},
        {"CrLf", "[Position]\r\nX=5\r\nY=7\r\n", "Position", "Y", "7"},
        {"CrLfEmptyValue", "[P]\r\nX=\r\n", "P", "X", ""},
        {"Bom", kBom + "[Position]\nX=5\n", "Position", "X", "5"},
        {"BomCrLf", kBom + "[Position]\r\nX=5\r\n", "Position", "X", "5"},
        {"BomOnlyAtStart", "[P]\n" + kBom + "X=5\n", "P", "X", ""},
        {"NoFinalNewline", "[Position]\nX=5", "Position", "X", "5"},
        {"NoFinalNewlineCr", "[Position]\r\nX=5\r", "Position", "X", "5"},
        {"OneCrOnly", "[P]\nX=5\r\r\n", "P", "X", "5\r"},
        {"DuplicateKeyFirstWins", "[P]\nX=1\nX=2\n", "P", "X", "1"},
        {"DuplicateKeyOtherCase", "[P]\nx=1\nX=2\n", "P", "X", "1"},
        {"DuplicateSectionFirstWins", "[P]\nA=1\n[Q]\nB=2\n[p]\nA=3\nX=4\n", "P", "A", "1"},
        {"DuplicateSectionSecondIgnored", "[P]\nA=1\n[Q]\n[P]\nX=4\n", "P", "X", ""},
        {"Comments", "[P]\n;X=1\n#X=2\n  ; X=3\nX=4\n", "P", "X", "4"},
        {"CommentedHeader", ";[P]\nX=1\n[Q]\n", "P", "X", ""},
        {"MalformedLinesIgnored", "[P]\ngarbage\n=5\n  \n[broken\nX=4\n", "P", "X", "4"},
        {"HeaderWithTrailingText", "[P] ; about P\nX=1\n", "P", "X", "1"},
        {"HeaderNameUpToFirstBracket", "[P]Q]\nX=1\n", "P", "X", "1"},
        {"HeaderIsNotKey", "[P]X=1\n", "P", "X", ""},
        {"BracketInValue", "[P]\nA=[Q]\nX=1\n", "P", "X", "1"},
        {"KeysBeforeAnySection", "X=1\n[P]\nY=2\n", "P", "X", ""},
        {"KeyInNextSection", "[P]\n[Q]\nX=1\n", "P", "X", ""},
        {"KeyPrefixIsNotKey", "[P]\nXY=1\nX Y=2\nX=3\n", "P", "X", "3"},
        {"SectionPrefixIsNotSection", "[Pos]\nX=1\n[Positions]\nX=2\n[Position]\nX=3\n", "Position", "X",
         "3"},
        {"ValueWithEquals", "[P]\nX=a=b\n", "P", "X", "a=b"},
        {"ValueWithSemicolon", "[P]\nX=5 ; note\n", "P", "X", "5 ; note"},
        {"EmptyValue", "[P]\nX=\n", "P", "X", ""},
        {"BlankValue", "[P]\nX=  \t\n", "P", "X", ""},
        {"NonUtf8Value", "[P]\nX=\xFF\xFE\x80\n", "P", "X", "\xFF\xFE\x80"},
        {"NulInValue", "[P]\nX=a\0b\n"s, "P", "X", "a\0b"s},
        {"HeaderAtEof", "[P]", "P", "X", ""},
        {"EmptyHeader", "[]\nX=1\n", "P", "X", ""},
        {"TabIndentedHeader", "\t[P]\t\nX=1\n", "P", "X", "1"},
        {"LongValueCut", "[P]\nX=" + long_value + "\n", "P", "X", std::string(2047, 'a')},
        {"ValueOf2047Kept", "[P]\nX=" + std::string(2047, 'b') + "\n", "P", "X", std::string(2047, 'b')},
        {"LongUtf8ValueCutOnCharacters", "[P]\nX=" + utf8_value + "\n", "P", "X",
         std::string(2046, 'a') + "\xC3\xA9"},
        {"LongValueStrayBytesAreCharacters", "[P]\nX=" + stray_value + "\n", "P", "X",
         std::string(2046, 'a') + "\x80"},
        {"InvalidKeyName", "[P]\n=1\n", "P", "", ""},
        {"InvalidSectionName", "[P]\nX=1\n", "P]", "X", ""},
    };
}

// A write does one of three things. A key that is there gets a new value in place, with the blanks
// around it kept: "  X  =  5   " becomes "  X  =  -10   ". A missing key goes right after the last
// key line of the first section of that name, or after its header if it has no keys, and so ahead
// of trailing blanks, comments and malformed lines. A missing section goes at the end of the file.
inline std::vector<WriteCase> WriteCases() {
    // Added lines take the ending of the first line, even if later lines differ. A text without a
    // final line ending still has none after an addition at its end: "[P]\nA=1" grows by "\nX=10".
    // If such a text ends in a lone "\r", just "\n" is put after it, since a full "\r\n" would
    // leave two "\r" in a row. NulBytesKept needs the s suffix on both texts.
    return {
        {"NewFile", std::nullopt, "Position", "X", "10", "[Position]\nX=10\n"},
        {"EmptyFile", "", "Position", "X", "10", "[Position]\nX=10\n"},
        {"ReplaceValue", "[Position]\nX=5\nY=7\n", "Position", "X", "10", "[Position]\nX=10\nY=7\n"},
        {"ReplaceKeepsBlanks", "[P]\n  X  =  5   \n", "P", "X", "-10", "[P]\n  X  =  -10   \n"},
        {"ReplaceEmptyValue", "[P]\nX=\nY=1\n", "P", "X", "10", "[P]\nX=10\nY=1\n"},
        {"ReplaceBlankValue", "[P]\nX=  \n", "P", "X", "10", "[P]\nX=  10\n"},
        {"ReplaceLongValue", "[P]\nX=" + std::string(3000, 'a') + "\n", "P", "X", "1", "[P]\nX=1\n"},
        {"ReplaceValueWithEquals", "[P]\nX=a=b\n", "P", "X", "1", "[P]\nX=1\n"},
        {"ReplaceFirstDuplicate", "[P]\nX=1\nX=2\n", "P", "X", "10", "[P]\nX=10\nX=2\n"},
        {"ReplaceInFirstDuplicateSection", "[P]\nA=1\n[Q]\n[P]\nX=2\n", "P", "X", "10",
         "[P]\nA=1\nX=10\n[Q]\n[P]\nX=2\n"},
        {"ReplaceCaseInsensitiveKeepsCase", "[position]\nx=5\n", "Position", "X", "10", "[position]\nx=10\n"},
        {"AddKeyAfterLastKey", "[P]\nA=1\n\n; about Q\n[Q]\nB=2\n", "P", "X", "10",
         "[P]\nA=1\nX=10\n\n; about Q\n[Q]\nB=2\n"},
        {"AddKeyAfterMalformedLines", "[P]\nA=1\ngarbage\n[broken\n", "P", "X", "10",
         "[P]\nA=1\nX=10\ngarbage\n[broken\n"},
        {"AddKeyToEmptySection", "[P]\n[Q]\n", "P", "X", "10", "[P]\nX=10\n[Q]\n"},
        {"AddKeyToSectionOfComments", "[P]\n; nothing yet\n", "P", "X", "10", "[P]\nX=10\n; nothing yet\n"},
        {"AddKeyIndentedHeader", "  [ P ]  \n", "P", "X", "10", "  [ P ]  \nX=10\n"},
        {"AddKeyBeforeTrailingBlankLines", "[P]\nA=1\n\n\n", "P", "X", "10", "[P]\nA=1\nX=10\n\n\n"},
        {"AddSectionAtEnd", "[Q]\nB=2\n", "P", "X", "10", "[Q]\nB=2\n[P]\nX=10\n"},
        {"AddSectionAfterKeysWithoutSection", "X=1\n", "P", "X", "10", "X=1\n[P]\nX=10\n"},
        {"AddSectionAfterMalformedHeader", "[P\nX=1\n", "P", "X", "10", "[P\nX=1\n[P]\nX=10\n"},
        {"AddSectionToBlankLine", "\n", "P", "X", "10", "\n[P]\nX=10\n"},
        {"NoFinalNewlineAddSection", "[Q]\nB=2", "P", "X", "10", "[Q]\nB=2\n[P]\nX=10"},
        {"NoFinalNewlineAddKey", "[P]\nA=1", "P", "X", "10", "[P]\nA=1\nX=10"},
        {"NoFinalNewlineHeaderLast", "[P]", "P", "X", "10", "[P]\nX=10"},
        {"NoFinalNewlineReplace", "[P]\nX=5", "P", "X", "10", "[P]\nX=10"},
        {"NoFinalNewlineBlankLast", "[P]\nA=1\n  ", "P", "X", "10", "[P]\nA=1\nX=10\n  "},
        {"NoFinalNewlineCrLast", "[P]\nX=5\r", "P", "X", "10", "[P]\nX=10\r"},
        {"NoFinalNewlineCrLastAddKey", "[P]\nX=5\r", "P", "Y", "10", "[P]\nX=5\r\nY=10"},
        {"NoFinalNewlineCrLastAddSection", "[Q]\r\nX=5\r", "P", "Y", "10", "[Q]\r\nX=5\r\n[P]\r\nY=10"},
        {"CrLfReplace", "[P]\r\nX=5\r\n", "P", "X", "10", "[P]\r\nX=10\r\n"},
        {"CrLfAddKey", "[P]\r\nA=1\r\n", "P", "X", "10", "[P]\r\nA=1\r\nX=10\r\n"},
        {"CrLfAddSection", "[Q]\r\nB=2\r\n", "P", "X", "10", "[Q]\r\nB=2\r\n[P]\r\nX=10\r\n"},
        {"CrLfNoFinalNewlineAddKey", "[P]\r\nA=1", "P", "X", "10", "[P]\r\nA=1\r\nX=10"},
        {"CrLfNoFinalNewlineAddSection", "[Q]\r\nB=2", "P", "X", "10", "[Q]\r\nB=2\r\n[P]\r\nX=10"},
        {"MixedEndingsFollowFirstLine", "[P]\r\nA=1\nB=2\n", "P", "X", "10", "[P]\r\nA=1\nB=2\nX=10\r\n"},
        {"MixedEndingsLfFirst", "[P]\nA=1\r\n", "P", "X", "10", "[P]\nA=1\r\nX=10\n"},
        {"BomKeptReplace", kBom + "[P]\nX=5\n", "P", "X", "10", kBom + "[P]\nX=10\n"},
        {"BomKeptAddSection", kBom + "; settings\n", "P", "X", "10", kBom + "; settings\n[P]\nX=10\n"},
        {"BomOnly", kBom, "P", "X", "10", kBom + "[P]\nX=10\n"},
        {"BomCrLfAddKey", kBom + "[P]\r\nA=1\r\n", "P", "X", "10", kBom + "[P]\r\nA=1\r\nX=10\r\n"},
        {"CommentsAndUnknownKept",
         "; top\n# hash\n[Other]\nkeep = me \n\n[P]\n  garbage line\nX = 5 ; note\n=lonely\n[Tail]\nZ=26",
         "P", "X", "10",
         "; top\n# hash\n[Other]\nkeep = me \n\n[P]\n  garbage line\nX = 10\n=lonely\n[Tail]\nZ=26"},
        {"NonUtf8BytesKept", "\xFF\xFE;\x80\n[P]\nX=\xC3\nY=\xE9t\xE9\n", "P", "X", "10",
         "\xFF\xFE;\x80\n[P]\nX=10\nY=\xE9t\xE9\n"},
        {"NulBytesKept", "[P]\0\nA=\0\n[P]\nX=1\n"s, "P", "X", "10", "[P]\0\nA=\0\nX=10\n[P]\nX=1\n"s},
        {"EmptyValueWritten", "[P]\nX=5\n", "P", "X", "", "[P]\nX=\n"},
        {"NonUtf8ValueWritten", "[P]\nX=5\n", "P", "X", "\xFF", "[P]\nX=\xFF\n"},
    };
}

}  // namespace storetest
