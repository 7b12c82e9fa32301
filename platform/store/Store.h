// The INI store: one value read from, or written to, an INI file on disk,
// standard library and POSIX (Linux) only. The text rules are in IniText.h;
// the steps of a write, the lock and the reasons behind them in README.md.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "IniText.h"

namespace store {

// A refused write. what() names the step and the system's reason;
// error_number() is the errno.
class WriteError : public std::runtime_error {
public:
    WriteError(const std::string& what, int error_number);
    [[nodiscard]] int error_number() const noexcept { return error_number_; }

private:
    int error_number_;
};

// The value of `key` in `section` of the file at `path` (trimmed, at most
// kMaxValueChars characters), or "" when the file cannot be opened or read,
// is not a regular file (after symlinks), or has no such section or key, or
// a name is not valid. Takes no lock and never throws.
[[nodiscard]] std::string ReadString(const std::string& path, std::string_view section,
                                     std::string_view key) noexcept;

// Stores `value` for `key` in `section` of the file at `path`, keeping every
// other byte, the owner, rights, ACL and extended attributes, under the lock
// every writer takes (waited for at most about two seconds). Throws
// WriteError when a name or the value is not valid or the system refuses.
void WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value);

// How the names of the temporary files of a write of `file_name` begin:
// "." + file_name + ".stayput-", in the same folder.
[[nodiscard]] std::string TempPrefixFor(std::string_view file_name);

}  // namespace store
