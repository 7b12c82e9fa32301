// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// A slow, obvious reading of the rules in platform/store/IniText.h, line by
// line, for differential checks of the fast scanner.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "IniText.h"

namespace reference {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

inline bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The trimmed, uncut value of `key` in the first `section`; "" when absent.
inline std::string_view Find(std::string_view text, std::string_view section, std::string_view key) {
    if (!store::IsValidSection(section) || !store::IsValidKey(key)) return {};
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    bool in_target = false;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view t = Trim(line);
        if (t.empty() || t.front() == ';' || t.front() == '#') {
            // blank or comment
        } else if (t.front() == '[') {
            const std::size_t close = t.find(']');
            if (close != std::string_view::npos) {
                if (in_target) return {};  // only the first section of that name counts
                in_target = SameName(Trim(t.substr(1, close - 1)), section);
            }
        } else if (const std::size_t eq = t.find('='); eq != std::string_view::npos) {
            const std::string_view name = Trim(t.substr(0, eq));
            if (in_target && !name.empty() && SameName(name, key)) return Trim(t.substr(eq + 1));
        }
        if (nl == std::string_view::npos) return {};
        pos = nl + 1;
    }
}

// The finder fed `lines_per_window` whole lines at a time, as the reader
// feeds it from its buffer. nullopt when it still asks for more at the end
// of the text, which it must never do.
inline std::optional<std::string> FindInWindows(std::string_view text, std::string_view section,
                                                std::string_view key, std::size_t lines_per_window) {
    store::ValueFinder finder(section, key);
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        std::size_t end = start;
        for (std::size_t i = 0; i < lines_per_window && end < text.size(); ++i) {
            const std::size_t nl = text.find('\n', end);
            end = nl == std::string_view::npos ? text.size() : nl + 1;
        }
        const bool at_eof = end == text.size();
        switch (finder.Scan(text.substr(start, end - start), first, at_eof)) {
            case store::ValueFinder::Status::kFound:
                return std::string(store::CutValue(finder.Value()));
            case store::ValueFinder::Status::kAbsent:
                return std::string();
            case store::ValueFinder::Status::kNeedMore:
                break;
        }
        if (at_eof) return std::nullopt;
        first = false;
        start = end;
    }
}

}  // namespace reference
