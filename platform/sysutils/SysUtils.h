// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The small runtime that the rest of the program is written against: the
// exception classes, the number <-> text rules of the settings file and the
// executable's own path. Standard library and POSIX only.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sysutils {

// Base of every error the program raises; what() is the text shown to the user.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The quiet abort: reported by nobody.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// Parses a settings value: optional leading spaces (U+0020 only), one optional
// sign, then "$", "x", "X", "0x" or "0X" with 1+ hex digits (at most 8
// significant, read as a two's-complement 32-bit pattern) or 1+ decimal digits
// in the signed 32-bit range; nothing may follow. Returns nullopt otherwise.
[[nodiscard]] std::optional<std::int32_t> TryStrToInt(std::string_view S) noexcept;

// TryStrToInt, or `Default` when the text does not convert.
[[nodiscard]] std::int32_t StrToIntDef(std::string_view S, std::int32_t Default) noexcept;

// Plain signed decimal: "-" for negatives, no "+", no leading zeros.
[[nodiscard]] std::string IntToStr(std::int32_t Value);

// The message as a message box shows it: a "." is appended when the text is
// not empty and its last byte sorts after "." (a letter, digit, "?", ":").
[[nodiscard]] std::string WithFullStop(std::string_view Message);

// The running executable's full path, resolved through /proc/self/exe so that
// symlinks to it lead to the real file. Throws Exception when unavailable.
[[nodiscard]] std::string ExeName();

// Everything up to and including the last "/" ("" when there is none).
[[nodiscard]] std::string ExtractFilePath(std::string_view FileName);

// Everything after the last "/" (the whole path when there is none).
[[nodiscard]] std::string ExtractFileName(std::string_view FileName);

// The executable's file name, by which the program names itself on
// standard error and in its last-chance report; "stayput" when its path
// cannot be found.
[[nodiscard]] std::string ProgramName();

// Writes "<ProgramName()>: <text>" and a newline to standard error at
// once, for the session's log, where nobody sees a box. Never throws: a
// line that cannot be made is lost.
void SayOnStandardError(std::string_view text) noexcept;

}  // namespace sysutils
