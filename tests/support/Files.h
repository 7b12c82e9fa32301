// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Whole-file reads and writes and folder listings for the tests, on plain
// POSIX calls so that every build (the sanitized one, the fault-injecting
// one) sees the same system calls.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace testsupport
