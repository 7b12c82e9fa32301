// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Helpers of the store tests: a fresh folder per case, exact bytes of files,
// and forked children, optionally as an unprivileged user.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Store.h"
#include "support/Child.h"
#include "support/Files.h"
#include "support/Handshake.h"
#include "support/RowName.h"
#include "support/TempDir.h"

namespace storetest {

// The folder and the whole-file helpers are the shared test support's.
using testsupport::Handshake;
using testsupport::ListDir;
using testsupport::RowName;
using testsupport::TempDir;

// The whole file, or nullopt when it cannot be opened.
[[nodiscard]] inline std::optional<std::string> ReadBytes(const std::string& path) {
    return testsupport::ReadFile(path);
}
// Creates or truncates the file with exactly `bytes` and sets `mode`.
inline void WriteBytes(const std::string& path, std::string_view bytes, mode_t mode = 0644) {
    testsupport::WriteFile(path, bytes, mode);
}

// What ReadValue says: absent; found with `value`; unreadable with the errno.
inline const store::ReadResult kAbsent{};
[[nodiscard]] inline store::ReadResult Found(std::string value) {
    return {.status = store::ReadStatus::kFound, .value = std::move(value), .error_number = 0};
}
[[nodiscard]] inline store::ReadResult Unreadable(int error_number) {
    return {.status = store::ReadStatus::kUnreadable, .value = {}, .error_number = error_number};
}

[[nodiscard]] mode_t ModeOf(const std::string& path);  // permission bits, lstat

// The user the permission tests run as: nobody (65534) when the tests run as
// root, else the current user.
[[nodiscard]] bool IsRoot();
[[nodiscard]] uid_t TestUid();
[[nodiscard]] gid_t TestGid();
// chown to the test user (only when root), without following symlinks.
void GiveToTestUser(const std::string& path);

// A user of its own for one test, made with useradd and removed with
// userdel at the end, beside root and nobody. Only root can make one.
class ScopedUser {
public:
    ScopedUser();
    ~ScopedUser();
    ScopedUser(const ScopedUser&) = delete;
    ScopedUser& operator=(const ScopedUser&) = delete;

    [[nodiscard]] bool Made() const noexcept { return made_; }
    [[nodiscard]] const std::string& WhyNot() const noexcept { return why_not_; }
    [[nodiscard]] testsupport::User User() const noexcept { return {uid_, gid_}; }

private:
    std::string name_;
    bool added_ = false;
    bool made_ = false;
    std::string why_not_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// The text of a writers' lock file (platform/store/README.md,
// "Concurrency") that says process `pid`, started at `start` (clock ticks
// since boot), of this machine and pid namespace holds it, in the boot
// `boot` ("" for this one), and may leave the temporary name `temp`.
[[nodiscard]] std::string LockRecord(pid_t pid, unsigned long long start, const std::string& temp,
                                     const std::string& boot = "");
// The start time of process `pid` (/proc/<pid>/stat field 22), or 0.
[[nodiscard]] unsigned long long StartOf(pid_t pid);

// Runs a program with `args` (looked up in the PATH), its output discarded;
// true when it exits 0.
bool RunProgram(const std::vector<std::string>& args);

// Options for a child forked with testsupport::Child::Fork: its `out`
// captured, and with `as_test_user` run as the test user (a change of user
// only when the tests run as root).
[[nodiscard]] testsupport::ChildOptions ForkOptions(bool as_test_user);

struct ChildResult {
    bool exited = false;  // false: killed by a signal
    int code = -1;        // exit code, or the signal number
    std::string output;   // what the body put into `out`
};

// Waits for a child forked with ForkOptions and collects its result.
ChildResult FinishChild(testsupport::Child& child);

// store::WriteString for a child's body: true when saved; false, with the
// refusal's text in `out`, when the write throws.
[[nodiscard]] bool SavedOrSaid(const std::string& path, std::string_view section, std::string_view key,
                               std::string_view value, std::string& out);

// Runs `body` in a forked child (see ForkOptions) and waits for it. The
// body's result is the exit code; an exception in it gives 97.
ChildResult RunInChild(const std::function<int(std::string& out)>& body, bool as_test_user);

}  // namespace storetest
