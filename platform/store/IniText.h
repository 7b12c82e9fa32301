// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The text side of the INI store: finding a key's value in the bytes of a
// file and planning the smallest edit that stores a new value. Pure functions
// over bytes, no I/O, no allocation while scanning; the fuzz target runs them.
//
// The rules (ASCII blanks are space and tab):
// - A line ends at "\n"; one "\r" right before it (or at the end of the file)
//   is not part of the line. A UTF-8 BOM at offset 0 is not part of the text.
// - After trimming blanks, a line that starts with ";" or "#" is a comment. A
//   line that starts with "[" and has a "]" later on the same line is a
//   section header; its name is the text between "[" and the first "]",
//   trimmed (anything after that "]" is ignored). A line that starts with "["
//   but has no "]" is malformed. Any other line with an "=" whose text before
//   the first "=" is not blank is a key line: the key is that text and the
//   value the text after the "=", both trimmed. Every other line is ignored.
// - Names match regardless of ASCII case; other bytes match exactly.
// - Only the first section with a given name is looked at, and in it only the
//   first line of a given key. Key lines before the first header belong to no
//   section and are never found.
// - A value read is at most kMaxValueChars characters (see CutValue). Quotes
//   are not removed, and there are no inline comments: "X=5 ; note" reads
//   "5 ; note". Malformed and ignored lines do not end a section.
// - A write keeps a BOM and every byte it need not change (see PlanWrite); a
//   new file gets no BOM.
// This is the one statement of the file's text rules; platform/store's
// README.md points here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace store {

inline constexpr std::size_t kMaxValueChars = 2047;

// A section name that can be stored and found: not empty, no blank at either
// end, no "]", "\r", "\n".
[[nodiscard]] bool IsValidSection(std::string_view section) noexcept;

// A key name that can be stored and found: not empty, no blank at either end,
// no "=", "\r", "\n", and not starting with "[", ";" or "#".
[[nodiscard]] bool IsValidKey(std::string_view key) noexcept;

// A value that can be stored: no "\r" or "\n".
[[nodiscard]] bool IsValidValue(std::string_view value) noexcept;

// The first kMaxValueChars characters of `raw`. A character is one UTF-8
// sequence: a lead byte with the continuation bytes it announces, as far as
// they are present; any other byte counts as one character on its own.
[[nodiscard]] std::string_view CutValue(std::string_view raw) noexcept;

// The "\r\n" or "\n" that new lines of this text get: the ending of the
// text's first line, "\n" when no line has ended yet.
[[nodiscard]] std::string_view LineEndingOf(std::string_view text) noexcept;

// Finds the value of one key while the file is read piece by piece.
class ValueFinder {
public:
    // Both names must be valid; invalid ones are never found.
    ValueFinder(std::string_view section, std::string_view key) noexcept;

    enum class Status { kNeedMore, kFound, kAbsent };

    // Scans `window`, which starts at the start of a line (or of the file
    // when `at_file_start`) and ends right after a "\n", or at the end of the
    // file when `at_eof`. Each byte of the file is passed once, in order.
    // kFound: Value() is the trimmed, uncut value, pointing into `window`.
    // kAbsent: nothing later can change the answer. kNeedMore: pass the next
    // window.
    Status Scan(std::string_view window, bool at_file_start, bool at_eof) noexcept;

    [[nodiscard]] std::string_view Value() const noexcept { return value_; }

private:
    std::string_view section_;
    std::string_view key_;
    bool valid_;
    bool in_section_ = false;
    std::string_view value_;
};

// Shortens the start of a line that has not ended yet, so that a reader
// keeps a bounded part of a line however long it is. `line` holds `size`
// bytes from the start of the line (of the file, with its BOM, for the
// first line) and no "\n". The result, in place, reads the same to a
// ValueFinder(section, key) as the original does, whatever the rest of the
// line and the file: a run of blanks longer than the names and a value's
// most characters is cut to that length, and after a head long enough to
// hold the header or the key and the value's kMaxValueChars characters only
// one byte is kept of the rest: "]" when the rest holds one (the line may
// be a header), else any byte but a blank when it holds one (the value does
// not end there), else nothing; the last byte stays (it may be the "\r"
// before the "\n"). Returns the new size, at most CompactLineSize(section,
// key), and never more than `size`.
[[nodiscard]] std::size_t CompactLine(char* line, std::size_t size, std::string_view section,
                                      std::string_view key) noexcept;

// The most bytes that CompactLine leaves of a line.
[[nodiscard]] std::size_t CompactLineSize(std::string_view section, std::string_view key) noexcept;

// The value of the key in a whole file's bytes, trimmed and cut to
// kMaxValueChars; "" when the section or key is absent.
[[nodiscard]] std::string_view FindValue(std::string_view text, std::string_view section,
                                         std::string_view key) noexcept;

// An edit of a file's bytes: `erase` bytes at `offset` give way to `insert`.
struct Splice {
    std::size_t offset = 0;
    std::size_t erase = 0;
    std::string insert;
};

// The smallest edit that makes `key` in `section` read back as `value`
// (names and value must be valid):
// - the key is present (first line in the first such section): its trimmed
//   value bytes are replaced, nothing else;
// - the section is present, the key is not: "key=value" goes right after the
//   section's last key line (after the header when it has none), so comments
//   and blank lines that end the section stay below it;
// - the section is absent: "[section]" and "key=value" go at the end of the
//   file.
// New lines take the text's line ending. When they follow a last line that
// has no line ending, the ending goes before them and the file keeps having
// no final line ending; after a last line that ends in a lone "\r" (not part
// of the line) they get only "\n" before them.
[[nodiscard]] Splice PlanWrite(std::string_view text, std::string_view section, std::string_view key,
                               std::string_view value);

// `text` with `splice` applied.
[[nodiscard]] std::string ApplySplice(std::string_view text, const Splice& splice);

}  // namespace store
