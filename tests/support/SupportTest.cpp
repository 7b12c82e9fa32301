// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The shared test support checked on its own: the folder's place, modes and
// removal, the file helpers' modes and their comparison, and the wait's two
// ends.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/RowName.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace {

using testsupport::FileEquals;
using testsupport::ListDir;
using testsupport::PrintTo;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Runs the shared test helpers against the real file system, environment, clock and a forked
// child, then compares what they leave behind. ModeOf and Exists ask lstat directly, so those
// checks do not lean on the helpers under test. Two of the TempDir tests open an inner scope and
// assert after it, because the removal they check happens in the destructor. The file comparison
// is driven by a table of complete failure messages, and the wait tests count callback calls
// instead of measuring time.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // The mask keeps the permission, set-ID and sticky bits and drops the file type, so a folder
    // compares equal to a plain 0755.
    return st.st_mode & 07777;
}

// A link counts as itself, so a dangling one exists; any lstat error counts as absent.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Sets TMPDIR for one scope and puts the old value back.
class TmpdirAs {
public:
    explicit TmpdirAs(const char* value) {
        // Copied before the change, because the pointer from getenv may not survive setenv or
        // unsetenv.
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        if (value != nullptr) {
            ::setenv("TMPDIR", value, 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    ~TmpdirAs() {
        if (old_) {
            ::setenv("TMPDIR", old_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    // A copy would put the old value back a second time, possibly over a later change.
    TmpdirAs(const TmpdirAs&) = delete;
    TmpdirAs& operator=(const TmpdirAs&) = delete;

private:
    // Empty when TMPDIR was not set at all; the destructor then unsets it, whereas a variable that
    // was set but empty is restored as empty.
    std::optional<std::string> old_;
};

TEST(TempDir, IsAFreshEmptyFolderEveryoneCanSearch) {
    const TempDir a;
    const TempDir b;
    EXPECT_NE(a.Path(), b.Path());
    EXPECT_TRUE(ListDir(a.Path()).empty());
    // mkdtemp makes the folder 0700, so this rests on the constructor's own chmod, which the umask
    // does not affect.
    EXPECT_EQ(ModeOf(a.Path()), 0755u);
    EXPECT_EQ(a / "Ini.ini", a.Path() + "/Ini.ini");
}

TEST(TempDir, StandsUnderTmpdir) {
    const TempDir outer;
    {
        // TempDir reads TMPDIR only while it is constructed, so this must come before inner; outer
        // already has its path.
        const TmpdirAs tmpdir(outer.Path().c_str());
        const TempDir inner;
        // Searching backwards from position 0 can match only at the start, so 0 means the path has
        // this prefix.
        EXPECT_EQ(inner.Path().rfind(outer.Path() + "/", 0), 0u) << inner.Path();
    }
    EXPECT_TRUE(ListDir(outer.Path()).empty()) << "the inner folder is gone with its object";
}

TEST(TempDir, StandsUnderTmpWithoutTmpdir) {
    const TmpdirAs tmpdir(nullptr);
    const TempDir dir;
    EXPECT_EQ(dir.Path().rfind("/tmp/", 0), 0u) << dir.Path();
}

TEST(TempDir, GoesWithAllItsContentWhateverTheModes) {
    // Taken first for comparison: had MakeRemovable followed the link, its chmod would leave "/"
    // at 0700 when the tests run as root.
    const mode_t root_mode = ModeOf("/");
    std::string path;
    {
        const TempDir dir;
        path = dir.Path();
        ASSERT_EQ(::mkdir((dir / "locked").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((dir / "locked/deeper").c_str(), 0700), 0);
        WriteFile(dir / "locked/deeper/file", "x", 0000);
        WriteFile(dir / "plain", "y");
        ASSERT_EQ(::symlink("/", (dir / "link").c_str()), 0);
        // Modes are taken away from the inside out; once "locked" is 0000, an ordinary user can no
        // longer reach "deeper" to change it.
        ASSERT_EQ(::chmod((dir / "locked/deeper").c_str(), 0000), 0);
        ASSERT_EQ(::chmod((dir / "locked").c_str(), 0000), 0);
        // With 0500 the folder can be listed but its entries cannot be removed by an ordinary
        // user, so the destructor has to reopen the top folder too.
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0500), 0);
    }
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(ModeOf("/"), root_mode) << "the link inside was not followed";
}

TEST(Files, WriteWithAModeSetsExactlyThatMode) {
    const TempDir dir;
    WriteFile(dir / "f", "one", 0640);
    EXPECT_EQ(ModeOf(dir / "f"), 0640u);
    // The file exists by now, and a mode given to open counts only on creation, so the new mode
    // has to be applied to the existing file.
    WriteFile(dir / "f", "two", 0604);
    EXPECT_EQ(ModeOf(dir / "f"), 0604u);
    EXPECT_FILE_EQ(ReadFile(dir / "f"), "two");
}

TEST(Files, WriteWithoutAModeKeepsTheFilesOwn) {
    const TempDir dir;
    WriteFile(dir / "f", "longer content", 0600);
    // Shorter than the first text on purpose: without truncation the file would read "shortr
    // content".
    WriteFile(dir / "f", "short");
    EXPECT_EQ(ModeOf(dir / "f"), 0600u);
    EXPECT_FILE_EQ(ReadFile(dir / "f"), "short");
}

TEST(Files, ReadOfAMissingFileIsNothing) {
    const TempDir dir;
    EXPECT_FILE_EQ(ReadFile(dir / "missing"), std::nullopt);
    // An empty file must stay distinct from a missing one: an empty string, not nullopt.
    WriteFile(dir / "empty", "");
    EXPECT_FILE_EQ(ReadFile(dir / "empty"), std::string());
}

// The whole failure message of EXPECT_FILE_EQ, or nothing when it passes.
struct FileEqualsRow {
    const char* name;
    std::optional<std::string> actual{};    // nothing: no file
    std::optional<std::string> expected{};  // nothing: no file
    std::optional<std::string> message{};   // nothing: the texts are equal
};

// Both ends are included, and the result is empty when `to` is below `from`. Numbered(1, 40) has 9
// lines of 7 bytes and 31 of 8, the 311 bytes the long row expects.
std::string Numbered(int from, int to) {
    std::ostringstream text;
    for (int i = from; i <= to; ++i) text << "line " << i << "\n";
    return text.str();
}

// Lines and bytes count from 1: "X=10" and "X=1" part at byte 4, where one has "0" and the other
// its newline. A last line without a newline still counts as a line, while an empty file has none.
// When one side has no file, the message gives no position.
const FileEqualsRow kFileEqualsRows[] = {
    {.name = "SameText", .actual = "[P]\nX=1\n", .expected = "[P]\nX=1\n"},
    {.name = "NoFileExpectedAndNone"},
    {.name = "OneValueDiffers",
     .actual = "[P]\nX=10\nY=2\n",
     .expected = "[P]\nX=1\nY=2\n",
     .message = "read() does not hold expected (they part at line 2, byte 4)"
                "\n  read(), 13 bytes in 3 lines"
                "\n       1 | [P]\\n"
                "\n  >    2 | X=10\\n"
                "\n       3 | Y=2\\n"
                "\n  expected, 12 bytes in 3 lines"
                "\n       1 | [P]\\n"
                "\n  >    2 | X=1\\n"
                "\n       3 | Y=2\\n"},
    // Line endings, tabs, a byte order mark and a missing last newline show.
    {.name = "HiddenBytesWrittenOut",
     .actual = "\xEF\xBB\xBF[P]\r\nX=\t1",
     .expected = "[P]\nX=1\n",
     .message = "read() does not hold expected (they part at line 1, byte 1)"
                "\n  read(), 12 bytes in 2 lines"
                "\n  >    1 | \\xEF\\xBB\\xBF[P]\\r\\n"
                "\n       2 | X=\\t1"
                "\n  expected, 8 bytes in 2 lines"
                "\n  >    1 | [P]\\n"
                "\n       2 | X=1\\n"},
    {.name = "NoFile",
     .expected = "[P]\n",
     .message = "read() does not hold expected"
                "\n  read(): no file"
                "\n  expected, 4 bytes in 1 line"
                "\n  >    1 | [P]\\n"},
    {.name = "FileWhereNoneExpected",
     .actual = "",
     .message = "read() does not hold expected"
                "\n  read(), 0 bytes in 0 lines"
                "\n  expected: no file"},
    // A long text shows five lines either side of the first difference.
    {.name = "LongTextAroundTheDifference",
     .actual = Numbered(1, 19) + "line 20!\n" + Numbered(21, 40),
     .expected = Numbered(1, 40),
     .message = "read() does not hold expected (they part at line 20, byte 8)"
                "\n  read(), 312 bytes in 40 lines"
                "\n        ..."
                "\n      15 | line 15\\n"
                "\n      16 | line 16\\n"
                "\n      17 | line 17\\n"
                "\n      18 | line 18\\n"
                "\n      19 | line 19\\n"
                "\n  >   20 | line 20!\\n"
                "\n      21 | line 21\\n"
                "\n      22 | line 22\\n"
                "\n      23 | line 23\\n"
                "\n      24 | line 24\\n"
                "\n      25 | line 25\\n"
                "\n        ..."
                "\n  expected, 311 bytes in 40 lines"
                "\n        ..."
                "\n      15 | line 15\\n"
                "\n      16 | line 16\\n"
                "\n      17 | line 17\\n"
                "\n      18 | line 18\\n"
                "\n      19 | line 19\\n"
                "\n  >   20 | line 20\\n"
                "\n      21 | line 21\\n"
                "\n      22 | line 22\\n"
                "\n      23 | line 23\\n"
                "\n      24 | line 24\\n"
                "\n      25 | line 25\\n"
                "\n        ..."},
};

class FileEqualsMessage : public testing::TestWithParam<FileEqualsRow> {};

TEST_P(FileEqualsMessage, ShowsBothTextsAsLines) {
    const FileEqualsRow& row = GetParam();
    // Called directly, not through the macro, so that an expected failure can be inspected without
    // failing this test. The first two arguments are the names the message gives the two sides.
    const testing::AssertionResult result = FileEquals("read()", "expected", row.actual, row.expected);
    if (!row.message) {
        EXPECT_TRUE(result) << result.message();
        return;
    }
    // Stops here on an unexpected success, which has no failure message worth comparing.
    ASSERT_FALSE(result);
    EXPECT_EQ(std::string(result.message()), *row.message);
}

INSTANTIATE_TEST_SUITE_P(Rows, FileEqualsMessage, testing::ValuesIn(kFileEqualsRows),
                         testsupport::RowName<FileEqualsRow>);

TEST(Files, ListIsSortedWithoutDots) {
    const TempDir dir;
    // Written in reverse order, so that creation order cannot pass for sorting.
    WriteFile(dir / "b", "");
    WriteFile(dir / "a", "");
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(ListDir(dir / "missing").empty());
}

TEST(Wait, EndsAsSoonAsTheConditionHolds) {
    int calls = 0;
    int works = 0;
    // The condition holds on the third check. Without descriptors each of the two waits before it
    // lasts about 21 ms, far below the 30 seconds.
    EXPECT_TRUE(testsupport::WaitUntil(
        testsupport::Deadline(std::chrono::seconds(30)), [&] { return ++calls == 3; }, {}, [&] { ++works; }));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(works, 3) << "the work runs before each check";
}

TEST(Wait, GivesUpAtThePassedDeadline) {
    int calls = 0;
    // A zero span ends at the moment of construction, and Expired compares with >=, so it has
    // passed even if the clock has not moved since.
    const testsupport::Deadline passed(std::chrono::milliseconds(0));
    EXPECT_TRUE(passed.Expired());
    EXPECT_EQ(passed.RemainingMs(), 0);
    EXPECT_FALSE(testsupport::WaitUntil(passed, [&] { return ++calls < 0; }));
    EXPECT_EQ(calls, 1) << "checked once, then no wait";
}

TEST(Wait, PidfdWakesWhenTheChildEnds) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // _exit skips the exit handlers and stdio buffers the child inherited from the test process.
    if (pid == 0) ::_exit(0);
    // Works even if the child has already ended: until waitpid reaps it, its pid stays taken and
    // cannot name another process.
    const int pidfd = testsupport::OpenPidfd(pid);
    ASSERT_GE(pidfd, 0);
    int status = -1;
    // With WNOHANG waitpid gives 0 while the child runs and its pid once it has ended, so the
    // check that ends the wait also reaps the child and fills status.
    EXPECT_TRUE(testsupport::WaitUntil(testsupport::Deadline(std::chrono::seconds(30)),
                                       [&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, {pidfd}));
    EXPECT_TRUE(WIFEXITED(status));
    ::close(pidfd);
}

}  // namespace
