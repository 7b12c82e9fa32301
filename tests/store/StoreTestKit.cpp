// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "StoreTestKit.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sstream>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "support/Users.h"

namespace storetest {
namespace {

// Forks children, optionally as an unprivileged user, and gathers the file modes, lock record text
// and process start times the tests compare. RunInChild chains ForkOptions, the fork and
// FinishChild; RunProgram execs inside such a child, and ScopedUser runs useradd and userdel
// through it. IsRoot picks the test user and whether owners and ids change at all. Die reads
// errno, so call it straight after the failed call.
[[noreturn]] void Die(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) Die("lstat " + path);
    // Drops the file type but keeps setuid, setgid and sticky: 0100644 gives 0644.
    return st.st_mode & 07777;
}

bool IsRoot() { return ::geteuid() == 0; }
uid_t TestUid() { return IsRoot() ? testsupport::kNobodyUid : ::geteuid(); }
gid_t TestGid() { return IsRoot() ? testsupport::kNobodyGid : ::getegid(); }

void GiveToTestUser(const std::string& path) {
    if (IsRoot() && ::lchown(path.c_str(), TestUid(), TestGid()) != 0) Die("lchown " + path);
}

testsupport::ChildOptions ForkOptions(bool as_test_user) {
    testsupport::ChildOptions options;
    options.out = testsupport::Stream::Capture();
    if (as_test_user && IsRoot()) options.user = testsupport::User{TestUid(), TestGid()};
    return options;
}

ChildResult FinishChild(testsupport::Child& child) {
    // Bounds a child that hangs; the busiest one saves a thousand times.
    constexpr auto kChildDeadline = std::chrono::minutes(10);
    ChildResult result;
    // When the deadline passes first, the result keeps exited false and code -1, which is no
    // signal number.
    if (const auto status = child.Wait(testsupport::Deadline(kChildDeadline))) {
        result.exited = status->exited;
        result.code = status->exited ? status->code : status->signal;
    }
    // Output() does not wait, so it is read after the child has ended.
    result.output = child.Output();
    return result;
}

std::string LockRecord(pid_t pid, unsigned long long start, const std::string& temp,
                       const std::string& boot) {
    utsname host{};
    if (::uname(&host) != 0) Die("uname");
    std::string this_boot = testsupport::ReadFile("/proc/sys/kernel/random/boot_id").value_or("");
    // Without a newline, find gives npos; the clamp to size() makes erase remove nothing instead
    // of throwing.
    this_boot.erase(std::min(this_boot.find('\n'), this_boot.size()));
    const std::string pidns = std::filesystem::read_symlink("/proc/self/ns/pid").string();
    return std::to_string(pid) + " " + std::to_string(start) + " " + pidns + " " +
           (boot.empty() ? this_boot : boot) + " " + temp + " " + host.nodename;
}

unsigned long long StartOf(pid_t pid) {
    const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    // The process name in parentheses may itself hold spaces or ")", so counting starts after the
    // last ")". If there is none, npos + 1 wraps to 0.
    std::istringstream fields(stat.substr(std::min(stat.rfind(')') + 1, stat.size())));
    std::string field;
    // The first word here is field 3, so twenty reads end on field 22. For an empty text `field`
    // stays empty and the result is 0.
    for (int at = 3; at <= 22 && fields >> field; ++at) {
    }
    unsigned long long start = 0;
    std::from_chars(field.data(), field.data() + field.size(), start);
    return start;
}

bool RunProgram(const std::vector<std::string>& args) {
    const ChildResult child = RunInChild(
        [&](std::string&) {
            std::vector<char*> argv;
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execvp(argv[0], argv.data());
            // Reached only when execvp fails; the nonzero code makes RunProgram return false.
            return 127;
        },
        false);
    return child.exited && child.code == 0;
}

ScopedUser::ScopedUser() : name_("stayput-t" + std::to_string(::getpid())) {
    if (!IsRoot()) {
        why_not_ = "only root can make a user";
        return;
    }
    if (!RunProgram({"useradd", "--system", "--no-create-home", "--user-group", "--shell",
                     "/usr/sbin/nologin", name_})) {
        why_not_ = "useradd " + name_ + " failed";
        return;
    }
    // Set before the lookup, so the destructor removes the account even when no passwd entry is
    // found.
    added_ = true;
    const passwd* entry = ::getpwnam(name_.c_str());
    if (entry == nullptr) {
        why_not_ = "no passwd entry for " + name_;
        return;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    made_ = true;
}

ScopedUser::~ScopedUser() {
    if (added_) RunProgram({"userdel", name_});
}

bool SavedOrSaid(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value, std::string& out) {
    // Caught here, a refusal reaches the test as output text instead of as exit code 97.
    try {
        store::WriteString(path, section, key, value);
        return true;
    } catch (const std::exception& e) {
        out = e.what();
        return false;
    }
}

ChildResult RunInChild(const std::function<int(std::string& out)>& body, bool as_test_user) {
    // Destroying `child` stops it if it outlived FinishChild's deadline.
    testsupport::Child child = testsupport::Child::Fork(body, ForkOptions(as_test_user));
    return FinishChild(child);
}

}  // namespace storetest
