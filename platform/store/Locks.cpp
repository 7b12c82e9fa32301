// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The locks: taking them, and waiting for them out of a WaitBudget (README.md, "Concurrency").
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
    switch (range) {
        case Range::kContent:
            lock.l_start = 0;
            lock.l_len = kLockBase;
            break;
        case Range::kWriters:
            lock.l_start = kLockBase;
            lock.l_len = 1;
            break;
        case Range::kCommit:
            lock.l_start = kLockBase + 1;
            lock.l_len = 1;
            break;
        case Range::kStragglers:
            lock.l_start = kLockBase + 2;
            lock.l_len = 1;
            break;
    }
    return lock;
}

// Tries once to take the lock of `type` (F_RDLCK, F_WRLCK, F_UNLCK) on
// `range`. 0 when taken, EAGAIN when another holds a conflicting one, else
// the errno (the file system has no such locks).
int TryLock(int fd, short type, Range range) noexcept {
    struct flock lock = LockOn(type, range);
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
        if (errno == EINTR) continue;
        return errno == EACCES ? EAGAIN : errno;
    }
}

// True when `range` is free, or held as the store's writers hold it: a
// write lock on that range alone. A reader's lock there, or one over the
// whole file, is someone else's.
bool FreeOrHeldByWriter(int fd, Range range) noexcept {
    struct flock lock = LockOn(F_WRLCK, range);
    const struct flock ours = lock;
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;  // no such locks: the wait finds out
    return lock.l_type == F_UNLCK ||
           (lock.l_type == F_WRLCK && lock.l_start == ours.l_start && lock.l_len == ours.l_len);
}

}  // namespace

int LockWhole(int fd) noexcept {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

namespace {

// Sleeps one polling step, growing the step up to kLongestPause.
void Nap(nanoseconds& pause, nanoseconds at_most) noexcept {
    const nanoseconds nap = std::max(nanoseconds(1000), std::min(pause, at_most));
    const timespec ts{static_cast<time_t>(nap.count() / 1000000000),
                      static_cast<long>(nap.count() % 1000000000)};
    ::nanosleep(&ts, nullptr);
    pause = std::min(pause * 2, nanoseconds(kLongestPause));
}

}  // namespace

Wait WaitForLock(Write& w, Range range, WaitBudget& budget, nanoseconds keep) {
    int error_number = TryLock(w.file.get(), F_WRLCK, range);
    if (error_number == 0) return Wait::kTaken;
    if (error_number != EAGAIN) return Wait::kNoLocks;
    nanoseconds pause = kFirstPause;
    struct stat seen = w.st;
    for (;;) {
        if (budget.Left() <= keep || Clock::now() >= w.give_up_at) return Wait::kGaveUp;
        const Clock::time_point before = Clock::now();
        Nap(pause, budget.Left() - keep);
        error_number = TryLock(w.file.get(), F_WRLCK, range);
        if (error_number == 0) return Wait::kTaken;
        if (error_number != EAGAIN) return Wait::kNoLocks;
        struct stat now {};
        if (::fstatat(w.dir(), w.name(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, w.st)) {
            budget.Refill();
            w.budget->Refill();
            return Wait::kReplaced;
        }
        if (!SameContent(now, seen)) {
            seen = now;
            budget.Refill();
            w.budget->Refill();
            pause = kFirstPause;
            continue;
        }
        budget.Spend(Clock::now() - before);
    }
}

Wait WaitForStragglersTurn(Write& w) {
    if (!FreeOrHeldByWriter(w.file.get(), Range::kStragglers)) return Wait::kGaveUp;
    WaitBudget turn(w.budget->Total() + w.budget->Total() / kCommitShare);
    return WaitForLock(w, Range::kStragglers, turn, nanoseconds::zero());
}

void WaitForReaders(const Write& w) noexcept {
    nanoseconds pause = kFirstPause;
    while (TryLock(w.file.get(), F_WRLCK, Range::kContent) == EAGAIN &&
           w.budget->Left() > nanoseconds::zero()) {
        const Clock::time_point before = Clock::now();
        Nap(pause, w.budget->Left());
        w.budget->Spend(Clock::now() - before);
    }
}

void LockForReading(int fd, WaitBudget& budget) noexcept {
    nanoseconds pause = kFirstPause;
    while (TryLock(fd, F_RDLCK, Range::kContent) == EAGAIN && budget.Left() > nanoseconds::zero()) {
        const Clock::time_point before = Clock::now();
        Nap(pause, budget.Left());
        budget.Spend(Clock::now() - before);
    }
}
}  // namespace store::internal
