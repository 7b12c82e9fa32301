// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The one way the tests run child processes, checked on its own: exit codes,
// signals, deadlines, captured output, the folder, the user, the group.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Child.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::ChildOptions;
using testsupport::Deadline;
using testsupport::Stream;

// Each test starts a real process through Child, by Spawn with a shell script or by Fork with a
// lambda, and then checks its status or the output it left. Where a child has to be still running,
// it blocks in pause() or in the shell's wait until the test ends it. Captured text is read after
// a wait has shown that the child got that far, because Output() and Lines() take only what is
// ready. kWait is just an upper limit: a wait returns as soon as the child ends.
constexpr auto kWait = 30s;

// PATH is the one variable handed over, enough for Spawn to find sh and for sh to find its tools.
// Streams, folder and grace keep their defaults until a test changes them.
ChildOptions Shell(const std::string& script) {
    ChildOptions o;
    o.argv = {"sh", "-c", script};
    o.env = {"PATH=/usr/bin:/bin"};
    return o;
}

// Whether `pid` still runs: it exists and is no zombie.
bool Alive(pid_t pid) {
    const auto stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // No stat file means that the process is gone and already reaped.
    if (!stat) return false;
    // The process name stands in parentheses and may hold spaces or ")" itself, so the last ") "
    // is the one that ends it. In "42 (a) b) S 1" that is at index 8, and the state letter follows
    // at 10.
    const std::size_t after_name = stat->rfind(") ");
    return after_name != std::string::npos && stat->compare(after_name + 2, 1, "Z") != 0;
}

TEST(Child, SpawnedProgramsExitCode) {
    Child child = Child::Spawn(Shell("exit 3"));
    const auto status = child.Wait(Deadline(kWait));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 3);
    EXPECT_EQ(child.Describe(), "exit 3");
}

TEST(Child, ForkedFunctionsResultAndOutput) {
    ChildOptions o;
    o.out = Stream::Capture();
    Child child = Child::Fork(
        [](std::string& out) {
            out = "one\ntwo\n";
            return 5;
        },
        o);
    const auto status = child.Wait(Deadline(kWait));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->Describe(), "exit 5");
    EXPECT_EQ(child.Output(), "one\ntwo\n");
    EXPECT_EQ(child.Lines(), (std::vector<std::string>{"one", "two"}));
}

TEST(Child, ExceptionInTheFunctionIs97) {
    // The return type has to be written out: a body that only throws would be deduced as void,
    // which does not fit a function returning int.
    Child child = Child::Fork([](std::string&) -> int { throw std::runtime_error("no"); }, {});
    const auto status = child.Wait(Deadline(kWait));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->Describe(), "exit 97");
}

TEST(Child, SignalEndsIt) {
    Child child = Child::Fork(
        [](std::string&) {
            ::pause();
            return 0;
        },
        {});
    // pause() returns only after a signal, so the child must still be here, and the end seen below
    // comes from Kill().
    ASSERT_FALSE(child.HasExited());
    child.Kill(SIGTERM);
    const auto status = child.Wait(Deadline(kWait));
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->signal, SIGTERM);
    EXPECT_EQ(child.Describe(), "signal " + std::to_string(SIGTERM));
}

TEST(Child, WaitGivesUpAtItsDeadline) {
    Child child = Child::Fork(
        [](std::string&) {
            ::pause();
            return 0;
        },
        {});
    // The first deadline has passed at once and the second runs out while the child sits in
    // pause(). Neither may leave a result behind, or Describe() would no longer say "running".
    EXPECT_EQ(child.Wait(Deadline(0ms)), std::nullopt);
    EXPECT_EQ(child.Wait(Deadline(50ms)), std::nullopt);
    EXPECT_EQ(child.Describe(), "running");
    child.Kill(SIGKILL);
    const auto status = child.Wait(Deadline(kWait));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
}

TEST(Child, StopEndsTheWholeGroup) {
    // The single quotes leave $$ to the inner sh, which prints its own process id; exec then keeps
    // that id for tail. The outer sh stays in wait as the leader, so the group has two members
    // when Stop() is called.
    ChildOptions o = Shell("sh -c 'echo $$; exec tail -f /dev/null' & wait");
    o.out = Stream::Capture();
    // Without a grace period SIGKILL comes first. With the default, SIGTERM would already end the
    // shell and the signal checked below would differ.
    o.grace = 0ms;
    Child child = Child::Spawn(o);
    // Lines() leaves out an unfinished line, so stoi never sees half a number.
    ASSERT_TRUE(
        testsupport::WaitUntil(Deadline(kWait), [&] { return !child.Lines().empty(); }, {child.OutputFd()}));
    const pid_t helper = std::stoi(child.Lines().front());
    // Asked before Stop(), while the helper surely exists. A group's id is the process id of its
    // leader.
    EXPECT_EQ(::getpgid(helper), child.Pid());
    child.Stop();
    EXPECT_EQ(child.Result()->signal, SIGKILL);
    // The helper is not ours to reap: it is ended once it is gone or a zombie.
    EXPECT_TRUE(testsupport::WaitUntil(Deadline(kWait), [&] { return !Alive(helper); }));
}

TEST(Child, RunsInItsFolderWithExactlyItsEnvironment) {
    const testsupport::TempDir dir;
    // An unset HOME expands to nothing, so the second line must end at the bar. A HOME passed on
    // from the test's own environment would show after it.
    ChildOptions o = Shell("pwd; echo \"$PATH|$HOME\"");
    o.cwd = dir.Path();
    o.out = Stream::Capture();
    Child child = Child::Spawn(o);
    ASSERT_TRUE(child.Wait(Deadline(kWait)));
    EXPECT_EQ(child.Lines(), (std::vector<std::string>{dir.Path(), "/usr/bin:/bin|"}));
}

TEST(Child, OutputToAFile) {
    const testsupport::TempDir dir;
    ChildOptions o = Shell("echo out; echo err >&2");
    o.out = Stream::File(dir / "out");
    o.err = Stream::File(dir / "err");
    Child child = Child::Spawn(o);
    ASSERT_TRUE(child.Wait(Deadline(kWait)));
    EXPECT_EQ(child.Output(), "") << "nothing captured";
    EXPECT_FILE_EQ(testsupport::ReadFile(dir / "out"), "out\n");
    EXPECT_FILE_EQ(testsupport::ReadFile(dir / "err"), "err\n");
}

TEST(Child, ProgramThatCannotStartThrowsWithTheReason) {
    ChildOptions o;
    // The "/" in the name makes a PATH lookup needless, so env can stay empty.
    o.argv = {"/nonexistent/program"};
    try {
        Child::Spawn(o);
        FAIL() << "started";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
}

TEST(Child, RunsAsNobody) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a child to another user";
    ChildOptions o;
    o.out = Stream::Capture();
    o.user = testsupport::kNobody;
    Child child = Child::Fork(
        [](std::string& out) {
            // With a size of 0 getgroups only returns the number of supplementary groups and
            // writes nothing, which is why the null pointer is allowed. The last 0 expected below
            // shows that root's groups were dropped.
            out = std::to_string(::getuid()) + " " + std::to_string(::geteuid()) + " " +
                  std::to_string(::getgid()) + " " + std::to_string(::getgroups(0, nullptr));
            return 0;
        },
        o);
    const auto status = child.Wait(Deadline(kWait));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->Describe(), "exit 0");
    EXPECT_EQ(child.Output(), "65534 65534 65534 0");
}

}  // namespace
