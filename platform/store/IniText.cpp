// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "IniText.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "HeaderScan.h"

namespace store {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

constexpr bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

constexpr char Lower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::size_t Distance(const char* from, const char* to) noexcept {
    return static_cast<std::size_t>(to - from);
}

// The first `c` in [from, end), or nullptr.
const char* Find(const char* from, const char* end, char c) noexcept {
    if (from >= end) return nullptr;
    return static_cast<const char*>(std::memchr(from, c, Distance(from, end)));
}

// The last `c` in [from, end), or nullptr.
const char* FindLast(const char* from, const char* end, char c) noexcept {
    if (from >= end) return nullptr;
    return static_cast<const char*>(memrchr(from, c, Distance(from, end)));
}

const char* SkipBlanks(const char* p, const char* end) noexcept {
    while (p < end && IsBlank(*p)) ++p;
    return p;
}

// Just past the end of p's line: after its "\n", or `end`.
const char* NextLine(const char* p, const char* end) noexcept {
    const char* nl = Find(p, end, '\n');
    return nl != nullptr ? nl + 1 : end;
}

// True when only blanks stand between the start of p's line and p. `floor` is
// the start of a line (the window's or the text's start) and p >= floor.
bool AtLineStart(const char* floor, const char* p) noexcept {
    while (p > floor && IsBlank(p[-1])) --p;
    return p == floor || p[-1] == '\n';
}

// When `name` starts at p (ASCII case aside), the end of it; else nullptr.
const char* MatchName(const char* p, const char* end, std::string_view name) noexcept {
    if (Distance(p, end) < name.size()) return nullptr;
    for (const char c : name) {
        if (Lower(*p) != Lower(c)) return nullptr;
        ++p;
    }
    return p;
}

// The start of the body of the first header of `section` in [from, end) (the
// line after the header), or nullptr. Headers come every few lines, so a
// memchr per "[" would cost a call each: the blocks that cannot hold the
// header are passed over first (HeaderScan.h).
const char* FindSection(const char* floor, const char* from, const char* end,
                        std::string_view section) noexcept {
    const scan::Width width = scan::Widest();
    for (const char* p = from;; ++p) {
        p = Find(scan::SkipBlocksWithoutHeader(p, end, section.front(), width), end, '[');
        if (p == nullptr) return nullptr;
        if (!AtLineStart(floor, p)) continue;
        // The name holds no "]" or line end, so a match followed by blanks
        // and a "]" is the whole name up to the line's first "]".
        const char* q = MatchName(SkipBlanks(p + 1, end), end, section);
        if (q == nullptr) continue;
        q = SkipBlanks(q, end);
        if (q < end && *q == ']') return NextLine(q, end);
    }
}

// The start of the line of the first section header (any name) in
// [from, end), or `end`.
const char* NextHeader(const char* floor, const char* from, const char* end) noexcept {
    for (const char* p = Find(from, end, '['); p != nullptr; p = Find(p + 1, end, '[')) {
        if (!AtLineStart(floor, p)) continue;
        if (Find(p + 1, NextLine(p, end), ']') != nullptr) {
            while (p > floor && IsBlank(p[-1])) --p;
            return p;
        }
    }
    return end;
}

struct Span {
    const char* begin = nullptr;
    const char* end = nullptr;
};

// The trimmed value of the first line of `key` in [from, end), where both
// are the start of a line or the end of the text. A section is short, so
// its lines are walked one by one.
bool FindKey(const char* from, const char* end, std::string_view key, Span& value) noexcept {
    for (const char* line = from; line < end; line = NextLine(line, end)) {
        const char* q = MatchName(SkipBlanks(line, end), end, key);
        if (q == nullptr) continue;
        q = SkipBlanks(q, end);
        if (q == end || *q != '=') continue;
        const char* vb = q + 1;
        const char* nl = Find(vb, end, '\n');
        const char* ve = nl != nullptr ? nl : end;
        if (ve > vb && ve[-1] == '\r') --ve;
        vb = SkipBlanks(vb, ve);
        while (ve > vb && IsBlank(ve[-1])) --ve;
        value = {vb, ve};
        return true;
    }
    return false;
}

// A key line: after blanks, not a comment or "[" line, with a non-blank key
// before its first "=". [p, end) is one line without its ending.
bool IsKeyLine(const char* p, const char* end) noexcept {
    p = SkipBlanks(p, end);
    if (p == end || *p == ';' || *p == '#' || *p == '[') return false;
    const char* eq = Find(p, end, '=');
    return eq != nullptr && eq != p;
}

bool HasNoLineBreak(std::string_view s) noexcept { return s.find_first_of("\r\n") == std::string_view::npos; }

bool HasBlankEnds(std::string_view s) noexcept { return IsBlank(s.front()) || IsBlank(s.back()); }

// What ends the file's unfinished last line (ending at `end`) before new
// lines: the file's line ending, or only "\n" after a "\r", which already
// was not part of the line and still is not.
std::string_view SeparatorAfter(const char* end, std::string_view eol) noexcept {
    return end[-1] == '\r' ? std::string_view("\n") : eol;
}

}  // namespace

bool IsValidSection(std::string_view section) noexcept {
    return !section.empty() && !HasBlankEnds(section) && HasNoLineBreak(section) &&
           section.find(']') == std::string_view::npos;
}

bool IsValidKey(std::string_view key) noexcept {
    return !key.empty() && !HasBlankEnds(key) && HasNoLineBreak(key) &&
           key.find('=') == std::string_view::npos && key.front() != '[' && key.front() != ';' &&
           key.front() != '#';
}

bool IsValidValue(std::string_view value) noexcept { return HasNoLineBreak(value); }

std::string_view CutValue(std::string_view raw) noexcept {
    if (raw.size() <= kMaxValueChars) return raw;
    std::size_t i = 0;
    for (std::size_t chars = 0; chars < kMaxValueChars && i < raw.size(); ++chars) {
        const auto lead = static_cast<unsigned char>(raw[i++]);
        std::size_t length = 1;
        if (lead >= 0xC0 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3;
        else if (lead >= 0xF0 && lead <= 0xF7)
            length = 4;
        for (std::size_t k = 1;
             k < length && i < raw.size() && (static_cast<unsigned char>(raw[i]) & 0xC0) == 0x80; ++k) {
            ++i;
        }
    }
    return raw.substr(0, i);
}

std::string_view LineEndingOf(std::string_view text) noexcept {
    const std::size_t nl = text.find('\n');
    if (nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r') return "\r\n";
    return "\n";
}

ValueFinder::ValueFinder(std::string_view section, std::string_view key) noexcept
    : section_(section), key_(key), valid_(IsValidSection(section) && IsValidKey(key)) {}

ValueFinder::Status ValueFinder::Scan(std::string_view window, bool at_file_start, bool at_eof) noexcept {
    if (!valid_) return Status::kAbsent;
    if (at_file_start && window.starts_with(kBom)) window.remove_prefix(kBom.size());
    const char* const floor = window.data();
    const char* const end = floor + window.size();
    const char* body = floor;
    if (!in_section_) {
        body = FindSection(floor, floor, end, section_);
        if (body == nullptr) return at_eof ? Status::kAbsent : Status::kNeedMore;
        in_section_ = true;
    }
    const char* section_end = NextHeader(floor, body, end);
    Span value;
    if (FindKey(body, section_end, key_, value)) {
        value_ = std::string_view(value.begin, Distance(value.begin, value.end));
        return Status::kFound;
    }
    // Only the first section of that name counts: its end ends the search.
    if (section_end != end || at_eof) return Status::kAbsent;
    return Status::kNeedMore;
}

namespace {

// Blanks in a row from which on the length of the run no longer matters: a
// run this long holds no name (neither is as long) and reaches past any
// value's kMaxValueChars characters.
std::size_t LongBlankRun(std::string_view section, std::string_view key) noexcept {
    return std::max({section.size(), key.size(), kMaxValueChars}) + 1;
}

// The head of a line that decides it, with every run of blanks cut to
// LongBlankRun: a BOM, blanks, "[", blanks, the name, blanks and "]"; or
// blanks, the key, blanks, "=", blanks and the value's characters, at most
// four bytes each.
std::size_t DecidingHead(std::string_view section, std::string_view key) noexcept {
    return kBom.size() + 3 * LongBlankRun(section, key) + std::max(section.size(), key.size()) + 2 +
           4 * kMaxValueChars;
}

}  // namespace

std::size_t CompactLineSize(std::string_view section, std::string_view key) noexcept {
    return DecidingHead(section, key) + 2;
}

std::size_t CompactLine(char* line, std::size_t size, std::string_view section,
                        std::string_view key) noexcept {
    if (size == 0) return 0;
    const std::size_t run = LongBlankRun(section, key);
    const std::size_t head = DecidingHead(section, key);
    const std::size_t last = size - 1;
    std::size_t out = 0;
    std::size_t in = 0;
    for (std::size_t blanks = 0; in < last && out < head; ++in) {
        blanks = IsBlank(line[in]) ? blanks + 1 : 0;
        if (blanks <= run) line[out++] = line[in];
    }
    const char* const rest = line + in;
    const char* const rest_end = line + last;
    if (Find(rest, rest_end, ']') != nullptr) {
        line[out++] = ']';
    } else if (SkipBlanks(rest, rest_end) != rest_end) {
        line[out++] = 'x';
    }
    line[out++] = line[last];
    return out;
}

std::string_view FindValue(std::string_view text, std::string_view section, std::string_view key) noexcept {
    ValueFinder finder(section, key);
    if (finder.Scan(text, true, true) != ValueFinder::Status::kFound) return {};
    return CutValue(finder.Value());
}

Splice PlanWrite(std::string_view text, std::string_view section, std::string_view key,
                 std::string_view value) {
    const char* const base = text.data();
    const char* const end = base + text.size();
    const char* const floor = text.starts_with(kBom) ? base + kBom.size() : base;
    const std::string_view eol = LineEndingOf(text);

    std::string line;
    line.reserve(key.size() + 1 + value.size() + eol.size());
    line.append(key).append("=").append(value);

    const char* body = FindSection(floor, floor, end, section);
    if (body == nullptr) {
        std::string block;
        block.reserve(section.size() + 2 + eol.size() * 2 + line.size());
        if (floor != end && end[-1] != '\n') block.append(SeparatorAfter(end, eol));
        block.append("[").append(section).append("]").append(eol).append(line);
        if (floor == end || end[-1] == '\n') block.append(eol);
        return Splice{text.size(), 0, std::move(block)};
    }

    const char* section_end = NextHeader(floor, body, end);
    Span found;
    if (FindKey(body, section_end, key, found)) {
        return Splice{Distance(base, found.begin), Distance(found.begin, found.end), std::string(value)};
    }

    // After the section's last key line, walking back over the lines that end
    // it; right after the header when it has no key line.
    const char* at = body;
    for (const char* p = section_end; p > body;) {
        const char* content_end = p[-1] == '\n' ? p - 1 : p;
        const char* nl = FindLast(body, content_end, '\n');
        const char* start = nl != nullptr ? nl + 1 : body;
        if (IsKeyLine(start, content_end)) {
            at = p;
            break;
        }
        p = start;
    }
    if (at[-1] == '\n') {
        line.append(eol);
    } else {
        line.insert(0, SeparatorAfter(at, eol));  // the last line of the file, which has no ending
    }
    return Splice{Distance(base, at), 0, std::move(line)};
}

std::string ApplySplice(std::string_view text, const Splice& splice) {
    std::string out;
    out.reserve(text.size() - splice.erase + splice.insert.size());
    out.append(text.substr(0, splice.offset));
    out.append(splice.insert);
    out.append(text.substr(splice.offset + splice.erase));
    return out;
}

}  // namespace store
