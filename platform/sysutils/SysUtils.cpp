// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "SysUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace sysutils {
namespace {

// Turns settings text into 32-bit integers and back, and finds the program's own path and name.
// TryStrToInt strips the spaces and the sign, lets the prefix choose ParseHex or ParseDecimal, and
// applies the sign itself because the two bases treat it differently. ExeName supplies
// ProgramName, which supplies the start of each line from SayOnStandardError; a failure thrown by
// the first is absorbed by the second. No state is kept between calls.
constexpr int HexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr bool IsDecimalDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Length of the hex prefix at the start of `s`, 0 when there is none. "0x" is
// checked before a bare decimal "0" so that "0x1F" is hex and "0" decimal.
std::size_t HexPrefixLength(std::string_view s) noexcept {
    if (s.starts_with("0x") || s.starts_with("0X")) return 2;
    if (!s.empty() && (s[0] == '$' || s[0] == 'x' || s[0] == 'X')) return 1;
    return 0;
}

std::optional<std::uint32_t> ParseHex(std::string_view digits) noexcept {
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    int significant = 0;
    for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        // Leading zeros are not counted, so "$0000000001" is 1, while a ninth significant digit is
        // refused before the shift below could push bits out of the top.
        if (significant > 0 || d != 0) ++significant;
        if (significant > 8) return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return value;
}

// Magnitude of a decimal number, as long as it cannot exceed 2^31.
std::optional<std::uint64_t> ParseDecimal(std::string_view digits) noexcept {
    if (digits.empty()) return std::nullopt;
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!IsDecimalDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after every digit, so the next multiplication starts from at most 2^31 and cannot
        // wrap, however long the text. 2^31 itself passes because only the caller knows the sign.
        if (value > kLimit) return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::int32_t> TryStrToInt(std::string_view S) noexcept {
    while (!S.empty() && S.front() == ' ') S.remove_prefix(1);

    bool negative = false;
    if (!S.empty() && (S.front() == '-' || S.front() == '+')) {
        negative = S.front() == '-';
        S.remove_prefix(1);
    }

    if (const std::size_t prefix = HexPrefixLength(S); prefix > 0) {
        // A prefix with nothing behind it, such as "$" or "0x", leaves no digits, and ParseHex
        // refuses that.
        const auto bits = ParseHex(S.substr(prefix));
        if (!bits) return std::nullopt;
        // Two's complement both ways: $FFFFFFFF is -1 and -$FFFFFFFF is 1.
        const std::uint32_t pattern = negative ? 0u - *bits : *bits;
        return static_cast<std::int32_t>(pattern);
    }

    const auto magnitude = ParseDecimal(S);
    if (!magnitude) return std::nullopt;
    constexpr std::uint64_t kMostNegative = std::uint64_t{1} << 31;
    if (negative) {
        // 2^31 has no positive int32_t, so "-2147483648" cannot take the cast-and-negate path
        // below; "-2147483647" can.
        if (*magnitude == kMostNegative) return INT32_MIN;
        return -static_cast<std::int32_t>(*magnitude);
    }
    if (*magnitude >= kMostNegative) return std::nullopt;
    return static_cast<std::int32_t>(*magnitude);
}

std::int32_t StrToIntDef(std::string_view S, std::int32_t Default) noexcept {
    return TryStrToInt(S).value_or(Default);
}

std::string IntToStr(std::int32_t Value) { return std::to_string(Value); }

std::string WithFullStop(std::string_view Message) {
    std::string text(Message);
    // Compared as unsigned bytes: where char is signed, the last byte of a UTF-8 letter would be
    // negative and get no stop. "Done" becomes "Done.", while "Done!" stays as it is.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

std::string ExeName() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            throw Exception(std::string("Cannot find the program's own path: ") + std::strerror(errno));
        // A completely filled buffer may hold a cut path, so a result of exactly 256 bytes is read
        // again with 512. readlink adds no terminator, hence the explicit length.
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);  // readlink truncates silently
    }
}

std::string ExtractFilePath(std::string_view FileName) {
    const auto slash = FileName.rfind('/');
    // Keeping the slash lets a caller append a file name directly: "/opt/app" gives "/opt/".
    return slash == std::string_view::npos ? std::string() : std::string(FileName.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view FileName) {
    const auto slash = FileName.rfind('/');
    return std::string(slash == std::string_view::npos ? FileName : FileName.substr(slash + 1));
}

std::string ProgramName() {
    try {
        return ExtractFileName(ExeName());
    } catch (...) {
        return "stayput";
    }
}

void SayOnStandardError(std::string_view text) noexcept {
    try {
        // Building the line allocates and may throw, which would end the program if it left this
        // noexcept function.
        const std::string line = ProgramName().append(": ").append(text).append("\n");
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    } catch (...) {
        // Saying it is not worth more than what it is said about.
    }
}

}  // namespace sysutils
