// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The record locks of the protocol on their own (README.md, "Concurrency"):
// two open file descriptions of one file in one process stand for two
// processes, since the store's record locks belong to the open file
// description.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "StoreInternal.h"
#include "StoreTestKit.h"

namespace storetest {
namespace {

using std::chrono::milliseconds;
using store::WaitBudget;
using store::internal::Clock;
using store::internal::Fd;
using store::internal::LockWait;
using store::internal::LockWhole;
using store::internal::Range;
using store::internal::TryLock;
using store::internal::Wait;
using store::internal::WaitForLock;

// The budget for most waits below; sleeps, deadlines and limits are multiples of it, so changing
// it scales them together.
constexpr milliseconds kBound{100};

// A folder and an 8-byte file for one test. `dir` must stay declared before `path`, whose
// initializer uses it: members are initialized in the order of their declaration.
struct File {
    TempDir dir;
    std::string path = dir / "Ini.ini";
    File() { WriteBytes(path, "[P]\nX=1\n", 0644); }
    // Each call opens the file anew: descriptors copied with dup would share one description, and
    // their locks would never conflict. Open for reading and writing, as a read lock needs the one
    // and a write lock the other.
    [[nodiscard]] Fd Open() const { return Fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)); }
    // The folder, as a writer holds it to watch the name.
    [[nodiscard]] Fd OpenFolder() const {
        return Fd(::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
};

// A failed fstat marks the test as failed but still returns the zeroed struct: ASSERT_EQ cannot be
// used in a function that returns a value.
struct stat StatOf(const Fd& fd) {
    struct stat st {};
    EXPECT_EQ(::fstat(fd.Get(), &st), 0);
    return st;
}

// A writer's wait on `fd`, watching the name in `dir` as WritePath does.
LockWait WritersWait(const Fd& fd, const Fd& dir) {
    // `st` is taken here, so a wait starts from the file as it is when this is called; build it
    // right before WaitForLock.
    return {.fd = fd.Get(),
            .type = F_WRLCK,
            .range = Range::kWriters,
            .st = StatOf(fd),
            .dir_fd = dir.Get(),
            .name = "Ini.ini"};
}

// A reader's wait on `fd`, watching the open file as ReadPath does.
LockWait ReadersWait(const Fd& fd) {
    // The folder and the name keep their defaults: this wait has only the descriptor to go by.
    return {.fd = fd.Get(), .type = F_RDLCK, .range = Range::kContent, .st = StatOf(fd)};
}

// Appends a byte to the file every 10 ms until `stop`, as a holder at work
// changes it, then lets go of `held`.
std::thread WorkThenLetGo(const std::string& path, Fd& held, std::atomic<bool>& stop) {
    // The thread holds references: `path`, `held` and `stop` must outlive it, and the caller
    // leaves `held` alone until it has joined the thread.
    return std::thread([&path, &held, &stop] {
        while (!stop.load()) {
            // Record locks are advisory, so this write gets through although `held` has the file
            // locked. The file grows from 8 bytes to 9, 10 and so on.
            WriteBytes(path, ReadBytes(path).value_or("") + ";", 0644);
            std::this_thread::sleep_for(milliseconds(10));
        }
        held.Reset();
    });
}

// The cast drops the fraction: 99.9 ms counts as 99, so a lower limit checked against it needs a
// little slack.
milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// ---------------------------------------------------------------- the ranges

TEST(LockRanges, TheWritersLockIsOneWritersAtATime) {
    const File file;
    Fd a = file.Open();
    const Fd b = file.Open();
    EXPECT_EQ(TryLock(a.Get(), F_WRLCK, Range::kWriters), 0);
    EXPECT_EQ(TryLock(b.Get(), F_WRLCK, Range::kWriters), EAGAIN);
    a.Reset();  // a lock goes with its descriptor
    EXPECT_EQ(TryLock(b.Get(), F_WRLCK, Range::kWriters), 0);
}

TEST(LockRanges, ReadersShareTheContentAndLeaveTheWritersLockFree) {
    const File file;
    const Fd a = file.Open();
    const Fd b = file.Open();
    const Fd writer = file.Open();
    EXPECT_EQ(TryLock(a.Get(), F_RDLCK, Range::kContent), 0);
    EXPECT_EQ(TryLock(b.Get(), F_RDLCK, Range::kContent), 0);
    // Granted beside two read locks on the content: the two ranges do not overlap, so a reader
    // does not keep a writer from its turn.
    EXPECT_EQ(TryLock(writer.Get(), F_WRLCK, Range::kWriters), 0);
    EXPECT_EQ(TryLock(writer.Get(), F_WRLCK, Range::kContent), EAGAIN)
        << "an edit in place waits for readers";
}

TEST(LockRanges, AnEditInPlaceHoldsOffReaders) {
    const File file;
    const Fd writer = file.Open();
    const Fd reader = file.Open();
    ASSERT_EQ(TryLock(writer.Get(), F_WRLCK, Range::kWriters), 0);
    // Locks of one description do not conflict with each other, so the writer can hold both
    // ranges; the reader below meets the one on the content.
    ASSERT_EQ(TryLock(writer.Get(), F_WRLCK, Range::kContent), 0);
    EXPECT_EQ(TryLock(reader.Get(), F_RDLCK, Range::kContent), EAGAIN);
}

TEST(LockRanges, ANewFileLockedWholeHoldsOffReadersAndWriters) {
    const File file;
    const Fd fresh = file.Open();
    const Fd other = file.Open();
    // One call covers both ranges, which the two refusals below show one by one.
    ASSERT_EQ(LockWhole(fresh.Get()), 0);
    EXPECT_EQ(TryLock(other.Get(), F_RDLCK, Range::kContent), EAGAIN);
    EXPECT_EQ(TryLock(other.Get(), F_WRLCK, Range::kWriters), EAGAIN);
}

TEST(LockRanges, AReadLockOverTheWholeFileHoldsOffWriters) {
    const File file;
    const Fd reader(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
    // Zeroed, l_start and l_len mean from the first byte to the end, however far the file grows,
    // so both ranges are covered. The F_OFD_ commands also require l_pid to be 0.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(reader.Get(), F_OFD_SETLK, &lock), 0);
    const Fd writer = file.Open();
    EXPECT_EQ(TryLock(writer.Get(), F_WRLCK, Range::kWriters), EAGAIN);
    EXPECT_EQ(TryLock(writer.Get(), F_RDLCK, Range::kContent), 0);
    EXPECT_EQ(TryLock(writer.Get(), F_RDLCK, Range::kWriters), 0) << "a lock file's holder is not held off";
}

// The lock file's holder reads-locks the writers' byte: a writer without a
// lock file (which edits in place) waits for it, and it for that one.
TEST(LockRanges, TheLockFileHoldersLockAndAnInPlaceWritersExcludeEachOther) {
    const File file;
    Fd holder = file.Open();
    const Fd in_place = file.Open();
    ASSERT_EQ(TryLock(holder.Get(), F_RDLCK, Range::kWriters), 0);
    EXPECT_EQ(TryLock(in_place.Get(), F_WRLCK, Range::kWriters), EAGAIN);
    holder.Reset();
    // From here the other way round: the write lock stands, and a newcomer's read lock on the same
    // range is refused.
    ASSERT_EQ(TryLock(in_place.Get(), F_WRLCK, Range::kWriters), 0);
    const Fd next = file.Open();
    EXPECT_EQ(TryLock(next.Get(), F_RDLCK, Range::kWriters), EAGAIN);
}

// ---------------------------------------------------------------- the wait

TEST(LockWaits, AFreeLockIsTakenAtOnceEvenWithASpentBudget) {
    const File file;
    const Fd dir = file.OpenFolder();
    const Fd writer = file.Open();
    // Nothing to spend: the lock can only be had if it is tried before the budget is looked at.
    WaitBudget budget(milliseconds(0));
    EXPECT_EQ(WaitForLock(WritersWait(writer, dir), budget, Clock::now() + std::chrono::seconds(30)),
              Wait::kTaken);
}

TEST(LockWaits, AHolderWithoutProgressIsWaitedForOneBound) {
    const File file;
    const Fd dir = file.OpenFolder();
    const Fd holder = file.Open();
    const Fd writer = file.Open();
    // This holder never touches the file, so the wait sees no progress and the budget runs down.
    // The deadline, 30 s away, plays no part.
    ASSERT_EQ(TryLock(holder.Get(), F_WRLCK, Range::kWriters), 0);
    WaitBudget budget(kBound);
    const auto start = Clock::now();
    EXPECT_EQ(WaitForLock(WritersWait(writer, dir), budget, Clock::now() + std::chrono::seconds(30)),
              Wait::kGaveUp);
    EXPECT_GE(Since(start), kBound - milliseconds(5));
    EXPECT_LT(Since(start), kBound * 5);
    EXPECT_EQ(budget.Left().count(), 0);
    // Spent: the next wait of the same budget tries once.
    const auto again = Clock::now();
    EXPECT_EQ(WaitForLock(WritersWait(writer, dir), budget, Clock::now() + std::chrono::seconds(30)),
              Wait::kGaveUp);
    EXPECT_LT(Since(again), milliseconds(20));
}

TEST(LockWaits, AHolderAtWorkIsWaitedForAsLongAsItWorks) {
    const File file;
    const Fd dir = file.OpenFolder();
    Fd holder = file.Open();
    const Fd writer = file.Open();
    ASSERT_EQ(TryLock(holder.Get(), F_WRLCK, Range::kWriters), 0);
    std::atomic<bool> stop{false};
    std::thread work = WorkThenLetGo(file.path, holder, stop);
    std::thread stopper([&] {
        // Four budgets long: a wait that did not count the holder's writes as progress would give
        // up after about 100 of these 400 ms.
        std::this_thread::sleep_for(kBound * 4);
        stop.store(true);
    });
    WaitBudget budget(kBound);
    const auto start = Clock::now();
    const Wait got = WaitForLock(WritersWait(writer, dir), budget, Clock::now() + std::chrono::seconds(30));
    const milliseconds took = Since(start);
    // The stopper comes first, as the worker loops until `stop` is set. Both are joined before the
    // checks: destroying a thread not yet joined would end the whole program.
    stopper.join();
    work.join();
    EXPECT_EQ(got, Wait::kTaken);
    // The 400 ms began before `start` was read, so the measured wait may be shorter; 300 ms still
    // shows that it outlasted the budget.
    EXPECT_GE(took, kBound * 3);
    EXPECT_EQ(budget.Left(), budget.Total()) << "the holder let go: the wait was no stall";
}

// A read's wait refills on progress as a writer's does,
// so one budget for many reads beside an edit in place in a loop is never
// spent by a holder at work.
TEST(LockWaits, AReadersWaitRefillsOnProgressToo) {
    const File file;
    // Declared outside the loop on purpose: three rounds of about 200 ms each draw on the same 100
    // ms.
    WaitBudget budget(kBound);
    for (int round = 0; round < 3; ++round) {
        // Opened anew in each round, since WorkThenLetGo closes the holder's descriptor at the end
        // of the last one.
        Fd holder = file.Open();
        const Fd reader = file.Open();
        ASSERT_EQ(TryLock(holder.Get(), F_WRLCK, Range::kContent), 0);
        std::atomic<bool> stop{false};
        std::thread work = WorkThenLetGo(file.path, holder, stop);
        std::thread stopper([&] {
            std::this_thread::sleep_for(kBound * 2);
            stop.store(true);
        });
        const Wait got = WaitForLock(ReadersWait(reader), budget, Clock::now() + std::chrono::seconds(30));
        stopper.join();
        work.join();
        EXPECT_EQ(got, Wait::kTaken) << "round " << round;
        EXPECT_EQ(budget.Left(), budget.Total()) << "round " << round;
    }
}

TEST(LockWaits, AReaderOfAStoppedEditReadsAfterOneBound) {
    const File file;
    const Fd holder = file.Open();
    const Fd reader = file.Open();
    ASSERT_EQ(TryLock(holder.Get(), F_WRLCK, Range::kContent), 0);
    WaitBudget budget(kBound);
    const auto start = Clock::now();
    // The holder keeps its lock and writes nothing, so the wait ends with kGaveUp; what a read
    // does after that is not tested here.
    EXPECT_EQ(WaitForLock(ReadersWait(reader), budget, Clock::now() + std::chrono::seconds(30)),
              Wait::kGaveUp);
    EXPECT_LT(Since(start), kBound * 5);
}

TEST(LockWaits, ANameThatComesToHoldAnotherFileEndsTheWait) {
    const File file;
    const Fd dir = file.OpenFolder();
    const Fd holder = file.Open();
    const Fd writer = file.Open();
    ASSERT_EQ(TryLock(holder.Get(), F_WRLCK, Range::kWriters), 0);
    std::thread replacer([&] {
        std::this_thread::sleep_for(kBound / 2);
        // Written under another name and then renamed, so that `path` comes to name a different
        // file in one step. The holder's lock stays on the old file, so kTaken is out of reach.
        WriteBytes(file.dir / "next", "[P]\nX=2\n", 0644);
        ::rename((file.dir / "next").c_str(), file.path.c_str());
    });
    // 1000 ms against a rename after about 50: the wait ends because of the new file, not because
    // the budget is spent.
    WaitBudget budget(kBound * 10);
    const Wait got = WaitForLock(WritersWait(writer, dir), budget, Clock::now() + std::chrono::seconds(30));
    replacer.join();
    EXPECT_EQ(got, Wait::kReplaced);
    EXPECT_EQ(budget.Left(), budget.Total());
}

TEST(LockWaits, TheLongestWaitEndsAWaitHoweverMuchProgress) {
    const File file;
    const Fd dir = file.OpenFolder();
    Fd holder = file.Open();
    const Fd writer = file.Open();
    ASSERT_EQ(TryLock(holder.Get(), F_WRLCK, Range::kWriters), 0);
    std::atomic<bool> stop{false};
    std::thread work = WorkThenLetGo(file.path, holder, stop);
    WaitBudget budget(kBound);
    const auto start = Clock::now();
    // The worker's bytes keep refilling the 100 ms budget, so only the deadline, 400 ms away, can
    // end this wait.
    const Wait got = WaitForLock(WritersWait(writer, dir), budget, Clock::now() + kBound * 4);
    const milliseconds took = Since(start);
    // Set only after the wait has returned: set earlier, the holder would let go and the wait
    // could end with kTaken.
    stop.store(true);
    work.join();
    EXPECT_EQ(got, Wait::kGaveUp);
    EXPECT_GE(took, kBound * 4 - milliseconds(5));
    EXPECT_LT(took, kBound * 8);
}

}  // namespace
}  // namespace storetest
