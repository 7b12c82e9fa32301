// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Whole-file reads and writes and folder listings for the tests, on plain
// POSIX calls so that every build (the sanitized one, the fault-injecting
// one) sees the same system calls; and EXPECT_FILE_EQ, which compares a
// file's whole content with the text a test expects.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// GoogleTest itself comes with the macros' users: this header is also
// included beside Xlib, whose None macro GoogleTest's headers cannot take.
namespace testing {
class AssertionResult;
}  // namespace testing

namespace testsupport {

// The whole file, or nullopt when it cannot be opened.
[[nodiscard]] std::optional<std::string> ReadFile(const std::string& path);
// Creates or truncates the file with exactly `bytes`. With `mode` the file
// gets exactly those permission bits; without, a new file gets 0666 less the
// umask and an existing one keeps its own. Throws std::runtime_error.
void WriteFile(const std::string& path, std::string_view bytes, std::optional<mode_t> mode = std::nullopt);
// The same, with a relative `path` taken from the open folder `folder`
// (AT_FDCWD: the working folder), as openat does.
[[nodiscard]] std::optional<std::string> ReadFileAt(int folder, const std::string& path);
void WriteFileAt(int folder, const std::string& path, std::string_view bytes,
                 std::optional<mode_t> mode = std::nullopt);
// The names in a folder, sorted, without "." and "..".
[[nodiscard]] std::vector<std::string> ListDir(const std::string& dir);

// The predicate behind EXPECT_FILE_EQ: `actual` is a file's content
// (nullopt: there is no file), `expected` what it must hold (nullopt: that
// there is none). A failure shows both texts line by line, the bytes a
// terminal would hide (\r, \t, control and non-ASCII bytes) written out,
// and where they first differ:
//
//   EXPECT_FILE_EQ(testsupport::ReadFile(path), "[Position]\nX=1\n");
//   EXPECT_FILE_EQ(app.IniBytes(), std::nullopt);  // no file at all
testing::AssertionResult FileEquals(const char* actual_expression, const char* expected_expression,
                                    const std::optional<std::string>& actual,
                                    const std::optional<std::string>& expected);

}  // namespace testsupport

#define EXPECT_FILE_EQ(actual, expected) EXPECT_PRED_FORMAT2(::testsupport::FileEquals, actual, expected)
#define ASSERT_FILE_EQ(actual, expected) ASSERT_PRED_FORMAT2(::testsupport::FileEquals, actual, expected)
