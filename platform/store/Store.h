// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The INI store: one value read from, or written to, an INI file on disk,
// standard library and POSIX (Linux) only. The text rules are in IniText.h;
// the steps of a write, the locks and the reasons behind them in README.md.
#pragma once

#include <chrono>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

#include "IniText.h"

namespace store {

// A refused write. what() names the step and the system's reason;
// ErrorNumber() is the errno.
class WriteError : public std::runtime_error {
public:
    WriteError(const std::string& what, int error_number);
    [[nodiscard]] int ErrorNumber() const noexcept { return error_number_; }

private:
    int error_number_;
};

// How long the reads and writes that share it may wait for a lock whose
// holder is stopped or traced, or makes no progress (one that only holds a
// record lock). A holder at work costs it nothing; progress, or a new
// holder, refills it. Once spent, a read reads what is there and a write
// is refused. The protocol: README.md, "Concurrency".
class WaitBudget {
public:
    static constexpr std::chrono::milliseconds kDefault{2000};

    WaitBudget() noexcept : WaitBudget(kDefault) {}
    explicit WaitBudget(std::chrono::nanoseconds total) noexcept : total_(total), left_(total) {}

    [[nodiscard]] std::chrono::nanoseconds Total() const noexcept { return total_; }
    [[nodiscard]] std::chrono::nanoseconds Left() const noexcept { return left_; }
    void Spend(std::chrono::nanoseconds time) noexcept { left_ = time < left_ ? left_ - time : left_.zero(); }
    // The holder made progress: waiting for it is not a stall.
    void Refill() noexcept { left_ = total_; }

private:
    std::chrono::nanoseconds total_;
    std::chrono::nanoseconds left_;
};

// What a read found.
enum class ReadStatus {
    kFound,   // the key is there
    kAbsent,  // no such file, folder, section or key; not a regular file; a
              // file or folder this user may not read; a symbolic link that
              // may not be followed (README.md); a loop of links; a name that
              // is not valid
    // The file is there but could not be read (the open, its fstat or a
    // read failed: EIO, ENOMEM, EMFILE, ENFILE, ...), on every one of a few
    // tries.
    kUnreadable,
};

struct ReadResult {
    ReadStatus status = ReadStatus::kAbsent;
    std::string value;     // kFound: trimmed, at most kMaxValueChars characters
    int error_number = 0;  // kUnreadable: the errno of the last try

    bool operator==(const ReadResult&) const = default;
};

// The value of `key` in `section` of the file at `path`, and whether there
// was one to read or the file could not be read. A try that fails on a file
// that is there is made again, a few times within some 40 ms. Reads under
// the readers' lock, so never a half-written edit, waiting for it out of
// `budget` (README.md, "Concurrency"). Takes a buffer of 512 KiB per thread,
// however long the file and its lines (more only for names longer than
// that). Never throws.
[[nodiscard]] ReadResult ReadValue(const std::string& path, std::string_view section, std::string_view key,
                                   WaitBudget& budget) noexcept;

// The same with a budget of its own.
[[nodiscard]] ReadResult ReadValue(const std::string& path, std::string_view section,
                                   std::string_view key) noexcept;

// ReadValue's value: "" unless it was found. Never throws.
[[nodiscard]] std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                                     WaitBudget& budget) noexcept;
// The same with a budget of its own.
[[nodiscard]] std::string ReadString(const std::string& path, std::string_view section,
                                     std::string_view key) noexcept;

// How a read's outcome shows in test failures: "found \"42\"", "absent",
// "unreadable (Input/output error)".
void PrintTo(ReadStatus status, std::ostream* os);
void PrintTo(const ReadResult& result, std::ostream* os);

// Stores `value` for `key` in `section` of the file at `path`, keeping every
// other byte, the owner, rights, ACL, extended attributes and inode flags,
// under the lock every writer takes (waited for out of `budget`), and only
// over the file it read: a file changed or replaced meanwhile is read again
// and the edit applied to it. Throws WriteError when a name or the value is
// not valid, the system refuses (a lock call that fails too), or the
// writers' lock's holder stays stopped for the budget (README.md,
// "Concurrency").
void WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value, WaitBudget& budget);
// The same with a budget of its own.
void WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value);

// How the names of the temporary files of a write of `file_name` begin:
// "." + file_name + ".stayput-", in the same folder.
[[nodiscard]] std::string TempPrefixFor(std::string_view file_name);

}  // namespace store
