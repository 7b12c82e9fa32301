// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The locks: the writers' lock file and the record locks, taking them, and
// waiting for them out of a WaitBudget. What each lock is for, and who
// waits how long, is said in README.md, "Concurrency".
#include "StoreInternal.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace store::internal {

namespace {

// Polling steps while a lock is taken (a lock cannot be waited for with a
// limit). Kept short, since a poller only wins the lock in the moment
// between two saves of a writer that saves in a loop.
constexpr std::chrono::milliseconds kFirstPause{1};
constexpr std::chrono::milliseconds kLongestPause{5};

// The record lock of `type` (F_RDLCK, F_WRLCK, F_UNLCK) on `range`.
struct flock LockOn(short type, Range range) noexcept {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = range == Range::kContent ? 0 : kLockBase;
    lock.l_len = range == Range::kContent ? kLockBase : 1;
    return lock;
}

// Sleeps one polling step, growing the step up to kLongestPause.
void Nap(nanoseconds& pause, nanoseconds at_most) noexcept {
    Sleep(std::max(nanoseconds(1000), std::min(pause, at_most)));
    pause = std::min(pause * 2, nanoseconds(kLongestPause));
}

}  // namespace

void Sleep(nanoseconds time) noexcept {
    const timespec ts{static_cast<time_t>(time.count() / 1000000000),
                      static_cast<long>(time.count() % 1000000000)};
    ::nanosleep(&ts, nullptr);
}

bool NoLocksHere(int error_number) noexcept {
    return error_number == ENOLCK || error_number == EINVAL || error_number == EOPNOTSUPP ||
           error_number == ENOSYS;
}

int TryLock(int fd, short type, Range range) noexcept {
    struct flock lock = LockOn(type, range);
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
        if (errno == EINTR) continue;
        return errno == EACCES ? EAGAIN : errno;
    }
}

int LockWhole(int fd) noexcept {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

Wait WaitForLock(const LockWait& wait, WaitBudget& budget, Clock::time_point give_up_at) noexcept {
    const auto failed = [](int error_number) {
        errno = error_number;  // for the caller's report
        return NoLocksHere(error_number) ? Wait::kNoLocks : Wait::kFailed;
    };
    int error_number = TryLock(wait.fd, wait.type, wait.range);
    if (error_number == 0) return Wait::kTaken;
    if (error_number != EAGAIN) return failed(error_number);
    nanoseconds pause = kFirstPause;
    struct stat seen = wait.st;
    for (;;) {
        if (budget.Left() <= nanoseconds::zero() || Clock::now() >= give_up_at) return Wait::kGaveUp;
        const Clock::time_point before = Clock::now();
        Nap(pause, budget.Left());
        error_number = TryLock(wait.fd, wait.type, wait.range);
        if (error_number != EAGAIN) {
            // The holder let go: it was at work, and the wait was no stall.
            budget.Refill();
            return error_number == 0 ? Wait::kTaken : failed(error_number);
        }
        struct stat now {};
        const bool looked = wait.name != nullptr
                                ? ::fstatat(wait.dir_fd, wait.name, &now, AT_SYMLINK_NOFOLLOW) == 0
                                : ::fstat(wait.fd, &now) == 0;
        if (wait.name != nullptr && (!looked || !SameFile(now, wait.st))) {
            budget.Refill();
            return Wait::kReplaced;
        }
        if (looked && !SameContent(now, seen)) {
            seen = now;
            budget.Refill();
            pause = kFirstPause;
            continue;
        }
        budget.Spend(Clock::now() - before);
    }
}

// ------------------------------------------------------------ the lock file

namespace {

// Who this process is, as a lock file's record says it: the process and
// its start (clock ticks since boot, /proc/<pid>/stat field 22), its pid
// namespace, the machine's boot and its host name. Read once per process.
struct Self {
    pid_t pid = 0;
    std::string record_head;  // "<pid> <start> <pidns> <boot>"
    std::string pidns;
    std::string boot;
    std::string host;
};

// The first KiB at most of a small file in /proc, or "".
std::string ReadSmall(const char* path) {
    const Fd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    std::array<char, 1024> text{};
    const ssize_t n = fd ? ReadSome(fd.Get(), text.data(), text.size()) : -1;
    return n > 0 ? std::string(text.data(), static_cast<std::size_t>(n)) : std::string();
}

// A number that is the whole of `text`.
template <typename Number>
bool ParseWhole(std::string_view text, Number& number) noexcept {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The state letter and start time of a process, from /proc/<pid>/stat
// ("pid (comm) S ppid ... starttime" with starttime the 22nd field; the
// name may hold blanks and parentheses, so fields count from the last ')').
bool ReadProcess(pid_t pid, char& state, std::uint64_t& start) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const std::string stat = ReadSmall(path);
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    state = stat[close + 2];
    std::size_t at = close + 2;
    for (int field = 3; field < 22; ++field) {
        at = stat.find(' ', at);
        if (at == std::string::npos) return false;
        ++at;
    }
    const std::size_t end = std::min(stat.find(' ', at), stat.size());
    return ParseWhole(std::string_view(stat).substr(at, end - at), start);
}

const Self& Me() {
    thread_local Self self;
    const pid_t pid = ::getpid();
    if (self.pid == pid) return self;
    self = Self{};
    char state = 0;
    std::uint64_t start = 0;  // 0: unknown, which a waiter does not compare
    if (!ReadProcess(pid, state, start)) start = 0;
    std::string boot = ReadSmall("/proc/sys/kernel/random/boot_id");
    boot.erase(std::min(boot.find('\n'), boot.size()));
    char pidns[64] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", pidns, sizeof pidns - 1);
    self.pidns = n > 0 ? std::string(pidns, static_cast<std::size_t>(n)) : std::string("-");
    self.boot = boot.empty() ? std::string("-") : boot;
    utsname name{};
    self.host = ::uname(&name) == 0 ? name.nodename : "";
    self.record_head = std::to_string(pid) + " " + std::to_string(start) + " " + self.pidns + " " + self.boot;
    // What could not be read is read again next time.
    if (start != 0 && !boot.empty() && n > 0) self.pid = pid;
    return self;
}

// A lock file's record: "<pid> <start> <pidns> <boot> <temporary name> <host>".
struct Record {
    pid_t pid = 0;
    std::uint64_t start = 0;
    std::string_view pidns, boot, temp, host;
};

bool Parse(std::string_view text, Record& record) {
    std::string_view fields[5];
    for (std::string_view& field : fields) {
        const std::size_t blank = text.find(' ');
        if (blank == std::string_view::npos || blank == 0) return false;
        field = text.substr(0, blank);
        text.remove_prefix(blank + 1);
    }
    record.pidns = fields[2];
    record.boot = fields[3];
    record.temp = fields[4];
    record.host = text;
    return ParseWhole(fields[0], record.pid) && record.pid > 0 && ParseWhole(fields[1], record.start);
}

enum class Holder {
    kWorking,  // alive and not stopped, or on another machine: waited for its turn
    kStalled,  // stopped or traced, or a record nobody can judge: one bound
    kDead,     // gone, or gone with its machine's boot: its lock may be taken over
};

Holder Judge(std::string_view text) {
    Record record;
    if (!Parse(text, record)) return Holder::kStalled;
    const Self& me = Me();
    if (record.host != me.host || record.pidns != me.pidns) return Holder::kWorking;
    if (record.boot != me.boot) return Holder::kDead;
    char state = 0;
    std::uint64_t start = 0;
    if (!ReadProcess(record.pid, state, start)) {
        // Gone, or hidden from this user (hidepid): kill tells which.
        return ::kill(record.pid, 0) != 0 && errno == ESRCH ? Holder::kDead : Holder::kWorking;
    }
    if (record.start != 0 && start != record.start) return Holder::kDead;  // the pid is another's now
    if (state == 'Z' || state == 'X') return Holder::kDead;
    return state == 'T' || state == 't' ? Holder::kStalled : Holder::kWorking;
}

// The text of the lock file `name`: 0, ENOENT when there is none, EINVAL
// when it is no symbolic link (someone else's file), or the errno.
int ReadLock(int dir_fd, const char* name, std::string& text) {
    char buffer[512];
    const ssize_t n = ::readlinkat(dir_fd, name, buffer, sizeof buffer);
    if (n < 0) return errno;
    text.assign(buffer, static_cast<std::size_t>(n));
    return 0;
}

// Takes over the lock file of a dead holder whose record is `stale`, first
// removing the temporary name that record gives (only a name of that
// form). Our own lock, made under our record's temporary name (which a
// taker after us removes, should we die), is swapped with whatever the
// lock's name holds (RENAME_EXCHANGE): so the name never stands empty for
// a third writer to take, and of two waiters who judged the same lock dead
// only the first gets the stale record back; the second gets the first
// one's, which goes straight back in place. 0 when held, EAGAIN when
// someone else was first, the lock went meanwhile, or (where nothing can
// be swapped) the dead lock was removed, else the errno.
int TakeOver(Write& w, const std::string& lock_name, const std::string& stale, const std::string& record) {
    const int dir = w.Dir();
    Record dead;
    const std::string prefix = TempPrefixFor(w.target.name);
    if (Parse(stale, dead) && IsDrawnTempName(dead.temp, prefix))
        ::unlinkat(dir, std::string(dead.temp).c_str(), 0);
    const char* aside = w.temp_name.c_str();
    if (::symlinkat(record.c_str(), dir, aside) != 0) return errno;
    std::string got;
    if (::renameat2(dir, aside, dir, lock_name.c_str(), RENAME_EXCHANGE) != 0) {
        const int error_number = errno;
        ::unlinkat(dir, aside, 0);
        if (error_number != EINVAL && error_number != ENOSYS && error_number != EOPNOTSUPP) {
            return error_number == ENOENT ? EAGAIN : error_number;
        }
        // Nothing can be swapped here (NFS, FUSE): the lock is moved aside
        // and looked at. The dead one is removed, and the name is then won
        // by an exclusive create as ever; a fresh lock moved by mistake is
        // linked back at once, which never replaces one taken meanwhile.
        if (::renameat(dir, lock_name.c_str(), dir, aside) != 0) return errno == ENOENT ? EAGAIN : errno;
        if ((ReadLock(dir, aside, got) != 0 || got != stale) &&
            ::linkat(dir, aside, dir, lock_name.c_str(), 0) != 0 && errno != EEXIST) {
            ::renameat(dir, aside, dir, lock_name.c_str());  // no hard links either
        }
        ::unlinkat(dir, aside, 0);
        return EAGAIN;
    }
    if (ReadLock(dir, aside, got) == 0 && got == stale) {
        w.lock.Hold(dir, lock_name);
        ::unlinkat(dir, aside, 0);
        return 0;
    }
    // Someone else took it over first: theirs goes back, ours goes.
    if (::renameat2(dir, aside, dir, lock_name.c_str(), RENAME_EXCHANGE) != 0 ||
        ReadLock(dir, aside, got) != 0 || got == record) {
        ::unlinkat(dir, aside, 0);
    }
    return EAGAIN;
}

}  // namespace

std::string LockNameFor(std::string_view file_name) {
    return std::string(".").append(file_name).append(".stayput.lock");
}

void TakeLockFile(Write& w) {
    w.temp_name = TempName(w.target.name);
    const Self& me = Me();
    const std::string record = me.record_head + " " + w.temp_name + " " + me.host;
    const std::string lock_name = LockNameFor(w.target.name);
    nanoseconds pause = kFirstPause;
    std::optional<std::string> seen;
    std::string text;
    for (;;) {
        if (::symlinkat(record.c_str(), w.Dir(), lock_name.c_str()) == 0) {
            w.lock.Hold(w.Dir(), lock_name);
            return;
        }
        int error_number = errno;
        // No new names here, or no symbolic links (FAT): the record lock.
        if (error_number == EACCES || error_number == EPERM || error_number == EROFS ||
            error_number == EOPNOTSUPP || error_number == ENOSYS) {
            return;
        }
        if (error_number != EEXIST) Fail("create the lock of", w.path, error_number);
        if (Clock::now() >= w.give_up_at) Fail("lock", w.path, EAGAIN);
        error_number = ReadLock(w.Dir(), lock_name.c_str(), text);
        if (error_number == ENOENT) continue;  // let go meanwhile
        if (error_number != 0 && error_number != EINVAL) Fail("read the lock of", w.path, error_number);
        if (error_number == EINVAL) text.clear();       // not a lock file: nobody to judge
        if (seen && text != *seen) w.budget->Refill();  // the last holder let go: no stall
        seen = text;
        Holder holder = Judge(text);
        if (holder == Holder::kDead) {
            error_number = TakeOver(w, lock_name, text, record);
            if (error_number == 0) return;
            if (error_number == EAGAIN) continue;
            holder = Holder::kStalled;  // not ours to take over (a sticky folder): as a stopped one
        }
        const bool stalled = holder != Holder::kWorking;
        if (stalled && w.budget->Left() <= nanoseconds::zero()) Fail("lock", w.path, EAGAIN);
        const Clock::time_point before = Clock::now();
        Nap(pause, stalled ? w.budget->Left() : nanoseconds(kLongestPause));
        if (stalled) w.budget->Spend(Clock::now() - before);
    }
}

}  // namespace store::internal
