// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Every system call of a write fails in turn, or the process is killed right
// before it: the file holds the old or the new bytes, never a mix, and no
// temporary file stays behind. Runs the real store code; FaultShim.cpp takes
// the place of the C library's file functions in this executable.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "FaultShim.h"
#include "Store.h"
#include "StoreInternal.h"
#include "StoreTestKit.h"

namespace storetest {
namespace {

using testsupport::PrintTo;
using Names = std::vector<std::string>;

struct Scenario {
    std::string name;
    std::optional<std::string> before;  // nullopt: no file yet
    std::string key;
    std::string value;
    int tmpfile_error = 0;  // simulate: folder refuses O_TMPFILE (EACCES) or lacks it (EOPNOTSUPP)
    bool through_symlink = false;
    int symlink_error = 0;  // simulate: no lock file (EPERM: no symbolic links, as on FAT)
};

// A folder laid out for a scenario: "Ini.ini", or a link "Ini.ini" to
// "real/target.ini".
struct Layout {
    TempDir dir;
    std::string path;    // what the store is given
    std::string target;  // the regular file
    std::string target_dir;
    Names others;  // the names in target_dir other than the target's

    // What target_dir must hold: the others, and the target when it exists.
    [[nodiscard]] Names Expected() const {
        Names names = others;
        if (::access(target.c_str(), F_OK) == 0) names.push_back(target.substr(target_dir.size() + 1));
        std::sort(names.begin(), names.end());
        return names;
    }
};

void Prepare(const Scenario& s, Layout& layout) {
    if (s.through_symlink) {
        ASSERT_EQ(::mkdir((layout.dir / "real").c_str(), 0755), 0);
        ASSERT_EQ(::symlink("real/target.ini", (layout.dir / "Ini.ini").c_str()), 0);
        layout.target_dir = layout.dir / "real";
        layout.target = layout.dir / "real/target.ini";
    } else {
        layout.target_dir = layout.dir.Path();
        layout.target = layout.dir / "Ini.ini";
    }
    layout.path = layout.dir / "Ini.ini";
    if (s.before) WriteBytes(layout.target, *s.before, 0640);
    for (const std::string& name : ListDir(layout.target_dir)) {
        if (layout.target_dir + "/" + name != layout.target) layout.others.push_back(name);
    }
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string NewContent(const Scenario& s) {
    const std::string old = s.before.value_or("");
    return store::ApplySplice(old, store::PlanWrite(old, "Position", s.key, s.value));
}

std::vector<Scenario> Scenarios() {
    const std::string file = "; settings\n[Position]\nX=12345\nY=7\n\n[Other]\nkeep=1\n";
    return {
        {"ExistingFileLonger", file, "X", "123456789"},
        {"ExistingFileShorter", file, "X", "1"},
        {"ExistingFileNewKey", file, "Z", "-4"},
        {"NewFile", std::nullopt, "X", "10"},
        {"ThroughSymlink", file, "Y", "8", 0, true},
        {"NewFileThroughSymlink", std::nullopt, "Y", "8", 0, true},
        {"NamedTemporaryFile", file, "X", "99", EOPNOTSUPP},
        {"NamedTemporaryNewFile", std::nullopt, "X", "99", EOPNOTSUPP},
        {"InPlaceSameLength", file, "X", "54321", EACCES},
        {"InPlaceLonger", file, "X", "123456789", EACCES},
        {"InPlaceShorter", file, "X", "1", EACCES},
        {"RecordLockOnly", file, "X", "77", 0, false, EPERM},
        {"RecordLockOnlyNamedTemporaryFile", file, "X", "77", EOPNOTSUPP, false, EPERM},
    };
}

class Faults : public testing::TestWithParam<Scenario> {};

TEST_P(Faults, EachCallFailingInTurnLeavesOldOrNew) {
    const Scenario& s = GetParam();
    const std::string expected_new = NewContent(s);
    for (const int error : {ENOSPC, EIO, EROFS, EACCES, EDQUOT, EINTR}) {
        long calls_without_fault = -1;
        for (long n = 1; n < 200 && calls_without_fault < 0; ++n) {
            SCOPED_TRACE(std::string(std::strerror(error)) + " at call " + std::to_string(n));
            Layout layout;
            ASSERT_NO_FATAL_FAILURE(Prepare(s, layout));
            bool threw = false;
            fault::Arm({.fail_at = n,
                        .error = error,
                        .kill_at = 0,
                        .tmpfile_error = s.tmpfile_error,
                        .symlink_error = s.symlink_error,
                        .stop_before = {},
                        .stop_after = {},
                        .observe = {}});
            try {
                store::WriteString(layout.path, "Position", s.key, s.value);
            } catch (const store::WriteError&) {
                threw = true;
            } catch (...) {
                threw = true;
                ADD_FAILURE() << "not a WriteError";
            }
            const fault::Report report = fault::Disarm();
            if (!report.fired) calls_without_fault = report.calls;

            const std::optional<std::string> now = ReadBytes(layout.target);
            const bool is_old = now == s.before;
            const bool is_new = now == expected_new;
            EXPECT_TRUE(is_old || is_new)
                << "torn after a failing " << report.failed_call << ": " << now.value_or("<none>");
            if (!threw) {
                EXPECT_TRUE(is_new) << "no error reported, yet the old content after a failing "
                                    << report.failed_call;
            } else if (is_new && !is_old) {
                // Only the folder's fsync comes after the rename.
                EXPECT_EQ(report.failed_call, "fsync") << "error reported, yet the new content";
            }
            // A lock call that fails (not for want of locks) refuses the
            // write; EINTR is tried again, EACCES is someone else's lock.
            if (report.failed_call == "fcntl" && error != EINTR && error != EACCES) {
                EXPECT_TRUE(threw) << "written without its lock";
            }
            EXPECT_EQ(ListDir(layout.target_dir), layout.Expected())
                << "stray file after a failing " << report.failed_call;
            if (now) {
                EXPECT_EQ(ModeOf(layout.target), s.before ? 0640u : NewFileMode());
            }
        }
        EXPECT_GT(calls_without_fault, 5) << "the shim did not see the store's calls";
    }
}

TEST_P(Faults, KilledBeforeEachCallLeavesOldOrNewAndNoStrayFile) {
    const Scenario& s = GetParam();
    if (s.name == "InPlaceShorter") {
        GTEST_SKIP() << "a shorter value written in place needs a truncate after the write: "
                        "a kill between them is not survivable (documented best effort)";
    }
    const std::string expected_new = NewContent(s);
    bool completed = false;
    for (long n = 1; n < 200 && !completed; ++n) {
        SCOPED_TRACE("killed before call " + std::to_string(n));
        Layout layout;
        ASSERT_NO_FATAL_FAILURE(Prepare(s, layout));
        const ChildResult child = RunInChild(
            [&](std::string&) {
                fault::Arm({.fail_at = 0,
                            .error = 0,
                            .kill_at = n,
                            .tmpfile_error = s.tmpfile_error,
                            .symlink_error = s.symlink_error,
                            .stop_before = {},
                            .stop_after = {},
                            .observe = {}});
                store::WriteString(layout.path, "Position", s.key, s.value);
                fault::Disarm();
                return 0;
            },
            false);
        if (child.exited) {
            EXPECT_EQ(child.code, 0);
            completed = true;
        } else {
            EXPECT_EQ(child.code, SIGKILL);
        }
        const std::optional<std::string> now = ReadBytes(layout.target);
        EXPECT_TRUE(now == s.before || now == expected_new) << "torn: " << now.value_or("<none>");
        if (completed) {
            EXPECT_EQ(now, expected_new);
        }

        // Only the name of the instant between link and rename may remain,
        // and the next write removes it.
        Names stray;
        const Names expected = layout.Expected();
        for (const std::string& name : ListDir(layout.target_dir)) {
            if (!std::binary_search(expected.begin(), expected.end(), name)) stray.push_back(name);
        }
        // Beside it, the killed writer's lock file, which the next write
        // takes over.
        const std::string target_name = layout.target.substr(layout.target_dir.size() + 1);
        std::erase(stray, store::internal::LockNameFor(target_name));
        EXPECT_LE(stray.size(), 1u);
        for (const std::string& name : stray) {
            EXPECT_TRUE(name.starts_with(store::TempPrefixFor(target_name))) << name;
        }
        // The next write, on the same file system.
        fault::Plan same;
        same.tmpfile_error = s.tmpfile_error;
        same.symlink_error = s.symlink_error;
        fault::Arm(same);
        store::WriteString(layout.path, "Position", "After", "1");
        fault::Disarm();
        EXPECT_EQ(store::ReadString(layout.path, "Position", "After"), "1");
        EXPECT_EQ(store::ReadString(layout.path, "Position", s.key),
                  now == expected_new ? s.value : store::FindValue(s.before.value_or(""), "Position", s.key));
        EXPECT_EQ(ListDir(layout.target_dir), layout.Expected()) << "stray file after the next write";
    }
    EXPECT_TRUE(completed);
}

INSTANTIATE_TEST_SUITE_P(Store, Faults, testing::ValuesIn(Scenarios()), RowName<Scenario>);

// The shim sees the steps of a write in the documented order.
TEST(FaultShim, SeesTheStepsOfAWrite) {
    const TempDir dir;
    WriteBytes(dir / "Ini.ini", "[P]\nX=1\n");
    fault::Arm({});
    store::WriteString(dir / "Ini.ini", "P", "X", "2");
    const fault::Report report = fault::Disarm();
    std::string log;
    for (const std::string& call : report.log) log += call + " ";
    const std::vector<std::string> steps = {"openat2", "symlinkat",         "openat",  "fstat",    "fcntl",
                                            "read",    "openat(O_TMPFILE)", "fchmod",  "writev",   "fsync",
                                            "linkat",  "renameat2",         "fstatat", "unlinkat", "fsync",
                                            "unlinkat"};
    auto at = report.log.begin();
    for (const std::string& step : steps) {
        at = std::find(at, report.log.end(), step);
        ASSERT_NE(at, report.log.end()) << "missing " << step << " in order; calls: " << log;
        ++at;
    }
    RecordProperty("calls", log);
}

// Reads under failing calls give the value or "", never anything else.
TEST(FaultShim, ReadsGiveValueOrEmpty) {
    const TempDir dir;
    std::string text = "[Position]\nX=5\n";
    for (int i = 0; i < 20000; ++i) text += "k" + std::to_string(i) + "=v\n";
    text += "[Checked]\nBoolean=1\n";
    WriteBytes(dir / "Ini.ini", text);
    for (const int error : {EIO, EINTR, ENOMEM}) {
        bool done = false;
        for (long n = 1; n < 100 && !done; ++n) {
            fault::Arm({.fail_at = n,
                        .error = error,
                        .kill_at = 0,
                        .tmpfile_error = 0,
                        .stop_before = {},
                        .stop_after = {},
                        .observe = {}});
            const std::string x = store::ReadString(dir / "Ini.ini", "Position", "X");
            const std::string b = store::ReadString(dir / "Ini.ini", "Checked", "Boolean");
            done = !fault::Disarm().fired;
            EXPECT_TRUE(x == "5" || x.empty()) << x;
            EXPECT_TRUE(b == "1" || b.empty()) << b;
            if (done) {
                EXPECT_EQ(x, "5");
                EXPECT_EQ(b, "1");
            }
        }
        EXPECT_TRUE(done);
    }
}

// ---------------------------------------------------------------- a writer held up

struct StallRow {
    std::string name;
    std::string stop_before;   // the writer stops right before the first call of this name,
    std::string stop_after;    // or right after it, holding the writers' lock
    bool second_name = false;  // the file has two names: every save edits it in place
};

// Whether process `pid` is stopped (state T in /proc/<pid>/stat).
bool IsStopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

// Three users save in a loop into one file in a folder open to all (1777).
// Root's writer is stopped for 5 s at one step of a save that shortens a
// value, while it holds the writers' lock: right before it writes its copy,
// right after its copy took the name (before its checks), or, in place,
// between its write and its truncate. No writer edits or replaces the file
// without that lock: the others' saves meanwhile are refused, each after
// one bound, and touch nothing; when the stopped one goes on, its save and
// all the later ones succeed. Every save reported done is kept, and no
// refused one shows. A read during the stall waits one bound too, then
// reads what is there.
class StalledWriter : public testing::TestWithParam<StallRow> {};

TEST_P(StalledWriter, OthersAreRefusedAndNoSaveIsLost) {
    const StallRow& row = GetParam();
    const ScopedUser third;
    if (!third.Made()) GTEST_SKIP() << third.WhyNot();
    const TempDir dir;
    const std::string folder = dir / "shared";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    const std::string path = folder + "/Ini.ini";
    WriteBytes(path, "; shared by three users\n[Shared]\npad=" + std::string(64, 'p') + "\n", 0666);
    if (row.second_name) {
        ASSERT_EQ(::link(path.c_str(), (folder + "/other.ini").c_str()), 0);
    }
    // The others wait at their save kStopAt until the test, having seen the
    // stopped writer, makes this file: so they still have saves to make
    // during the stall, however the three were scheduled until then.
    const std::string go = dir / "go";

    constexpr int kSaves = 12;
    constexpr int kStopAt = 3;
    struct Writer {
        std::string who;
        std::optional<testsupport::User> user;
        bool stalls;
    };
    const std::vector<Writer> writers = {{"root", std::nullopt, true},
                                         {"nobody", testsupport::kNobody, false},
                                         {"third", third.User(), false}};
    std::vector<testsupport::Child> children;
    for (const Writer& writer : writers) {
        testsupport::ChildOptions options = ForkOptions(false);
        options.user = writer.user;
        children.push_back(testsupport::Child::Fork(
            [&](std::string& out) {
                ::umask(0);
                for (int i = 0; i < kSaves; ++i) {
                    if (!writer.stalls && i == kStopAt &&
                        !testsupport::WaitUntil(testsupport::Deadline(std::chrono::seconds(60)),
                                                [&] { return ::access(go.c_str(), F_OK) == 0; })) {
                        out = writer.who + " was never let go on";
                        return 2;
                    }
                    const bool stall = writer.stalls && i == kStopAt;
                    if (stall) {
                        fault::Arm({.fail_at = 0,
                                    .error = 0,
                                    .kill_at = 0,
                                    .tmpfile_error = 0,
                                    .stop_before = row.stop_before,
                                    .stop_after = row.stop_after,
                                    .observe = {}});
                    }
                    const std::string key = stall ? "pad" : writer.who + std::to_string(i);
                    const auto start = std::chrono::steady_clock::now();
                    try {
                        store::WriteString(path, "Shared", key, stall ? "x" : std::to_string(i));
                    } catch (const store::WriteError& e) {
                        const auto took = std::chrono::steady_clock::now() - start;
                        out += "refused " + key + " after " +
                               std::to_string(
                                   std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
                               " ms: " + e.what() + "\n";
                        if (writer.stalls) return 1;
                    }
                    if (stall) fault::Disarm();
                }
                return 0;
            },
            options));
    }
    testsupport::Child& staller = children[0];
    ASSERT_TRUE(testsupport::WaitUntil(testsupport::Deadline(std::chrono::seconds(30)),
                                       [&] { return IsStopped(staller.Pid()); }))
        << "the writer never stopped at " << row.stop_before << row.stop_after;
    const std::string before = ReadBytes(path).value_or("");
    WriteBytes(go, "", 0644);
    // The stall itself: 5 s in which the stopped writer holds the lock. A
    // read meanwhile waits one bound, then reads what is there.
    const auto read_start = std::chrono::steady_clock::now();
    const std::string pad = store::ReadString(path, "Shared", "pad");
    const auto read_took = std::chrono::steady_clock::now() - read_start;
    testsupport::WaitUntil(testsupport::Deadline(std::chrono::seconds(4)), [] { return false; });
    const std::string during = ReadBytes(path).value_or("");
    staller.Kill(SIGCONT);
    std::string refusals;
    for (testsupport::Child& child : children) {
        const ChildResult result = FinishChild(child);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.code, 0) << result.output;
        refusals += result.output;
    }
    EXPECT_EQ(during, before) << "someone wrote while the stopped writer held the file";
    EXPECT_LT(read_took, store::WaitBudget::kDefault * 3 / 2);
    // Before its copy is written, the file is the old one; after its swap,
    // its own; in place, the half-done edit, whose value is whole.
    EXPECT_EQ(pad, row.stop_before == "writev" ? std::string(64, 'p') : "x");

    // Every save reported done is in the file, and no refused one.
    const std::string text = ReadBytes(path).value_or("");
    int refused = 0;
    for (const Writer& writer : writers) {
        for (int i = 0; i < kSaves; ++i) {
            if (writer.stalls && i == kStopAt) continue;
            const std::string key = writer.who + std::to_string(i);
            const bool was_refused = refusals.find("refused " + key + " ") != std::string::npos;
            refused += was_refused ? 1 : 0;
            EXPECT_EQ(store::FindValue(text, "Shared", key), was_refused ? "" : std::to_string(i)) << key;
        }
    }
    EXPECT_EQ(store::FindValue(text, "Shared", "pad"), "x");
    EXPECT_GT(refused, 0) << "nobody tried to save during the stall";
    // Each refusal came after one bound, not more.
    for (std::size_t at = refusals.find(" after "); at != std::string::npos;
         at = refusals.find(" after ", at + 1)) {
        EXPECT_LT(std::stol(refusals.substr(at + 7)), 3000) << refusals;
    }
    RecordProperty("refusals", refusals);
    EXPECT_EQ(ListDir(folder), row.second_name ? (Names{"Ini.ini", "other.ini"}) : Names{"Ini.ini"});
}

INSTANTIATE_TEST_SUITE_P(Store, StalledWriter,
                         testing::Values(StallRow{"WhileItWritesItsCopy", "writev", "", false},
                                         StallRow{"RightAfterItsSwap", "", "renameat2", false},
                                         StallRow{"InPlaceBetweenWriteAndTruncate", "ftruncate", "", true}),
                         RowName<StallRow>);

// ---------------------------------------------------------------- the lock file's holder

enum class Fate {
    kSlowDisk,  // its fsync takes 3 s, as on a slow USB stick
    kStopped,   // SIGSTOP right before its fsync
    kKilled,    // SIGKILL there
};

struct HolderRow {
    std::string name;
    Fate fate = Fate::kSlowDisk;
    bool touches = false;    // meanwhile someone touches Ini.ini in a loop
    int exchange_error = 0;  // the next writer cannot swap (EINVAL), as on NFS
};

// The next writer judges the lock file's holder by its process, not by the
// file: it waits its turn behind one at work however slow its disk, is
// refused within about one bound behind a stopped one (touching the file
// is no progress), and takes over a dead one's lock at once, removing its
// names. The holder is another user; the folder is open to all (1777).
class LockHolder : public testing::TestWithParam<HolderRow> {};

TEST_P(LockHolder, TheNextSaveWaitsOnlyForOneAtWork) {
    const HolderRow& row = GetParam();
    const TempDir dir;
    const std::string folder = dir / "shared";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    const std::string path = folder + "/Ini.ini";
    WriteBytes(path, "[P]\nX=1\n", 0666);
    GiveToTestUser(path);  // the holder's own: it replaces the file
    const std::string lock = folder + "/" + store::internal::LockNameFor("Ini.ini");
    testsupport::Child holder = testsupport::Child::Fork(
        [&](std::string& out) {
            fault::Plan plan;
            (row.fate == Fate::kSlowDisk ? plan.slow_before : plan.stop_before) = "fsync";
            plan.slow_for = std::chrono::seconds(3);
            fault::Arm(plan);
            if (!SavedOrSaid(path, "P", "Holder", "1", out)) return 1;
            fault::Disarm();
            return 0;
        },
        ForkOptions(true));
    ASSERT_TRUE(testsupport::WaitUntil(testsupport::Deadline(std::chrono::seconds(30)), [&] {
        return row.fate == Fate::kSlowDisk
                   ? ::faccessat(AT_FDCWD, lock.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0
                   : IsStopped(holder.Pid());
    })) << "the holder never took the lock";
    std::optional<ChildResult> dead;
    if (row.fate == Fate::kKilled) {
        holder.Kill(SIGKILL);
        dead = FinishChild(holder);
    }
    std::atomic<bool> stop{false};
    std::thread toucher;
    if (row.touches) {
        toucher = std::thread([&] {
            while (!stop.load()) {
                ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
                const timespec pace{0, 1'000'000};
                ::nanosleep(&pace, nullptr);
            }
        });
    }
    std::string refusal;
    fault::Plan next;
    next.exchange_error = row.exchange_error;
    fault::Arm(next);
    const auto start = std::chrono::steady_clock::now();
    try {
        store::WriteString(path, "P", "Next", "2");
    } catch (const store::WriteError& e) {
        refusal = e.what();
        EXPECT_EQ(e.ErrorNumber(), EAGAIN);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    fault::Disarm();
    stop.store(true);
    if (toucher.joinable()) toucher.join();
    if (row.fate == Fate::kStopped) holder.Kill(SIGCONT);
    const ChildResult result = dead ? *dead : FinishChild(holder);
    const std::string text = ReadBytes(path).value_or("");
    const std::string ms =
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms";
    switch (row.fate) {
        case Fate::kSlowDisk:
            EXPECT_EQ(refusal, "") << "after " << ms;
            EXPECT_EQ(result.code, 0) << result.output;
            EXPECT_EQ(store::FindValue(text, "P", "Holder"), "1");
            EXPECT_EQ(store::FindValue(text, "P", "Next"), "2");
            break;
        case Fate::kStopped:
            EXPECT_NE(refusal, "") << "saved beside a stopped holder";
            EXPECT_LT(took, store::WaitBudget::kDefault * 3 / 2) << ms;
            EXPECT_EQ(result.code, 0) << result.output;
            EXPECT_EQ(store::FindValue(text, "P", "Holder"), "1");
            EXPECT_EQ(store::FindValue(text, "P", "Next"), "");
            break;
        case Fate::kKilled:
            EXPECT_EQ(refusal, "");
            EXPECT_LT(took, store::WaitBudget::kDefault) << ms;
            EXPECT_FALSE(result.exited);
            EXPECT_EQ(store::FindValue(text, "P", "Holder"), "");
            EXPECT_EQ(store::FindValue(text, "P", "Next"), "2");
            break;
    }
    EXPECT_EQ(ListDir(folder), Names{"Ini.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Store, LockHolder,
    testing::Values(HolderRow{"OnASlowDisk", Fate::kSlowDisk}, HolderRow{"Stopped", Fate::kStopped},
                    HolderRow{"StoppedWhileOthersTouchTheFile", Fate::kStopped, true},
                    HolderRow{"Killed", Fate::kKilled},
                    HolderRow{"KilledWhereNothingCanBeSwapped", Fate::kKilled, false, EINVAL}),
    RowName<HolderRow>);

// ---------------------------------------------------------------- the swap's check

// Saves X=2 into `path` in a child that stops right before the first call
// named `stop_before`, or right after the first named `stop_after`; runs
// `meanwhile` while it is stopped, then lets it go on. `tmpfile_error`
// EOPNOTSUPP takes O_TMPFILE away, `symlink_error` EPERM the lock file, as
// FAT and exFAT over FUSE do.
ChildResult SaveStoppedAt(const std::string& path, const std::string& stop_before,
                          const std::string& stop_after, const std::function<void()>& meanwhile,
                          int tmpfile_error = 0, int symlink_error = 0, int exchange_error = 0) {
    testsupport::Child child = testsupport::Child::Fork(
        [&](std::string& out) {
            fault::Arm({.fail_at = 0,
                        .error = 0,
                        .kill_at = 0,
                        .tmpfile_error = tmpfile_error,
                        .symlink_error = symlink_error,
                        .exchange_error = exchange_error,
                        .stop_before = stop_before,
                        .stop_after = stop_after,
                        .observe = {}});
            if (!SavedOrSaid(path, "P", "X", "2", out)) return 1;
            fault::Disarm();
            return 0;
        },
        ForkOptions(false));
    if (testsupport::WaitUntil(testsupport::Deadline(std::chrono::seconds(30)),
                               [&] { return IsStopped(child.Pid()); })) {
        meanwhile();
    } else {
        ADD_FAILURE() << "the writer never stopped at " << stop_before << stop_after;
    }
    child.Kill(SIGCONT);
    return FinishChild(child);
}

// A second name given to the file between a save's read and its swap (ln)
// sees the save too: the file the swap displaced has another name now, so
// it is swapped back and the save goes into it, in place.
TEST(Swap, HardLinkMadeDuringASaveIsKept) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    WriteBytes(path, "[P]\nX=1\n", 0644);
    const ChildResult result = SaveStoppedAt(
        path, "renameat2", "", [&] { ASSERT_EQ(::link(path.c_str(), (dir / "backup.ini").c_str()), 0); });
    EXPECT_EQ(result.code, 0) << result.output;
    EXPECT_FILE_EQ(ReadBytes(path), "[P]\nX=2\n");
    EXPECT_FILE_EQ(ReadBytes(dir / "backup.ini"), "[P]\nX=2\n");
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::stat(path.c_str(), &a), 0);
    ASSERT_EQ(::stat((dir / "backup.ini").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);
    EXPECT_EQ(ListDir(dir.Path()), (Names{"Ini.ini", "backup.ini"}));
}

// Another program (which takes no locks) puts a newer file in place right
// after a save's swap, before its check: the save never swaps back over it.
TEST(Swap, NeverSwapsBackOverANewerFile) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    WriteBytes(path, "[P]\nX=1\n", 0644);
    const ChildResult result = SaveStoppedAt(path, "", "renameat2", [&] {
        WriteBytes(dir / "newer", "[P]\nX=newer\n", 0644);
        ASSERT_EQ(::rename((dir / "newer").c_str(), path.c_str()), 0);
    });
    EXPECT_EQ(result.code, 0) << result.output;
    EXPECT_FILE_EQ(ReadBytes(path), "[P]\nX=newer\n");
    EXPECT_EQ(ListDir(dir.Path()), Names{"Ini.ini"});
}

// A FIFO put in the file's place in a race, before a save's swap, is
// swapped out, and a newer file put in place right after: the save never
// removes the FIFO (nor reads it: opening one for reading would block). It
// stays under the temporary name it was swapped to.
TEST(Swap, AFifoSwappedOutIsNeverRemoved) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    WriteBytes(path, "[P]\nX=1\n", 0644);
    testsupport::Child child = testsupport::Child::Fork(
        [&](std::string& out) {
            fault::Plan plan;
            plan.stop_before = "renameat2";
            plan.stop_after = "renameat2";
            fault::Arm(plan);
            try {
                store::WriteString(path, "P", "X", "2");
            } catch (const std::exception& e) {
                out = e.what();
            }
            fault::Disarm();
            return 0;
        },
        ForkOptions(false));
    const auto stopped = [&] {
        return testsupport::WaitUntil(testsupport::Deadline(std::chrono::seconds(30)),
                                      [&] { return IsStopped(child.Pid()); });
    };
    ASSERT_TRUE(stopped()) << "the writer never stopped before its swap";
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::rename((dir / "fifo").c_str(), path.c_str()), 0);
    child.Kill(SIGCONT);
    ASSERT_TRUE(testsupport::WaitUntil(testsupport::Deadline(std::chrono::seconds(30)), [&] {
        struct stat st {};
        return (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) && IsStopped(child.Pid());
    })) << "the writer never stopped after its swap";
    WriteBytes(dir / "newer", "[P]\nX=newer\n", 0644);
    ASSERT_EQ(::rename((dir / "newer").c_str(), path.c_str()), 0);
    child.Kill(SIGCONT);
    const ChildResult result = FinishChild(child);
    EXPECT_EQ(result.code, 0) << result.output;
    int fifos = 0;
    for (const std::string& name : ListDir(dir.Path())) {
        struct stat st {};
        if (::lstat((dir / name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) ++fifos;
    }
    EXPECT_EQ(fifos, 1) << "the FIFO was removed";
    EXPECT_EQ(store::FindValue(ReadBytes(path).value_or(""), "P", "X"), "2")
        << "the save went into the newer file";
}

// ---------------------------------------------------------------- the take-over of a dead lock

struct TakeOverRow {
    std::string name;
    int exchange_error = 0;  // EINVAL: nothing can be swapped (NFS): the lock is moved aside
    std::string step;        // the late taker stops right before its first call of this name
};

// A waiter that judged a lock dead and is about to take it over (stopped
// right before its swap, or its move of the lock aside) while someone else
// took it over first: it gets the other's fresh lock, which goes straight
// back in place, so it neither wins nor removes that lock. The fresh
// holder here is stopped: the late taker then waits one bound for it and
// is refused.
class TakeOver : public testing::TestWithParam<TakeOverRow> {};

TEST_P(TakeOver, ALateTakerPutsTheFreshLockBack) {
    const TakeOverRow& row = GetParam();
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    WriteBytes(path, "[P]\nX=1\n", 0644);
    const std::string lock = dir / store::internal::LockNameFor("Ini.ini");
    const std::string prefix = store::TempPrefixFor("Ini.ini");
    ASSERT_EQ(
        ::symlink(LockRecord(4242, 777, prefix + "0000000000000001", "00000000-0000-0000-0000-000000000000")
                      .c_str(),
                  lock.c_str()),
        0);
    testsupport::Child fresh = testsupport::Child::Fork(
        [](std::string&) {
            ::raise(SIGSTOP);
            return 0;
        },
        ForkOptions(false));
    ASSERT_TRUE(testsupport::WaitUntil(testsupport::Deadline(std::chrono::seconds(30)),
                                       [&] { return IsStopped(fresh.Pid()); }));
    const std::string fresh_record =
        LockRecord(fresh.Pid(), StartOf(fresh.Pid()), prefix + "0000000000000002");
    const ChildResult late = SaveStoppedAt(
        path, row.step, "",
        [&] {
            // Taken over first by `fresh`, as a taker does: swapped in whole.
            ASSERT_EQ(::symlink(fresh_record.c_str(), (dir / "next").c_str()), 0);
            ASSERT_EQ(::rename((dir / "next").c_str(), lock.c_str()), 0);
        },
        0, 0, row.exchange_error);
    EXPECT_EQ(late.code, 1) << "the late taker saved beside the fresh holder";
    EXPECT_NE(late.output.find("lock"), std::string::npos) << late.output;
    char text[512] = {};
    ASSERT_GT(::readlink(lock.c_str(), text, sizeof text - 1), 0);
    EXPECT_EQ(std::string(text), fresh_record) << "the fresh lock was not put back";
    EXPECT_EQ(ListDir(dir.Path()), (Names{store::internal::LockNameFor("Ini.ini"), "Ini.ini"}));
    EXPECT_FILE_EQ(ReadBytes(path), "[P]\nX=1\n");
    fresh.Kill(SIGKILL);
    FinishChild(fresh);
}

INSTANTIATE_TEST_SUITE_P(Store, TakeOver,
                         testing::Values(TakeOverRow{"BySwap", 0, "renameat2"},
                                         TakeOverRow{"WhereNothingCanBeSwapped", EINVAL, "renameat"}),
                         RowName<TakeOverRow>);

// Four writers find one dead writer's lock at once and save twenty times
// each: one takes it over at a time, and no key is lost.
TEST(TakeOverAtOnce, ManyWaitersLoseNothing) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    WriteBytes(path, "[P]\nX=1\n", 0644);
    const std::string prefix = store::TempPrefixFor("Ini.ini");
    ASSERT_EQ(
        ::symlink(LockRecord(4242, 777, prefix + "0000000000000001", "00000000-0000-0000-0000-000000000000")
                      .c_str(),
                  (dir / store::internal::LockNameFor("Ini.ini")).c_str()),
        0);
    constexpr int kWriters = 4;
    constexpr int kSaves = 20;
    std::vector<testsupport::Child> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(testsupport::Child::Fork(
            [&, w](std::string& out) {
                for (int i = 0; i < kSaves; ++i) {
                    if (!SavedOrSaid(path, "P", "w" + std::to_string(w) + "s" + std::to_string(i), "1", out))
                        return 1;
                }
                return 0;
            },
            ForkOptions(false)));
    }
    for (testsupport::Child& writer : writers) {
        const ChildResult result = FinishChild(writer);
        EXPECT_EQ(result.code, 0) << result.output;
    }
    const std::string text = ReadBytes(path).value_or("");
    int lost = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kSaves; ++i) {
            lost +=
                store::FindValue(text, "P", "w" + std::to_string(w) + "s" + std::to_string(i)) == "1" ? 0 : 1;
        }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(ListDir(dir.Path()), Names{"Ini.ini"});
}

// ---------------------------------------------------------------- temporary names

// Every temporary name is drawn afresh from the kernel's random source: a
// neighbour who watches the folder cannot tell the next from the last.
TEST(TemporaryNames, EachIsDrawnAfresh) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    WriteBytes(path, "[P]\nX=1\n", 0644);
    const std::string prefix = store::TempPrefixFor("Ini.ini");
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        fault::Arm({.fail_at = 0,
                    .error = 0,
                    .kill_at = 0,
                    .tmpfile_error = 0,
                    .stop_before = {},
                    .stop_after = {},
                    .observe = [&](const char* call) {
                        if (std::strcmp(call, "renameat2") != 0) return;
                        for (const std::string& name : ListDir(dir.Path())) {
                            if (name.starts_with(prefix)) names.push_back(name.substr(prefix.size()));
                        }
                    }});
        store::WriteString(path, "P", "X", std::to_string(i));
        fault::Disarm();
    }
    ASSERT_EQ(names.size(), 8u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i].size(), 16u) << names[i];
        EXPECT_EQ(names[i].find_first_not_of("0123456789abcdef"), std::string::npos) << names[i];
        if (i > 0) {
            EXPECT_NE(names[i], names[i - 1]);
            EXPECT_NE(std::stoull(names[i], nullptr, 16), std::stoull(names[i - 1], nullptr, 16) + 1)
                << "names count up";
        }
    }
}

// A temporary name that someone else took first (EEXIST at the link) is
// drawn again, not a refused save.
TEST(TemporaryNames, ATakenNameIsDrawnAgain) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    WriteBytes(path, "[P]\nX=1\n", 0644);
    // The first save of a process reads who it is (for its lock file): the
    // dry run must make the same calls as the save it stands for.
    store::WriteString(path, "P", "X", "1");
    fault::Arm({});
    store::WriteString(path, "P", "X", "2");
    const fault::Report dry = fault::Disarm();
    const auto link = std::find(dry.log.begin(), dry.log.end(), "linkat");
    ASSERT_NE(link, dry.log.end());
    fault::Arm({.fail_at = link - dry.log.begin() + 1,
                .error = EEXIST,
                .kill_at = 0,
                .tmpfile_error = 0,
                .stop_before = {},
                .stop_after = {},
                .observe = {}});
    EXPECT_NO_THROW(store::WriteString(path, "P", "X", "3"));
    const fault::Report report = fault::Disarm();
    EXPECT_TRUE(report.fired);
    EXPECT_EQ(report.failed_call, "linkat");
    EXPECT_FILE_EQ(ReadBytes(path), "[P]\nX=3\n");
    EXPECT_EQ(ListDir(dir.Path()), Names{"Ini.ini"});
}

// Where the file system has neither O_TMPFILE nor symbolic links (no lock
// file: FAT), the temporary file is named from its create on, and locked
// right after. Another writer's clean-up that
// comes in between takes it for a stale one and removes its name: the
// writer then makes another, instead of failing on a name that is gone
// ("create ...: No such file or directory", two first saves at once on
// FAT over FUSE).
TEST(TemporaryNames, ACleanUpBetweenCreateAndLockIsSurvived) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    const ChildResult result = SaveStoppedAt(
        path, "fcntl", "",
        [&] {
            ASSERT_EQ(ListDir(dir.Path()).size(), 1u) << "the stopped writer's named file";
            fault::Plan no_lock_file;
            no_lock_file.symlink_error = EPERM;
            fault::Arm(no_lock_file);
            store::WriteString(path, "P", "B", "2");
            fault::Disarm();
            EXPECT_EQ(ListDir(dir.Path()), Names{"Ini.ini"}) << "the clean-up left the unlocked name";
        },
        EOPNOTSUPP, EPERM);
    EXPECT_EQ(result.code, 0) << result.output;
    EXPECT_EQ(store::ReadString(path, "P", "X"), "2");
    EXPECT_EQ(store::ReadString(path, "P", "B"), "2");
    EXPECT_EQ(ListDir(dir.Path()), Names{"Ini.ini"});
}

// Without a lock file (no symbolic links: FAT), a write killed between
// giving its temporary file a name and renaming it leaves that name; the
// next write, listing the folder, removes it, and the name of an older
// version's writer too, but never the name of a writer still at work (it
// holds its temporary file's lock), nor a file that only looks similar.
TEST(TemporaryNames, WithoutALockFileStaleOnesAreRemovedLiveOnesKept) {
    for (const bool file_exists : {true, false}) {
        SCOPED_TRACE(file_exists ? "file exists" : "new file");
        const TempDir dir;
        const std::string path = dir / "Ini.ini";
        const std::string prefix = store::TempPrefixFor("Ini.ini");
        if (file_exists) WriteBytes(path, "[P]\nX=1\n");
        const std::string live = prefix + "00000000c0ffee77";
        const std::string lookalike = prefix + "notes";
        for (const std::string& name : {prefix + "tmp", prefix + "0123456789abcdef", live, lookalike}) {
            WriteBytes(dir / name, "[P]\nX=" + name + "\n");
        }
        const int live_fd = ::open((dir / live).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(live_fd, 0);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(live_fd, F_OFD_SETLK, &whole), 0);
        fault::Plan no_lock_file;
        no_lock_file.symlink_error = EPERM;
        fault::Arm(no_lock_file);
        store::WriteString(path, "P", "X", "2");
        fault::Disarm();
        EXPECT_FILE_EQ(ReadBytes(path), "[P]\nX=2\n");
        EXPECT_EQ(ListDir(dir.Path()), (Names{live, lookalike, "Ini.ini"}));
        ::close(live_fd);
        fault::Arm(no_lock_file);
        store::WriteString(path, "P", "X", "3");
        fault::Disarm();
        EXPECT_EQ(ListDir(dir.Path()), (Names{lookalike, "Ini.ini"}));
    }
}

// Names of the temporary form that another user left in a shared sticky
// folder, which this user may not remove, cost a save nothing: it neither
// lists nor probes them. Beside 5,000 of them a save makes the very calls
// it makes in an empty folder, and succeeds.
TEST(TemporaryNames, AnotherUsersNamesCostASaveNothing) {
    if (!IsRoot()) GTEST_SKIP() << "needs root for another user's names";
    const TempDir dir;
    const std::string folders[2] = {dir / "clean", dir / "names"};
    for (const std::string& folder : folders) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        WriteBytes(folder + "/Ini.ini", "[P]\nX=1\n", 0666);
        GiveToTestUser(folder + "/Ini.ini");
    }
    constexpr int kNames = 5000;
    const std::string prefix = store::TempPrefixFor("Ini.ini");
    for (int i = 0; i < kNames; ++i) {
        char hex[20];
        std::snprintf(hex, sizeof hex, "%016llx",
                      0x9e3779b97f4a7c15ULL * static_cast<unsigned long long>(i + 1));
        WriteBytes(folders[1] + "/" + prefix + hex, "", 0600);  // root's
    }
    const ChildResult child = RunInChild(
        [&](std::string& out) {
            store::WriteString(folders[0] + "/Ini.ini", "P", "X", "0");  // who it is, read once
            for (const std::string& folder : folders) {
                fault::Arm({});
                if (!SavedOrSaid(folder + "/Ini.ini", "P", "X", "2", out)) return 1;
                for (const std::string& call : fault::Disarm().log) out += call + " ";
                out += "\n";
            }
            return 0;
        },
        true);
    ASSERT_EQ(child.code, 0) << child.output;
    const std::size_t first_end = child.output.find('\n');
    ASSERT_NE(first_end, std::string::npos);
    EXPECT_EQ(child.output.substr(first_end + 1), child.output.substr(0, first_end + 1))
        << "the calls of a save beside the names differ from those in an empty folder";
    EXPECT_EQ(store::FindValue(ReadBytes(folders[1] + "/Ini.ini").value_or(""), "P", "X"), "2");
    EXPECT_EQ(ListDir(folders[1]).size(), static_cast<std::size_t>(kNames) + 1) << "names were removed";
}

// ---------------------------------------------------------------- the temporary file's rights

struct RightsRow {
    std::string name;
    int tmpfile_error = 0;  // EOPNOTSUPP: no O_TMPFILE, a named temporary file from the start
};

// A temporary file, while it has a name, never lets in anyone the writer
// could not: in a setgid folder of another group (which a new file takes),
// the old file's rights come only with its owner and group. Every call of
// the save is watched.
class TemporaryRights : public testing::TestWithParam<RightsRow> {};

TEST_P(TemporaryRights, NeverWiderThanTheWritersOwn) {
    if (!IsRoot()) GTEST_SKIP() << "needs root to give the folder another group";
    const TempDir dir;
    const std::string folder = dir / "shared";
    ASSERT_EQ(::mkdir(folder.c_str(), 0775), 0);
    ASSERT_EQ(::chown(folder.c_str(), 0, 1), 0);  // group daemon
    ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
    const std::string path = folder + "/Ini.ini";
    WriteBytes(path, "[P]\nX=1\n", 0640);
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    const struct stat old = [&] {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st;
    }();
    const std::string prefix = store::TempPrefixFor("Ini.ini");
    std::vector<std::string> widened;
    int seen = 0;
    fault::Arm({.fail_at = 0,
                .error = 0,
                .kill_at = 0,
                .tmpfile_error = GetParam().tmpfile_error,
                .stop_before = {},
                .stop_after = {},
                .observe = [&](const char* call) {
                    for (const std::string& name : ListDir(folder)) {
                        if (!name.starts_with(prefix)) continue;
                        struct stat st {};
                        if (::lstat((folder + "/" + name).c_str(), &st) != 0) continue;
                        ++seen;
                        const bool final_rights = st.st_uid == old.st_uid && st.st_gid == old.st_gid &&
                                                  (st.st_mode & 07777) == (old.st_mode & 07777);
                        if ((st.st_mode & 077) != 0 && !final_rights) {
                            widened.push_back(std::string("before ") + call + ": " + name + " mode " +
                                              std::to_string(st.st_mode & 07777) + " group " +
                                              std::to_string(st.st_gid));
                        }
                    }
                }});
    store::WriteString(path, "P", "X", "2");
    fault::Disarm();
    EXPECT_FILE_EQ(ReadBytes(path), "[P]\nX=2\n");
    EXPECT_GT(seen, 0) << "no temporary name was ever seen";
    EXPECT_EQ(widened, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Store, TemporaryRights,
                         testing::Values(RightsRow{"UnnamedFile", 0},
                                         RightsRow{"NamedFromTheStart", EOPNOTSUPP}),
                         RowName<RightsRow>);

}  // namespace
}  // namespace storetest
