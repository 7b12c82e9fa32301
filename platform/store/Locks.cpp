// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The locks: taking them, and waiting for them out of a WaitBudget. What
// each lock is for, and who waits how long, is said in README.md,
// "Concurrency".
#include "StoreInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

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
    const nanoseconds nap = std::max(nanoseconds(1000), std::min(pause, at_most));
    const timespec ts{static_cast<time_t>(nap.count() / 1000000000),
                      static_cast<long>(nap.count() % 1000000000)};
    ::nanosleep(&ts, nullptr);
    pause = std::min(pause * 2, nanoseconds(kLongestPause));
}

}  // namespace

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
    int error_number = TryLock(wait.fd, wait.type, wait.range);
    if (error_number == 0) return Wait::kTaken;
    if (error_number != EAGAIN) return Wait::kNoLocks;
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
            return error_number == 0 ? Wait::kTaken : Wait::kNoLocks;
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

}  // namespace store::internal
