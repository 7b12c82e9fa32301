// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// A folder nested so deep that its absolute path has a chosen length, up to
// and past the longest path the system takes whole (PATH_MAX): made, filled,
// read and removed one step at a time, as no single path could reach it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class DeepFolder {
public:
    // Folders named "eee…" (at most 250 bytes each), each 0755, below the
    // existing folder `parent` until the absolute path is `length` bytes.
    // Throws std::runtime_error.
    DeepFolder(const std::string& parent, std::size_t length);
    ~DeepFolder();  // removes the folders and every file in the deepest one
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    // The absolute path, `length` bytes, without a trailing "/".
    [[nodiscard]] const std::string& Path() const noexcept { return path_; }
    // The folders' names from `parent` down: what a shell's `cd` takes one at a time.
    [[nodiscard]] const std::vector<std::string>& Steps() const noexcept { return names_; }

    // A file in the deepest folder, created or truncated with exactly `bytes`.
    void WriteFile(std::string_view name, std::string_view bytes, mode_t mode = 0644) const;
    // The file's bytes; nullopt when it cannot be opened.
    [[nodiscard]] std::optional<std::string> ReadFile(std::string_view name) const;

private:
    void Remove() noexcept;

    std::vector<int> fds_;  // the parent, then each folder down
    std::vector<std::string> names_;
    std::string path_;
};

}  // namespace testsupport
