// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// libFuzzer target for the INI store's text functions (platform/store/IniText).
// Input: 4 bytes choosing the section, key, value and window size, then the
// file's bytes. Checks, beyond the sanitizers:
// - the reader agrees with a line-by-line reference reading, for the
//   chosen names and a fixed set of others, whole and fed in windows;
// - a long first line shortened in pieces (CompactLine) reads as the whole;
// - the header filter's widths (HeaderScan.h) pass over the same blocks;
// - a planned write reads back as the value, changes no other name's value,
//   keeps the bytes before and after the edit, the file's line ending style
//   and its having or not having a final line ending, and is idempotent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include "HeaderScan.h"
#include "IniText.h"
#include "support/ReferenceIni.h"

namespace {

constexpr std::string_view kSections[] = {"P", "p", "Position", "Q", "a b", "[s", "\xC3\xA9", "x"};
constexpr std::string_view kKeys[] = {"X", "x", "Y", "Boolean", "k", "a b", "]k", "\xFF"};
constexpr std::string_view kValues[] = {"",    "10", "-2147483648", " padded ", "\xFF\xFE",
                                        "a=b", ";c", "[Q]",         "x\ty"};

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

// Every "\n" in after[from, to) follows a "\r".
bool CrLfOnly(std::string_view after, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (after[i] == '\n' && (i == 0 || after[i - 1] != '\r')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::string_view section = kSections[data[0] % std::size(kSections)];
    const std::string_view key = kKeys[data[1] % std::size(kKeys)];
    const std::string_view value = kValues[data[2] % std::size(kValues)];
    const std::size_t lines_per_window = 1 + data[3] % 8;
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);

    // Reading.
    for (const std::string_view s : kSections) {
        for (const std::string_view k : kKeys) {
            const std::string_view fast = store::FindValue(text, s, k);
            Check(fast == store::CutValue(reference::Find(text, s, k)), "reader differs from reference");
        }
    }
    Check(reference::FindInWindows(text, section, key, lines_per_window) ==
              store::FindValue(text, section, key),
          "windowed reader differs");

    // One line made long and shortened in pieces as the reader does (the
    // line that data[3] picks, counted from the first): its first blanks
    // widened into runs longer than CompactLine keeps, and its middle byte
    // repeated, so that its second half lies past the head that CompactLine
    // keeps. The text reads as it does with the whole line. Half the inputs:
    // the long lines cost more than the other checks together.
    std::size_t start = 0;
    for (int skip = data[3] >> 4; skip > 0 && start < text.size(); --skip) {
        const std::size_t nl = text.find('\n', start);
        start = nl == std::string::npos ? text.size() : nl + 1;
    }
    if (const std::size_t nl = text.find('\n', start);
        (data[3] & 8) != 0 && nl != std::string::npos && nl > start) {
        const std::size_t most = store::CompactLineSize(section, key);
        const std::size_t middle = start + (nl - start) / 2;
        std::string line;
        int widened = 0;
        for (const char c : std::string_view(text).substr(start, middle - start)) {
            line.append(c == ' ' && widened++ < 4 ? 2100 : 1, c);
        }
        line.append(line.size() < most ? most - line.size() + 64 : 64, text[middle]);
        line.append(text, middle, nl - middle);
        const std::string before = text.substr(0, start);
        const std::string rest = text.substr(nl);
        std::string kept;
        for (std::size_t at = 0; at < line.size(); at += most + 1) {
            kept += line.substr(at, most + 1);
            kept.resize(store::CompactLine(kept.data(), kept.size(), section, key));
            Check(kept.size() <= most, "a shortened line too long");
        }
        Check(store::FindValue(before + kept + rest, section, key) ==
                  store::FindValue(before + line + rest, section, key),
              "a shortened line reads otherwise");
    }

    // The header filter, from each offset of a block (the others repeat them).
    if (store::scan::Widest() == store::scan::Width::kWide) {
        const char* end = text.data() + text.size();
        for (std::size_t from = 0; from < text.size() && from < 64; ++from) {
            Check(store::scan::SkipBlocksWithoutHeader(text.data() + from, end, section.front(),
                                                       store::scan::Width::kWide) ==
                      store::scan::SkipBlocksWithoutHeader(text.data() + from, end, section.front(),
                                                           store::scan::Width::kBaseline),
                  "header filter widths differ");
        }
    }

    // Writing.
    const store::Splice splice = store::PlanWrite(text, section, key, value);
    Check(splice.offset + splice.erase <= text.size(), "splice out of range");
    const std::string after = store::ApplySplice(text, splice);
    Check(store::FindValue(after, section, key) == store::CutValue(reference::Trim(value)),
          "written value does not read back");
    for (const std::string_view s : kSections) {
        for (const std::string_view k : kKeys) {
            if (reference::SameName(s, section) && reference::SameName(k, key)) continue;
            Check(reference::Find(after, s, k) == reference::Find(text, s, k), "another value changed");
        }
    }
    Check(std::string_view(after).substr(0, splice.offset) == std::string_view(text).substr(0, splice.offset),
          "bytes before the edit changed");
    Check(std::string_view(after).ends_with(std::string_view(text).substr(splice.offset + splice.erase)),
          "bytes after the edit changed");
    if (!text.empty() && text != "\xEF\xBB\xBF") {
        Check(after.ends_with('\n') == text.ends_with('\n'), "final line ending changed");
    }
    if (store::LineEndingOf(text) == "\r\n") {
        Check(CrLfOnly(after, splice.offset, splice.offset + splice.insert.size()), "bare LF in a CRLF file");
    }
    if (reference::Trim(value) == value) {  // blanks around a value are not read back
        Check(store::ApplySplice(after, store::PlanWrite(after, section, key, value)) == after,
              "writing the same value again changed the file");
    }
    return 0;
}
