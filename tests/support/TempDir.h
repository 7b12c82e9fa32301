// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// A fresh folder for one test, the one every test area uses: made under
// $TMPDIR (or /tmp), reachable by a child that dropped its privileges, and
// removed with all its content at the end whatever the modes inside.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

// A new, empty folder, readable and searchable by everyone (0755).
class TempDir {
public:
    TempDir();  // throws std::runtime_error when it cannot be made
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::string& Path() const noexcept { return path_; }
    // The path of `name` inside the folder ("a" or "a/b").
    [[nodiscard]] std::string operator/(std::string_view name) const;

private:
    std::string path_;
};

}  // namespace testsupport
