// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The store on disk: exact bytes, permissions, refusals, symlinks, stale
// temporary names and two processes saving at once.
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <filesystem>
#include <functional>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "GoldenCases.h"
#include "Store.h"
#include "StoreInternal.h"
#include "StoreTestKit.h"

namespace storetest {
namespace {

using testsupport::PrintTo;
using Names = std::vector<std::string>;

constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kUnexpected = 2;

// WriteString in a child's terms: kOk, kRefused (WriteError) or kUnexpected.
int TryWrite(const std::string& path, const std::string& section, const std::string& key,
             const std::string& value) {
    try {
        store::WriteString(path, section, key, value);
        return kOk;
    } catch (const store::WriteError&) {
        return kRefused;
    } catch (...) {
        return kUnexpected;
    }
}

bool Refused(const std::string& path, const std::string& section, const std::string& key,
             const std::string& value) {
    return TryWrite(path, section, key, value) == kRefused;
}

struct stat Stat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

enum class Owner { kTestUser, kRoot };

// Locks the whole file as the store's writers lock theirs (an open file
// description write lock; `fd` open for writing). Waits when `wait`.
bool LockLikeAWriter(int fd, bool wait = true) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0;
}

void MakeDir(const std::string& path, mode_t mode, Owner owner = Owner::kTestUser) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    if (owner == Owner::kTestUser) GiveToTestUser(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// ---------------------------------------------------------------- golden

class ReadFile : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadFile, ValueFromDisk) {
    const ReadCase& c = GetParam();
    const TempDir dir;
    WriteBytes(dir / "Ini.ini", c.text);
    EXPECT_EQ(store::ReadString(dir / "Ini.ini", c.section, c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Golden, ReadFile, testing::ValuesIn(ReadCases()), RowName<ReadCase>);

class WriteFile : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteFile, ExactBytesOnDisk) {
    const WriteCase& c = GetParam();
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    if (c.before) WriteBytes(path, *c.before);
    store::WriteString(path, c.section, c.key, c.value);
    EXPECT_FILE_EQ(ReadBytes(path), c.after);
    EXPECT_EQ(store::ReadString(path, c.section, c.key), store::CutValue(c.value));
    EXPECT_EQ(ListDir(dir.Path()), Names{"Ini.ini"}) << "no temporary file stays behind";
}

INSTANTIATE_TEST_SUITE_P(Golden, WriteFile, testing::ValuesIn(WriteCases()), RowName<WriteCase>);

// ---------------------------------------------------------------- reading

// What a read says it found, for the files and names that are not there
// to read: absent, never unreadable, and nothing is made or changed.
struct StatusRow {
    std::string name;
    std::function<void(const TempDir& dir)> make;  // makes dir/"Ini.ini" (or not)
    std::string section = "P";
    store::ReadResult expected = kAbsent;
};

std::vector<StatusRow> StatusRows() {
    const auto file = [](std::string text) {
        return [text = std::move(text)](const TempDir& dir) { WriteBytes(dir / "Ini.ini", text); };
    };
    return {
        {"Found", file("[P]\nX= 5 \n"), "P", Found("5")},
        {"FoundEmpty", file("[P]\nX=\n"), "P", Found("")},
        {"NoFile", [](const TempDir&) {}},
        {"EmptyFile", file("")},
        {"NoSection", file("[Q]\nX=5\n")},
        {"NoKey", file("[P]\nY=5\n")},
        {"InvalidSectionName", file("[P]\nX=5\n"), "P]"},
        {"FolderNamedLikeTheFile",
         [](const TempDir& dir) { ASSERT_EQ(::mkdir((dir / "Ini.ini").c_str(), 0755), 0); }},
        {"Fifo", [](const TempDir& dir) { ASSERT_EQ(::mkfifo((dir / "Ini.ini").c_str(), 0644), 0); }},
        {"SymlinkLoop",
         [](const TempDir& dir) {
             ASSERT_EQ(::symlink("Other.ini", (dir / "Ini.ini").c_str()), 0);
             ASSERT_EQ(::symlink("Ini.ini", (dir / "Other.ini").c_str()), 0);
         }},
        {"DanglingSymlink",
         [](const TempDir& dir) { ASSERT_EQ(::symlink("none/Ini.ini", (dir / "Ini.ini").c_str()), 0); }},
    };
}

class ReadStatus : public testing::TestWithParam<StatusRow> {};

TEST_P(ReadStatus, SaysFoundOrAbsent) {
    const StatusRow& row = GetParam();
    const TempDir dir;
    ASSERT_NO_FATAL_FAILURE(row.make(dir));
    // The bytes of a regular file (a FIFO would block the test's own read).
    const auto bytes = [&]() -> std::optional<std::string> {
        struct stat st {};
        if (::lstat((dir / "Ini.ini").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        return ReadBytes(dir / "Ini.ini");
    };
    const Names names_before = ListDir(dir.Path());
    const std::optional<std::string> bytes_before = bytes();
    EXPECT_EQ(store::ReadValue(dir / "Ini.ini", row.section, "X"), row.expected);
    EXPECT_EQ(store::ReadString(dir / "Ini.ini", row.section, "X"), row.expected.value);
    EXPECT_EQ(ListDir(dir.Path()), names_before);
    EXPECT_FILE_EQ(bytes(), bytes_before);
}

INSTANTIATE_TEST_SUITE_P(Store, ReadStatus, testing::ValuesIn(StatusRows()), RowName<StatusRow>);

TEST(Read, AbsentFileAndFolderGiveEmpty) {
    const TempDir dir;
    EXPECT_EQ(store::ReadString(dir / "Ini.ini", "P", "X"), "");
    EXPECT_EQ(store::ReadString(dir / "none/Ini.ini", "P", "X"), "");
    EXPECT_EQ(store::ReadString("", "P", "X"), "");
}

// Files larger than the reader's buffer, with lines longer than it and the
// sought lines on either side of its boundaries: the reader agrees with the
// text function on the whole bytes.
TEST(Read, LargeFilesAgreeWithWholeText) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    constexpr std::size_t kPiece = store::internal::kReadChunk;
    std::string text = "; big\n";
    // A line longer than a piece across the first boundary, and the
    // sought section's long line right after it.
    int long_at = -1;
    for (int s = 0; text.size() < 3 * kPiece; ++s) {
        text += "[Section" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < 12; ++k) {
            text += "Key" + std::to_string(k) + " = value " + std::to_string(s * 100 + k) + "\r\n";
        }
        if (long_at < 0 && text.size() > kPiece - 50000) {
            long_at = s;
            text += "Long=" + std::string(kPiece + 100000, 'L') + "\r\n";
            text += "[Position]\r\nX=" + std::string(70000, ' ') + "42\r\n";
        }
    }
    text += "[Checked]\r\nBoolean = 1";
    WriteBytes(path, text);
    const std::string long_section = "Section" + std::to_string(long_at);
    const std::vector<std::pair<std::string, std::string>> queries = {
        {"Section0", "Key0"},   {long_section, "Long"},  {"Section399", "Key11"}, {"Position", "X"},
        {"Checked", "Boolean"}, {"Checked", "Other"},    {"Section2000", "Key3"}, {"Absent", "Key0"},
        {"section200", "KEY5"}, {long_section, "Key11"},
    };
    for (const auto& [section, key] : queries) {
        EXPECT_EQ(store::ReadString(path, section, key), store::FindValue(text, section, key))
            << section << "/" << key;
    }
    EXPECT_EQ(store::ReadString(path, "Position", "X"), "42");
    EXPECT_EQ(store::ReadString(path, "Checked", "Boolean"), "1");
    EXPECT_EQ(store::ReadString(path, long_section, "Long"), std::string(2047, 'L'));
}

TEST(Read, LineLongerThanTheBufferAtTheStart) {
    const TempDir dir;
    const std::string text = std::string(store::internal::kReadChunk + 72000, '#') + "\n[P]\nX=1";
    WriteBytes(dir / "Ini.ini", text);
    EXPECT_EQ(store::ReadString(dir / "Ini.ini", "P", "X"), "1");
}

// A file of 256 MiB without a line end until its last lines (a sparse
// hole, as a file extended by a truncate is): the read keeps its buffer's
// size, so a child's peak memory grows by a small part of the file, not by
// twice the file as a buffer doubled for the whole line would.
TEST(Read, HugeLineTakesBoundedMemory) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    constexpr off_t kHole = off_t{256} << 20;
    constexpr long kMostGrowthKiB = 32 * 1024;
    const std::string tail = "\n[Position]\nX=321\n";
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), kHole), static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    const ChildResult child = RunInChild(
        [&](std::string& out) {
            rusage before{};
            ::getrusage(RUSAGE_SELF, &before);
            const store::ReadResult read = store::ReadValue(path, "Position", "X");
            rusage after{};
            ::getrusage(RUSAGE_SELF, &after);
            out = testing::PrintToString(read) + "\n" + std::to_string(after.ru_maxrss - before.ru_maxrss);
            return 0;
        },
        false);
    ASSERT_EQ(child.code, 0) << child.output;
    const std::size_t split = child.output.find('\n');
    ASSERT_NE(split, std::string::npos) << child.output;
    EXPECT_EQ(child.output.substr(0, split), testing::PrintToString(Found("321")));
    const long grew_kib = std::stol(child.output.substr(split + 1));
    RecordProperty("peak_growth_kib", std::to_string(grew_kib));
    EXPECT_LT(grew_kib, kMostGrowthKiB)
        << "peak memory grew by " << grew_kib << " KiB reading a " << (kHole >> 20) << " MiB line";
}

// ---------------------------------------------------------------- writing

TEST(Write, SuccessiveSavesKeepEverythingElse) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    WriteBytes(path, "; mine\r\n[Other]\r\nkeep=1\r\n");
    for (int i = 0; i < 3; ++i) {
        store::WriteString(path, "Position", "X", std::to_string(100 + i));
        store::WriteString(path, "Position", "Y", std::to_string(200 + i));
        store::WriteString(path, "Checked", "Boolean", std::to_string(i % 2));
    }
    EXPECT_FILE_EQ(
        ReadBytes(path),
        "; mine\r\n[Other]\r\nkeep=1\r\n[Position]\r\nX=102\r\nY=202\r\n[Checked]\r\nBoolean=0\r\n");
}

TEST(Write, LargeFileChangesOnlyTheValue) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    std::string head;
    for (int i = 0; i < 100000; ++i) head += "k" + std::to_string(i) + "=\xFFv\n";
    const std::string before = "[Big]\n" + head + "[Checked]\nBoolean=10\n; tail\n";
    WriteBytes(path, before);
    store::WriteString(path, "Checked", "Boolean", "1");
    EXPECT_FILE_EQ(ReadBytes(path), "[Big]\n" + head + "[Checked]\nBoolean=1\n; tail\n");
}

TEST(Write, InvalidNamesAndValuesAreRefused) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    WriteBytes(path, "[P]\nX=1\n");
    for (const auto& [section, key, value] :
         std::vector<std::tuple<std::string, std::string, std::string>>{{"", "X", "1"},
                                                                        {"P]", "X", "1"},
                                                                        {" P", "X", "1"},
                                                                        {"P", "", "1"},
                                                                        {"P", "X=", "1"},
                                                                        {"P", ";X", "1"},
                                                                        {"P", "X", "1\n[Q]"},
                                                                        {"P", "X", "1\r"}}) {
        try {
            store::WriteString(path, section, key, value);
            ADD_FAILURE() << "accepted [" << section << "] " << key << "=" << value;
        } catch (const store::WriteError& e) {
            EXPECT_EQ(e.ErrorNumber(), EINVAL);
        }
    }
    EXPECT_FILE_EQ(ReadBytes(path), "[P]\nX=1\n");
}

TEST(Write, RelativePathAndRootedFolder) {
    const TempDir dir;
    const std::string old_cwd = std::filesystem::current_path().string();
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    store::WriteString("Ini.ini", "P", "X", "1");
    EXPECT_EQ(store::ReadString("Ini.ini", "P", "X"), "1");
    store::WriteString("./Ini.ini", "P", "X", "2");
    EXPECT_EQ(store::ReadString("Ini.ini", "P", "X"), "2");
    ASSERT_EQ(::chdir(old_cwd.c_str()), 0);
    EXPECT_FILE_EQ(ReadBytes(dir / "Ini.ini"), "[P]\nX=2\n");
}

// A write killed between giving its temporary file a name and renaming it
// leaves that name and its lock file, whose record names it; the next
// write takes the lock over and removes that name. Names of the temporary
// form that no dead writer's record gives (another machine's writer at
// work in a shared folder, an earlier build's, or only similar) are never
// touched, nor listed: nobody's names cost a save anything.
TEST(Write, ADeadWritersNamesAreRemovedNoOthers) {
    for (const bool file_exists : {true, false}) {
        SCOPED_TRACE(file_exists ? "file exists" : "new file");
        const TempDir dir;
        const std::string path = dir / "Ini.ini";
        const std::string prefix = store::TempPrefixFor("Ini.ini");
        EXPECT_EQ(prefix, ".Ini.ini.stayput-");
        if (file_exists) WriteBytes(path, "[P]\nX=1\n");
        const std::string dead = prefix + "0123456789abcdef";
        const std::string others[] = {prefix + "tmp", prefix + "00000000c0ffee77", prefix + "notes"};
        for (const std::string& name : {dead, others[0], others[1], others[2]}) {
            WriteBytes(dir / name, "[P]\nX=" + name + "\n");
        }
        const std::string lock = dir / store::internal::LockNameFor("Ini.ini");
        // Left in a boot before this one.
        const std::string record = LockRecord(4242, 777, dead, "00000000-0000-0000-0000-000000000000");
        ASSERT_EQ(::symlink(record.c_str(), lock.c_str()), 0);
        store::WriteString(path, "P", "X", "2");
        EXPECT_FILE_EQ(ReadBytes(path), "[P]\nX=2\n");
        EXPECT_EQ(ListDir(dir.Path()), (Names{others[1], others[2], others[0], "Ini.ini"}));
    }
}

// ---------------------------------------------------------------- permissions

TEST(Permissions, ModeBitsAreKept) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    const mode_t old_umask = ::umask(077);
    // Write-only (0200) only as root: anyone else may not read the file, and
    // a file that cannot be read is refused, never rewritten unread.
    std::vector<mode_t> modes{0640u, 0664u, 0604u};
    if (IsRoot()) modes.push_back(0200u);
    modes.push_back(0600u);
    for (const mode_t mode : modes) {
        WriteBytes(path, "[P]\nX=1\n", mode);
        store::WriteString(path, "P", "X", "2");
        EXPECT_EQ(ModeOf(path), mode) << std::oct << mode;
    }
    ::umask(old_umask);
}

TEST(Permissions, NewFileFollowsUmask) {
    const TempDir dir;
    const mode_t old_umask = ::umask(022);
    store::WriteString(dir / "a.ini", "P", "X", "1");
    ::umask(077);
    store::WriteString(dir / "b.ini", "P", "X", "1");
    ::umask(old_umask);
    EXPECT_EQ(ModeOf(dir / "a.ini"), 0644u);
    EXPECT_EQ(ModeOf(dir / "b.ini"), 0600u);
}

TEST(Permissions, OwnerIsKeptWhenRoot) {
    if (!IsRoot()) GTEST_SKIP() << "only root can give a file away";
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    WriteBytes(path, "[P]\nX=1\n", 0640);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    store::WriteString(path, "P", "X", "2");
    const struct stat st = Stat(path);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FILE_EQ(ReadBytes(path), "[P]\nX=2\n");
}

// No write permission bit at all: read-only, even for root.
TEST(Permissions, ReadOnlyFileIsRefused) {
    for (const mode_t mode : {0444u, 0400u, 0000u, 0555u}) {
        const TempDir dir;
        const std::string path = dir / "Ini.ini";
        WriteBytes(path, "[P]\nX=1\n", mode);
        EXPECT_TRUE(Refused(path, "P", "X", "2")) << std::oct << mode;
        EXPECT_TRUE(Refused(path, "Q", "Y", "2")) << std::oct << mode;
        EXPECT_EQ(ModeOf(path), mode);
        EXPECT_EQ(ListDir(dir.Path()), Names{"Ini.ini"});
        ::chmod(path.c_str(), 0600);
        EXPECT_FILE_EQ(ReadBytes(path), "[P]\nX=1\n");
    }
}

TEST(Permissions, ReadOnlyFileIsStillRead) {
    const TempDir dir;
    WriteBytes(dir / "Ini.ini", "[P]\nX=1\n", 0444);
    EXPECT_EQ(store::ReadString(dir / "Ini.ini", "P", "X"), "1");
}

// A folder in which the file cannot be created refuses, and creates nothing.
TEST(Permissions, UnwritableFolderRefusesNewFile) {
    const TempDir dir;
    const std::string folder = dir / "app";
    MakeDir(folder, 0555);
    const std::string path = folder + "/Ini.ini";
    const ChildResult child = RunInChild([&](std::string&) { return TryWrite(path, "P", "X", "1"); }, true);
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, kRefused);
    EXPECT_EQ(ListDir(folder), Names{});
}

// The folder refuses a temporary file but the file may be written: the
// write goes into the file itself.
TEST(Permissions, UnwritableFolderWritableFileIsWrittenInPlace) {
    const TempDir dir;
    const std::string folder = dir / "app";
    MakeDir(folder, 0755);
    const std::string path = folder + "/Ini.ini";
    WriteBytes(path, "; keep\n[P]\nX=5\nY=1234\n[Q]\n", 0644);
    GiveToTestUser(path);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const ino_t inode = Stat(path).st_ino;

    const ChildResult child = RunInChild(
        [&](std::string&) {
            for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                     {"X", "7"}, {"Y", "1"}, {"Z", "-1"}, {"X", "10"}}) {
                if (const int code = TryWrite(path, "P", key, value); code != kOk) return 10 + code;
            }
            return kOk;
        },
        true);
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, kOk);
    EXPECT_FILE_EQ(ReadBytes(path), "; keep\n[P]\nX=10\nY=1\nZ=-1\n[Q]\n");
    EXPECT_EQ(Stat(path).st_ino, inode);
    EXPECT_EQ(ListDir(folder), Names{"Ini.ini"});
}

// A file that exists but cannot be read reads as absent and is never
// rewritten (its unread content would be lost).
TEST(Permissions, UnreadableFileIsNeverRewritten) {
    const TempDir dir;
    const std::string folder = dir / "app";
    MakeDir(folder, 0755);
    const std::string path = folder + "/Ini.ini";
    WriteBytes(path, "[P]\nX=5\n", 0200);
    GiveToTestUser(path);
    const ChildResult child = RunInChild(
        [&](std::string& out) {
            out = testing::PrintToString(store::ReadValue(path, "P", "X"));
            return TryWrite(path, "P", "X", "1");
        },
        true);
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, kRefused);
    EXPECT_EQ(child.output, "absent");
    EXPECT_EQ(ModeOf(path), 0200u);
    ::chmod(path.c_str(), 0600);
    EXPECT_FILE_EQ(ReadBytes(path), "[P]\nX=5\n");
    EXPECT_EQ(ListDir(folder), Names{"Ini.ini"});
}

// A folder that cannot be listed (no read permission) can still be written
// in: the locks are on the file itself, and only the clean-up of stale
// temporary names needs the listing.
TEST(Permissions, UnlistableFolderStillWorks) {
    const TempDir dir;
    const std::string folder = dir / "app";
    MakeDir(folder, 0333);
    const std::string path = folder + "/Ini.ini";
    const ChildResult child = RunInChild(
        [&](std::string& out) {
            if (const int code = TryWrite(path, "P", "X", "1"); code != kOk) return 10 + code;
            if (const int code = TryWrite(path, "P", "Y", "2"); code != kOk) return 20 + code;
            if (const int code = TryWrite(path, "P", "X", "3"); code != kOk) return 30 + code;
            out = store::ReadString(path, "P", "X");
            return kOk;
        },
        true);
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, kOk);
    EXPECT_EQ(child.output, "3");
    ::chmod(folder.c_str(), 0755);
    EXPECT_FILE_EQ(ReadBytes(path), "[P]\nX=3\nY=2\n");
    EXPECT_EQ(ListDir(folder), Names{"Ini.ini"});
}

// ---------------------------------------------------------------- not a regular file

TEST(NotRegular, FolderNamedLikeTheFile) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    EXPECT_EQ(store::ReadString(path, "P", "X"), "");
    EXPECT_TRUE(Refused(path, "P", "X", "1"));
    EXPECT_TRUE(S_ISDIR(Stat(path).st_mode));
    EXPECT_EQ(ListDir(path), Names{});
    EXPECT_EQ(ListDir(dir.Path()), Names{"Ini.ini"});
}

TEST(NotRegular, FifoReadsAsAbsentWithoutBlocking) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    EXPECT_EQ(store::ReadString(path, "P", "X"), "");
    EXPECT_TRUE(Refused(path, "P", "X", "1"));
    EXPECT_TRUE(S_ISFIFO(Stat(path).st_mode));
}

TEST(NotRegular, MissingFolderRefuses) {
    const TempDir dir;
    EXPECT_TRUE(Refused(dir / "none/Ini.ini", "P", "X", "1"));
    EXPECT_TRUE(Refused(dir / "Ini.ini/", "P", "X", "1"));
    EXPECT_TRUE(Refused(dir.Path() + "/..", "P", "X", "1"));
    EXPECT_EQ(ListDir(dir.Path()), Names{});
}

// ---------------------------------------------------------------- symlinks

std::string LinkText(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

TEST(Symlink, RelativeLinkIsWrittenThroughAndStaysALink) {
    const TempDir dir;
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    WriteBytes(dir / "real/target.ini", "[P]\r\nX=1\r\n", 0640);
    ASSERT_EQ(::symlink("real/target.ini", (dir / "Ini.ini").c_str()), 0);
    store::WriteString(dir / "Ini.ini", "P", "X", "2");
    EXPECT_TRUE(S_ISLNK(Stat(dir / "Ini.ini").st_mode));
    EXPECT_EQ(LinkText(dir / "Ini.ini"), "real/target.ini");
    EXPECT_FILE_EQ(ReadBytes(dir / "real/target.ini"), "[P]\r\nX=2\r\n");
    EXPECT_EQ(ModeOf(dir / "real/target.ini"), 0640u);
    EXPECT_EQ(store::ReadString(dir / "Ini.ini", "P", "X"), "2");
    EXPECT_EQ(ListDir(dir.Path()), (Names{"Ini.ini", "real"}));
    EXPECT_EQ(ListDir(dir / "real"), Names{"target.ini"});
}

TEST(Symlink, ChainOfAbsoluteAndRelativeLinks) {
    const TempDir dir;
    ASSERT_EQ(::mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "b").c_str(), 0755), 0);
    WriteBytes(dir / "b/final.ini", "[P]\nX=1\n");
    ASSERT_EQ(::symlink("../b/final.ini", (dir / "a/hop.ini").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "a/hop.ini").c_str(), (dir / "Ini.ini").c_str()), 0);
    store::WriteString(dir / "Ini.ini", "P", "X", "2");
    EXPECT_FILE_EQ(ReadBytes(dir / "b/final.ini"), "[P]\nX=2\n");
    EXPECT_TRUE(S_ISLNK(Stat(dir / "Ini.ini").st_mode));
    EXPECT_TRUE(S_ISLNK(Stat(dir / "a/hop.ini").st_mode));
    EXPECT_EQ(ListDir(dir / "a"), Names{"hop.ini"});
    EXPECT_EQ(ListDir(dir / "b"), Names{"final.ini"});
}

TEST(Symlink, DanglingLinkCreatesItsTarget) {
    const TempDir dir;
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("real/new.ini", (dir / "Ini.ini").c_str()), 0);
    EXPECT_EQ(store::ReadString(dir / "Ini.ini", "P", "X"), "");
    store::WriteString(dir / "Ini.ini", "P", "X", "1");
    EXPECT_FILE_EQ(ReadBytes(dir / "real/new.ini"), "[P]\nX=1\n");
    EXPECT_EQ(LinkText(dir / "Ini.ini"), "real/new.ini");
}

TEST(Symlink, LoopAndLinkToFolderRefuse) {
    const TempDir dir;
    ASSERT_EQ(::symlink("Ini.ini", (dir / "Ini.ini").c_str()), 0);
    EXPECT_EQ(store::ReadString(dir / "Ini.ini", "P", "X"), "");
    EXPECT_TRUE(Refused(dir / "Ini.ini", "P", "X", "1"));
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("folder", (dir / "other.ini").c_str()), 0);
    EXPECT_TRUE(Refused(dir / "other.ini", "P", "X", "1"));
    EXPECT_EQ(ListDir(dir / "folder"), Names{});
}

TEST(Symlink, ReadOnlyTargetRefuses) {
    const TempDir dir;
    WriteBytes(dir / "target.ini", "[P]\nX=1\n", 0444);
    ASSERT_EQ(::symlink("target.ini", (dir / "Ini.ini").c_str()), 0);
    EXPECT_TRUE(Refused(dir / "Ini.ini", "P", "X", "2"));
    EXPECT_EQ(store::ReadString(dir / "Ini.ini", "P", "X"), "1");
}

// Saves X=2 through `path` and reads X back. Where the links on the way
// may be followed, both reach `target`; else the save is refused, the read
// finds nothing, and `target` still holds `untouched` (nothing: no file).
void ExpectLinkRule(const std::string& path, const std::string& target, bool followed,
                    const std::optional<std::string>& untouched) {
    const int code = TryWrite(path, "P", "X", "2");
    const store::ReadResult read = store::ReadValue(path, "P", "X");
    if (followed) {
        EXPECT_EQ(code, kOk);
        EXPECT_FILE_EQ(ReadBytes(target), "[P]\nX=2\n");
        EXPECT_EQ(read, Found("2"));
    } else {
        EXPECT_EQ(code, kRefused);
        EXPECT_FILE_EQ(ReadBytes(target), untouched);
        EXPECT_EQ(read, kAbsent);
    }
}

// A link that another user planted in a folder where anyone may create
// names: followed only when it belongs to the saving user or to the
// folder's owner, as the kernel does in sticky world-writable folders.
struct PlantedRow {
    std::string name;
    Owner folder_owner = Owner::kRoot;
    bool link_of_test_user = true;  // else root's own
    bool dangling = false;          // to a name in a folder only root may write
    bool followed = false;
};

class PlantedLink : public testing::TestWithParam<PlantedRow> {};

TEST_P(PlantedLink, FollowedOnlyWhenItsOwnerMay) {
    const PlantedRow& row = GetParam();
    if (!IsRoot()) GTEST_SKIP() << "needs root to plant another user's link";
    const TempDir dir;
    const std::string shared = dir / "shared";
    ASSERT_NO_FATAL_FAILURE(MakeDir(shared, 0777, row.folder_owner));
    ASSERT_NO_FATAL_FAILURE(MakeDir(dir / "private", 0755, Owner::kRoot));
    const std::string target = dir / (row.dangling ? "private/new.ini" : "private/target.ini");
    if (!row.dangling) WriteBytes(target, "[P]\nX=1\n", 0644);
    const std::string path = shared + "/Ini.ini";
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    if (row.link_of_test_user) GiveToTestUser(path);

    ExpectLinkRule(path, target, row.followed,
                   row.dangling ? std::nullopt : std::optional<std::string>("[P]\nX=1\n"));
    EXPECT_TRUE(S_ISLNK(Stat(path).st_mode));
    EXPECT_EQ(ListDir(shared), Names{"Ini.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Store, PlantedLink,
    testing::Values(PlantedRow{"OtherUsersLinkToAFileIsRefused", Owner::kRoot, true, false, false},
                    PlantedRow{"OtherUsersDanglingLinkIsRefused", Owner::kRoot, true, true, false},
                    PlantedRow{"FolderOwnersLinkIsFollowed", Owner::kTestUser, true, false, true},
                    PlantedRow{"OwnLinkIsFollowed", Owner::kRoot, false, false, true},
                    PlantedRow{"OwnDanglingLinkCreatesItsTarget", Owner::kRoot, false, true, true}),
    RowName<PlantedRow>);

// The same rule for every link on the path, not only the last: another
// user's link that takes the place of a folder on the way (in a folder
// open to all, not sticky) is refused, and so is one that the saving
// user's own link passes through.
struct FolderLinkRow {
    std::string name;
    Owner folder_owner = Owner::kRoot;
    bool link_of_test_user = true;  // else root's own
    bool through_own_link = false;  // the path is root's own link to shared/app/Ini.ini
    bool followed = false;
};

class FolderLink : public testing::TestWithParam<FolderLinkRow> {};

TEST_P(FolderLink, FollowedOnlyWhenItsOwnerMay) {
    const FolderLinkRow& row = GetParam();
    if (!IsRoot()) GTEST_SKIP() << "needs root to plant another user's link";
    const TempDir dir;
    const std::string shared = dir / "shared";
    ASSERT_NO_FATAL_FAILURE(MakeDir(shared, 0777, row.folder_owner));
    ASSERT_NO_FATAL_FAILURE(MakeDir(dir / "private", 0700, Owner::kRoot));
    const std::string target = dir / "private/Ini.ini";
    WriteBytes(target, "[P]\nX=1\n", 0600);
    ASSERT_EQ(::symlink((dir / "private").c_str(), (shared + "/app").c_str()), 0);
    if (row.link_of_test_user) GiveToTestUser(shared + "/app");
    std::string path = shared + "/app/Ini.ini";
    if (row.through_own_link) {
        ASSERT_EQ(::symlink("shared/app/Ini.ini", (dir / "Ini.ini").c_str()), 0);
        path = dir / "Ini.ini";
    }

    ExpectLinkRule(path, target, row.followed, "[P]\nX=1\n");
    EXPECT_EQ(ListDir(dir / "private"), Names{"Ini.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Store, FolderLink,
    testing::Values(FolderLinkRow{"OtherUsersLinkAsTheFolderIsRefused", Owner::kRoot, true, false, false},
                    FolderLinkRow{"OwnLinkThroughOtherUsersFolderLinkIsRefused", Owner::kRoot, true, true,
                                  false},
                    FolderLinkRow{"OwnFolderLinkIsFollowed", Owner::kRoot, false, false, true},
                    FolderLinkRow{"OwnLinkThroughOwnFolderLinkIsFollowed", Owner::kRoot, false, true, true},
                    FolderLinkRow{"FolderOwnersLinkIsFollowed", Owner::kTestUser, true, false, true}),
    RowName<FolderLinkRow>);

// The owner of a link and its text are those of one link: another user who
// swaps root's own link with a link of theirs (to a file only root may
// write) in a loop, in a folder open to all, never gets a save or a read
// of root's through their link. Root's saves may be refused meanwhile.
TEST(LinkRace, OwnerAndTextAreOfOneLink) {
    if (!IsRoot()) GTEST_SKIP() << "needs root and another user";
    const TempDir dir;
    const std::string shared = dir / "shared";
    ASSERT_NO_FATAL_FAILURE(MakeDir(shared, 0777, Owner::kRoot));
    ASSERT_NO_FATAL_FAILURE(MakeDir(dir / "mine", 0755, Owner::kRoot));
    ASSERT_NO_FATAL_FAILURE(MakeDir(dir / "private", 0700, Owner::kRoot));
    WriteBytes(dir / "mine/Ini.ini", "[P]\nX=1\n", 0644);
    WriteBytes(dir / "private/Ini.ini", "[P]\nX=private\n", 0600);
    const std::string path = shared + "/Ini.ini";
    ASSERT_EQ(::symlink((dir / "mine/Ini.ini").c_str(), path.c_str()), 0);
    Handshake swapping;
    testsupport::Child swapper = testsupport::Child::Fork(
        [&](std::string& out) {
            const std::string theirs = shared + "/theirs";
            if (::symlink((dir / "private/Ini.ini").c_str(), theirs.c_str()) != 0) {
                out = "could not make the link";
                return 1;
            }
            if (!swapping.SayHolding()) return 2;
            for (long swaps = 0;; ++swaps) {
                pollfd let_go{swapping.LetGo(), POLLIN, 0};
                if (swaps % 64 == 0 && ::poll(&let_go, 1, 0) != 0) return 0;
                if (::renameat2(AT_FDCWD, theirs.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) != 0) {
                    out = std::string("swap: ") + std::strerror(errno);
                    return 3;
                }
            }
        },
        ForkOptions(true));
    ASSERT_TRUE(swapping.WaitHolding());
    int saved = 0;
    int leaked_reads = 0;
    for (int i = 0; i < 400; ++i) {
        if (TryWrite(path, "P", "K" + std::to_string(i), std::to_string(i)) == kOk) ++saved;
        if (store::ReadString(path, "P", "X") == "private") ++leaked_reads;
    }
    swapping.Release();
    const ChildResult result = FinishChild(swapper);
    EXPECT_EQ(result.code, 0) << result.output;
    EXPECT_FILE_EQ(ReadBytes(dir / "private/Ini.ini"), "[P]\nX=private\n");
    EXPECT_EQ(leaked_reads, 0);
    EXPECT_EQ(ListDir(dir / "private"), Names{"Ini.ini"});
    RecordProperty("saved", saved);
}

// ---------------------------------------------------------------- hard links

// A file with a second name is edited where it is: both names see the save.
TEST(HardLink, BothNamesKeepTheFile) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    WriteBytes(path, "; two names\n[P]\nX=1\n", 0640);
    ASSERT_EQ(::link(path.c_str(), (dir / "other.ini").c_str()), 0);
    const ino_t inode = Stat(path).st_ino;
    store::WriteString(path, "P", "X", "22");
    store::WriteString(path, "Q", "Y", "3");
    EXPECT_FILE_EQ(ReadBytes(path), "; two names\n[P]\nX=22\n[Q]\nY=3\n");
    EXPECT_FILE_EQ(ReadBytes(dir / "other.ini"), ReadBytes(path));
    EXPECT_EQ(Stat(path).st_ino, inode);
    EXPECT_EQ(Stat(path).st_nlink, 2u);
    EXPECT_EQ(ListDir(dir.Path()), (Names{"Ini.ini", "other.ini"}));
}

// ---------------------------------------------------------------- a lock held by another program

enum class LockKind {
    kOfd,          // an open-file-description lock over the whole file
    kClassic,      // a classic POSIX record lock over the whole file
    kWritersByte,  // an OFD lock on the one byte earlier writers locked
};

struct ForeignRow {
    std::string name;
    bool second_name = false;  // the file has two names: edited in place
    short lock = F_RDLCK;      // F_RDLCK: a reader's, who may only read; F_WRLCK: one who may write
    LockKind kind = LockKind::kOfd;
    int hold_ms = 60000;  // then the holder lets go
};

// Another user holds a lock on the file. A reader's (it may only read the
// file) never holds a save up where the folder takes the lock file: the
// close's three writes land at once, or, on an edit in place, after one
// bound at most. One who may write the file and holds a write lock over
// all of it is a writer: the three writes of a close share one budget (as
// TIniFile's do), and a holder that lets go within the bound lets them all
// through; one that does not makes the first refused after one bound and
// the two others at once, on the path that replaces the file and on the
// one that edits it in place: the close ends within one bound in all, and
// the file is as it was.
class ForeignLock : public testing::TestWithParam<ForeignRow> {};

TEST_P(ForeignLock, ACloseEndsWithinOneBound) {
    const ForeignRow& row = GetParam();
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    WriteBytes(path, "[P]\nX=1\n", row.lock == F_WRLCK ? 0666 : 0644);
    if (row.second_name) {
        ASSERT_EQ(::link(path.c_str(), (dir / "other.ini").c_str()), 0);
    }
    Handshake handshake;
    testsupport::Child holder = testsupport::Child::Fork(
        [&](std::string& out) {
            const int fd = ::open(path.c_str(), (row.lock == F_WRLCK ? O_RDWR : O_RDONLY) | O_CLOEXEC);
            struct flock lock {};
            lock.l_type = row.lock;
            lock.l_whence = SEEK_SET;
            if (row.kind == LockKind::kWritersByte) {
                lock.l_start = store::internal::kLockBase;
                lock.l_len = 1;
            }
            const int command = row.kind == LockKind::kClassic ? F_SETLK : F_OFD_SETLK;
            if (fd < 0 || ::fcntl(fd, command, &lock) != 0) {
                out = "could not lock " + path;
                return 2;
            }
            if (!handshake.SayHolding()) return 3;
            pollfd until_released{handshake.LetGo(), POLLIN, 0};
            ::poll(&until_released, 1, row.hold_ms);
            return 0;
        },
        ForkOptions(true));
    ASSERT_TRUE(handshake.WaitHolding()) << "the holder did not take the lock";

    store::WaitBudget budget;
    const auto start = std::chrono::steady_clock::now();
    int refused = 0;
    for (const auto& [section, key, value] : {std::tuple{"P", "X", "2"}, {"P", "Y", "3"}, {"Q", "Z", "4"}}) {
        try {
            store::WriteString(path, section, key, value, budget);
        } catch (const store::WriteError& e) {
            ++refused;
            EXPECT_EQ(e.ErrorNumber(), EAGAIN) << e.what();
        }
    }
    const auto took = std::chrono::steady_clock::now() - start;
    const bool writer = row.lock == F_WRLCK;
    const bool lets_go = std::chrono::milliseconds(row.hold_ms) < store::WaitBudget::kDefault;
    // A reader is never waited for until it lets go.
    EXPECT_EQ(holder.HasExited(), writer && lets_go) << "the saves returned only once the holder let go";
    handshake.Release();
    const ChildResult result = FinishChild(holder);
    EXPECT_EQ(result.code, 0) << result.output;

    const bool saved = !writer || lets_go;
    EXPECT_EQ(refused, saved ? 0 : 3);
    EXPECT_FILE_EQ(ReadBytes(path), saved ? "[P]\nX=2\nY=3\n[Q]\nZ=4\n" : "[P]\nX=1\n");
    EXPECT_EQ(Stat(path).st_nlink, row.second_name ? 2u : 1u);
    EXPECT_EQ(ListDir(dir.Path()), row.second_name ? (Names{"Ini.ini", "other.ini"}) : Names{"Ini.ini"});
    // One bound, not one per write: three would take three times as long.
    EXPECT_LT(took, store::WaitBudget::kDefault * 3 / 2)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(
    Store, ForeignLock,
    testing::Values(ForeignRow{"AReadersOfdLock", false},
                    ForeignRow{"AReadersClassicLock", false, F_RDLCK, LockKind::kClassic},
                    ForeignRow{"AReadersLockOnTheWritersByte", false, F_RDLCK, LockKind::kWritersByte},
                    ForeignRow{"AReadersLockOnAFileEditedInPlace", true},
                    ForeignRow{"ByAWriterOnTheFile", false, F_WRLCK},
                    ForeignRow{"ByAWriterOnTheFileEditedInPlace", true, F_WRLCK},
                    ForeignRow{"AWriterLetsGoWithinTheBound", false, F_WRLCK, LockKind::kOfd, 1000},
                    ForeignRow{"AWriterLetsGoWithinTheBoundInPlace", true, F_WRLCK, LockKind::kOfd, 1000}),
    RowName<ForeignRow>);

// ---------------------------------------------------------------- reading during edits in place

// A reader of the store during saves written in place (the file has a
// second name) sees only values that were written: never a line made of
// two versions of the file, nor the old bytes left behind a shorter edit.
// Each save moves everything after the first key by 8 bytes, back and forth;
// the keys read are those on the lines where the reader's pieces
// (kReadChunk) meet, which a reader without the lock would see torn.
TEST(ReadDuringEdits, OnlyWrittenValuesAreSeen) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    std::string text = "[P]\nX=1\n[F]\n";
    constexpr std::size_t kPiece = store::internal::kReadChunk;
    for (int i = 0; text.size() < 2 * kPiece + 44 * 1024; ++i)
        text += "k" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
    text += "[Q]\nY=end\n";
    WriteBytes(path, text, 0644);
    ASSERT_EQ(::link(path.c_str(), (dir / "other.ini").c_str()), 0);

    // The keys whose lines hold a piece boundary, in either version.
    std::vector<std::string> keys;
    for (const std::size_t shift : {std::size_t{0}, std::size_t{8}}) {
        for (const std::size_t boundary : {kPiece, 2 * kPiece}) {
            const std::size_t at = boundary - shift;
            const std::size_t start = text.rfind('\n', at) + 1;
            const std::string line = text.substr(start, text.find('=', start) - start);
            keys.push_back(line);
        }
    }
    // The writer saves until the test has read after enough of its saves,
    // so the reads overlap the saves however fast or slow the machine is.
    Handshake saving;
    testsupport::Child writer = testsupport::Child::Fork(
        [&](std::string& out) {
            if (!saving.SayHolding()) return 2;
            for (int i = 0;; ++i) {
                pollfd let_go{saving.LetGo(), POLLIN, 0};
                if (::poll(&let_go, 1, 0) != 0) return 0;
                if (!SavedOrSaid(path, "P", "X", i % 2 == 0 ? "123456789" : "1", out)) return 1;
            }
        },
        ForkOptions(false));
    ASSERT_TRUE(saving.WaitHolding());
    // A load of a few values after each save seen, as programs starting
    // now and then would: a reader that never pauses could keep the
    // writer from its turn, which it then takes after its budget.
    constexpr int kSavesSeen = 60;
    // One budget for all the reads, as a TIniFile has, and a small one:
    // waits for a writer at work refill it, so it is never spent (once it
    // was, and reads went on without the lock).
    store::WaitBudget budget(std::chrono::milliseconds(200));
    int reads = 0;
    std::vector<std::string> torn;
    const auto modified = [&] {
        const struct stat st = Stat(path);
        return std::pair(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    };
    auto seen = modified();
    for (int saves = 0; saves < kSavesSeen; ++saves) {
        ASSERT_TRUE(testsupport::WaitUntil(testsupport::Deadline(std::chrono::seconds(10)),
                                           [&] { return modified() != seen || writer.HasExited(); }));
        if (writer.HasExited()) break;
        seen = modified();
        for (const std::string& key : keys) {
            const std::string value = store::ReadString(path, "F", key, budget);
            ++reads;
            if (value != "v" + key.substr(1)) torn.push_back(key + "=" + value);
        }
        const std::string y = store::ReadString(path, "Q", "Y", budget);
        if (y != "end") torn.push_back("Y=" + y);
    }
    saving.Release();
    const ChildResult result = FinishChild(writer);
    EXPECT_EQ(result.code, 0) << result.output;
    EXPECT_EQ(torn.size(), 0u) << "of " << reads << " reads, first: " << (torn.empty() ? "" : torn[0]);
    EXPECT_EQ(Stat(path).st_nlink, 2u);
}

// ---------------------------------------------------------------- a large file, four writers

// Four writers save into an 8 MB file at once: each waits its turn, however
// long the others' saves take; none is refused and no key is lost.
TEST(LargeFile, FourWritersLoseNothingAndAreNotRefused) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    std::string text = "[Big]\n";
    for (int i = 0; text.size() < 8 * 1024 * 1024; ++i) text += "key" + std::to_string(i) + "=some value\n";
    WriteBytes(path, text, 0666);
    constexpr int kWriters = 4;
    constexpr int kSaves = 6;
    std::vector<testsupport::Child> children;
    for (int w = 0; w < kWriters; ++w) {
        children.push_back(testsupport::Child::Fork(
            [&, w](std::string& out) {
                for (int i = 0; i < kSaves; ++i) {
                    const std::string key = "w" + std::to_string(w) + "s" + std::to_string(i);
                    try {
                        store::WriteString(path, "Shared", key, std::to_string(i));
                    } catch (const std::exception& e) {
                        out = key + " refused: " + e.what();
                        return 1;
                    }
                }
                return 0;
            },
            ForkOptions(w % 2 == 1)));
    }
    for (testsupport::Child& child : children) {
        const ChildResult result = FinishChild(child);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.code, 0) << result.output;
    }
    const std::string after = ReadBytes(path).value_or("");
    int lost = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kSaves; ++i) {
            if (store::FindValue(after, "Shared", "w" + std::to_string(w) + "s" + std::to_string(i)) !=
                std::to_string(i)) {
                ++lost;
            }
        }
    }
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(after.starts_with(text));
    EXPECT_EQ(ListDir(dir.Path()), Names{"Ini.ini"});
}

// ---------------------------------------------------------------- USB sticks

struct DiskRow {
    std::string name;
    std::vector<std::string> make;    // makes the file system in the image (appended)
    std::vector<std::string> mount;   // mounts it over FUSE (image and folder appended)
    bool needs_block_device = false;  // mounted from a loop device over the image
};

// A file system image in a file, mounted over FUSE for one test and
// unmounted at the end.
class FuseMount {
public:
    FuseMount(const DiskRow& row, const TempDir& dir) : folder_(dir / "mnt") {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_not_ = "no /dev/fuse here";
            return;
        }
        const std::string image = dir / "disk.img";
        WriteBytes(image, "", 0600);
        if (::truncate(image.c_str(), 64 << 20) != 0 || ::mkdir(folder_.c_str(), 0755) != 0) {
            why_not_ = "cannot make the image";
            return;
        }
        std::vector<std::string> make = row.make;
        make.push_back(image);
        if (!RunProgram(make)) {
            why_not_ = make[0] + " failed (package missing?)";
            return;
        }
        // In a session of its own: the daemon that the mount leaves behind
        // must not be in the process group that RunProgram ends.
        std::vector<std::string> mount = {"setsid", "--wait"};
        mount.insert(mount.end(), row.mount.begin(), row.mount.end());
        std::string device = image;
        if (row.needs_block_device) {
            // A loop device over the image, freed again with the mount.
            const ChildResult loop = RunInChild(
                [&](std::string&) {
                    const int null = ::open("/dev/null", O_RDWR);
                    ::dup2(null, 2);
                    ::execlp("losetup", "losetup", "--find", "--show", image.c_str(), nullptr);
                    return 127;
                },
                false);
            loop_ = loop.output.substr(0, loop.output.find('\n'));
            if (!loop.exited || loop.code != 0 || loop_.empty()) {
                why_not_ = "no loop device for " + row.mount[0] + " (losetup failed)";
                loop_.clear();
                return;
            }
            device = loop_;
        }
        mount.push_back(device);
        mount.push_back(folder_);
        if (!RunProgram(mount)) {
            why_not_ = row.mount[0] + " could not mount the image (FUSE not allowed here?)";
            return;
        }
        mounted_ = true;
    }
    ~FuseMount() {
        if (mounted_) RunProgram({"umount", folder_});
        if (!loop_.empty()) RunProgram({"losetup", "--detach", loop_});
    }
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    [[nodiscard]] bool Mounted() const noexcept { return mounted_; }
    [[nodiscard]] const std::string& WhyNot() const noexcept { return why_not_; }
    [[nodiscard]] const std::string& Folder() const noexcept { return folder_; }

private:
    std::string folder_;
    std::string loop_;
    bool mounted_ = false;
    std::string why_not_;
};

// A program kept on a USB stick: the first save creates the file, the next
// ones change it, whatever the stick's file system lacks (hard links,
// RENAME_NOREPLACE, O_TMPFILE, the swap).
class UsbStick : public testing::TestWithParam<DiskRow> {};

TEST_P(UsbStick, CreatesAndUpdatesTheFile) {
    if (!IsRoot()) GTEST_SKIP() << "needs root to mount";
    const TempDir dir;
    const FuseMount disk(GetParam(), dir);
    if (!disk.Mounted()) GTEST_SKIP() << disk.WhyNot();
    const std::string path = disk.Folder() + "/Ini.ini";
    const auto save = [&](const std::string& section, const std::string& key, const std::string& value) {
        try {
            store::WriteString(path, section, key, value);
            return std::string("saved");
        } catch (const store::WriteError& e) {
            return std::string(e.what());
        }
    };
    EXPECT_EQ(save("Position", "X", "10"), "saved");
    EXPECT_EQ(save("Position", "Y", "10"), "saved");
    EXPECT_EQ(save("Checked", "Boolean", "10"), "saved");
    EXPECT_FILE_EQ(ReadBytes(path), "[Position]\nX=10\nY=10\n[Checked]\nBoolean=10\n");
    EXPECT_EQ(save("Position", "X", "-500"), "saved");
    EXPECT_EQ(save("Checked", "Boolean", "1"), "saved");
    EXPECT_FILE_EQ(ReadBytes(path), "[Position]\nX=-500\nY=10\n[Checked]\nBoolean=1\n");
    EXPECT_EQ(store::ReadString(path, "Position", "X"), "-500");
    EXPECT_EQ(ListDir(disk.Folder()), Names{"Ini.ini"});
}

// Two programs save into a file that does not exist yet, at once, again and
// again: both saves land, whatever the stick lacks (FAT over FUSE used to
// refuse one now and then: "create ...: No such file or directory", when
// one's clean-up removed the other's named temporary file before its lock).
TEST_P(UsbStick, TwoFirstSavesAtOnceBothLand) {
    if (!IsRoot()) GTEST_SKIP() << "needs root to mount";
    const TempDir dir;
    const FuseMount disk(GetParam(), dir);
    if (!disk.Mounted()) GTEST_SKIP() << disk.WhyNot();
    const std::string path = disk.Folder() + "/Ini.ini";
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        ::unlink(path.c_str());
        std::vector<testsupport::Child> children;
        for (const char* key : {"A", "B"}) {
            children.push_back(testsupport::Child::Fork(
                [&, key](std::string& out) {
                    if (!SavedOrSaid(path, "P", key, std::to_string(round), out)) return 1;
                    return 0;
                },
                ForkOptions(false)));
        }
        for (testsupport::Child& child : children) {
            const ChildResult result = FinishChild(child);
            EXPECT_EQ(result.code, 0) << "round " << round << ": " << result.output;
        }
        EXPECT_EQ(store::ReadString(path, "P", "A"), std::to_string(round));
        EXPECT_EQ(store::ReadString(path, "P", "B"), std::to_string(round));
        if (HasFailure()) break;
    }
    EXPECT_EQ(ListDir(disk.Folder()), Names{"Ini.ini"});
}

INSTANTIATE_TEST_SUITE_P(Store, UsbStick,
                         testing::Values(DiskRow{"ExFat", {"mkfs.exfat"}, {"mount.exfat-fuse"}, true},
                                         DiskRow{"Fat", {"mkfs.vfat"}, {"fusefat", "-o", "rw+"}},
                                         DiskRow{"Ntfs", {"mkntfs", "-F", "-f", "-q"}, {"ntfs-3g"}}),
                         RowName<DiskRow>);

// ---------------------------------------------------------------- concurrency

enum class Writer { kSelf, kTestUser };

struct SaveRow {
    std::string name;
    std::string folder;  // "" : the test's folder; else a folder in it with `mode` and `owner`
    mode_t mode = 0;
    Owner owner = Owner::kTestUser;
    Writer a = Writer::kSelf;
    Writer b = Writer::kSelf;
    int saves = 0;
    bool third_party_first = false;  // a file written first by a third program, kept by both
    bool two_mounts = false;         // each writer through a mount of its own of the folder (bindfs)
};

// The folder `source` mounted again at `folder` (bindfs over FUSE) for one
// test, and unmounted at the end: two such mounts of one folder stand for
// two machines that share it, whose record locks do not reach each other.
class BindMount {
public:
    BindMount(const std::string& source, std::string folder) : folder_(std::move(folder)) {
        if (::access("/dev/fuse", R_OK | W_OK) != 0 || ::mkdir(folder_.c_str(), 0755) != 0) {
            why_not_ = "no /dev/fuse here";
            return;
        }
        // In a session of its own, as FuseMount's daemon.
        mounted_ = RunProgram({"setsid", "--wait", "bindfs", source, folder_});
        if (!mounted_) why_not_ = "bindfs could not mount " + source + " (package bindfs missing?)";
    }
    ~BindMount() {
        if (mounted_) RunProgram({"umount", folder_});
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    [[nodiscard]] bool Mounted() const noexcept { return mounted_; }
    [[nodiscard]] const std::string& WhyNot() const noexcept { return why_not_; }

private:
    std::string folder_;
    bool mounted_ = false;
    std::string why_not_;
};

// Two processes save at once, each its own keys in the same section: no key
// is lost, and neither are those a third program wrote before. Through two
// mounts of one folder, the lock file keeps them apart where record locks
// cannot, and neither removes the other's temporary file.
class Concurrency : public testing::TestWithParam<SaveRow> {};

TEST_P(Concurrency, TwoWritersLoseNothing) {
    const SaveRow& row = GetParam();
    if (row.owner == Owner::kRoot && !IsRoot()) GTEST_SKIP() << "needs root for a second user";
    const TempDir dir;
    std::string folder = dir.Path();
    if (!row.folder.empty()) {
        folder = dir / row.folder;
        ASSERT_NO_FATAL_FAILURE(MakeDir(folder, row.mode, row.owner));
    }
    const std::string path = folder + "/Ini.ini";
    if (row.third_party_first) {
        WriteBytes(path, "; third party\n[Other]\nkeep = yes\n", 0666);
        GiveToTestUser(path);
    }
    std::optional<BindMount> mounts[2];
    if (row.two_mounts) {
        if (!IsRoot()) GTEST_SKIP() << "needs root to mount";
        for (int m = 0; m < 2; ++m) {
            mounts[m].emplace(folder, dir / ("mount" + std::to_string(m)));
            if (!mounts[m]->Mounted()) GTEST_SKIP() << mounts[m]->WhyNot();
        }
    }
    std::vector<testsupport::Child> children;
    for (const auto& [who, writer] : {std::pair{"a", row.a}, std::pair{"b", row.b}}) {
        const std::string through =
            row.two_mounts ? dir / (who == std::string("a") ? "mount0/Ini.ini" : "mount1/Ini.ini") : path;
        children.push_back(testsupport::Child::Fork(
            [&, who, through](std::string& out) {
                for (int i = 0; i < row.saves; ++i) {
                    const std::string key = std::string(who) + std::to_string(i);
                    try {
                        store::WriteString(through, "Shared", key, std::to_string(i));
                    } catch (const std::exception& e) {
                        out = "save " + key + " failed: " + e.what();
                        return 1;
                    }
                }
                return 0;
            },
            ForkOptions(writer == Writer::kTestUser)));
    }
    for (testsupport::Child& child : children) {
        const ChildResult result = FinishChild(child);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.code, 0) << result.output;
    }
    const std::string text = ReadBytes(path).value_or("");
    int lost = 0;
    for (const char* who : {"a", "b"}) {
        for (int i = 0; i < row.saves; ++i) {
            const std::string key = std::string(who) + std::to_string(i);
            if (store::FindValue(text, "Shared", key) != std::to_string(i)) ++lost;
        }
    }
    EXPECT_EQ(lost, 0);
    if (row.third_party_first) {
        EXPECT_TRUE(text.starts_with("; third party\n[Other]\nkeep = yes\n"));
    }
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(ListDir(folder), Names{"Ini.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Store, Concurrency,
    testing::Values(
        SaveRow{"Saving1000Times", "", 0, Owner::kTestUser, Writer::kSelf, Writer::kSelf, 1000, true},
        SaveRow{"CreatingTheFile", "", 0, Owner::kTestUser, Writer::kSelf, Writer::kSelf, 200, false},
        // The test user may not list its folder: it cannot open it for reading.
        SaveRow{"UnlistableFolder", "app", 0333, Owner::kTestUser, Writer::kTestUser, Writer::kTestUser, 200,
                true},
        SaveRow{"UnlistableFolderCreatingTheFile", "app", 0333, Owner::kTestUser, Writer::kTestUser,
                Writer::kTestUser, 200, false},
        // Root may list the folder, the test user may not: both lock alike.
        SaveRow{"RootAndUserInAFolderOnlyRootLists", "app", 0733, Owner::kRoot, Writer::kSelf,
                Writer::kTestUser, 1000, true},
        // As two machines sharing a folder: record locks stay on each side.
        SaveRow{"ThroughTwoMountsOfTheFolder", "shared", 0777, Owner::kTestUser, Writer::kSelf, Writer::kSelf,
                200, true, true}),
    RowName<SaveRow>);

// ---------------------------------------------------------------- a lock held by someone else

struct HeldRow {
    std::string name;
    bool lock_the_folder = false;  // else the file
};

// Another user takes the locks that earlier writers took (flock on the
// file, or on the folder) and keeps them for a minute: the save still
// returns while they are held, with the new value in the file. (The locks
// writers take now, held by a reader: ForeignLock.)
class HeldLock : public testing::TestWithParam<HeldRow> {};

TEST_P(HeldLock, SaveReturnsWhileTheLockIsHeld) {
    const HeldRow& row = GetParam();
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    WriteBytes(path, "[P]\nX=1\n", 0644);
    const std::string locked = row.lock_the_folder ? dir.Path() : path;
    Handshake handshake;
    testsupport::Child holder = testsupport::Child::Fork(
        [&](std::string& out) {
            const int fd = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
                out = "could not lock " + locked;
                return 1;
            }
            if (!handshake.SayHolding()) return 2;
            pollfd until_released{handshake.LetGo(), POLLIN, 0};
            ::poll(&until_released, 1, 60000);  // a minute, or until the test is done
            return 0;
        },
        ForkOptions(true));
    ASSERT_TRUE(handshake.WaitHolding()) << "the holder did not take the lock";

    const auto start = std::chrono::steady_clock::now();
    store::WriteString(path, "P", "X", "2");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(holder.HasExited()) << "the holder let go before the save returned";
    RecordProperty("save_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

    handshake.Release();
    const ChildResult result = FinishChild(holder);
    EXPECT_EQ(result.code, 0) << result.output;
    EXPECT_FILE_EQ(ReadBytes(path), "[P]\nX=2\n");
    EXPECT_EQ(ListDir(dir.Path()), Names{"Ini.ini"});
}

INSTANTIATE_TEST_SUITE_P(Store, HeldLock,
                         testing::Values(HeldRow{"OnTheFile", false}, HeldRow{"OnTheFolder", true}),
                         RowName<HeldRow>);

// A busy writer that renames a new file over the name again and again, each
// locked until the next is in place, makes a waiting save start over on
// every rename: that is a wait like any other, not a refusal, as long as it
// ends before the deadline.
TEST(ReplacedLock, SaveWaitsThroughManyReplacements) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    WriteBytes(path, "[P]\nX=1\n", 0644);
    constexpr int kReplacements = 300;  // well past the retries of a single turn
    Handshake handshake;
    testsupport::Child replacer = testsupport::Child::Fork(
        [&](std::string& out) {
            int held = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (held < 0 || !LockLikeAWriter(held)) {
                out = "could not lock " + path;
                return 1;
            }
            if (!handshake.SayHolding()) return 2;
            const std::string next = dir / "next";
            for (int i = 0; i < kReplacements; ++i) {
                WriteBytes(next, "[P]\nX=1\n", 0644);
                const int fd = ::open(next.c_str(), O_RDWR | O_CLOEXEC);
                if (fd < 0 || !LockLikeAWriter(fd) || ::rename(next.c_str(), path.c_str()) != 0) {
                    out = "could not replace " + path;
                    return 3;
                }
                ::close(held);  // lets the waiting save see a replaced file
                held = fd;
                const timespec pause{0, 2'000'000};
                ::nanosleep(&pause, nullptr);
            }
            return 0;
        },
        ForkOptions(false));
    ASSERT_TRUE(handshake.WaitHolding()) << "the replacer did not take the lock";

    EXPECT_NO_THROW(store::WriteString(path, "P", "X", "2"));
    const ChildResult result = FinishChild(replacer);
    EXPECT_EQ(result.code, 0) << result.output;
    EXPECT_FILE_EQ(ReadBytes(path), "[P]\nX=2\n");
}

// ---------------------------------------------------------------- ACL and extended attributes

// Runs setfacl with `args`; false when it fails (no such tool, or the file
// system has no ACLs).
bool Setfacl(const std::vector<std::string>& args) {
    const ChildResult child = RunInChild(
        [&](std::string&) {
            std::vector<char*> argv{const_cast<char*>("setfacl")};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execvp("setfacl", argv.data());
            return 127;
        },
        false);
    return child.exited && child.code == 0;
}

// Every extended attribute of the file (the access ACL among them), by name.
std::map<std::string, std::string> Attributes(const std::string& path) {
    std::map<std::string, std::string> attributes;
    std::string names(4096, '\0');
    const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
    EXPECT_GE(size, 0) << path;
    for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        std::string value(4096, '\0');
        const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        EXPECT_GE(got, 0) << name;
        value.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        attributes[name] = value;
    }
    return attributes;
}

struct AttributeRow {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0644;
    std::string acl;                                 // setfacl -m on the file, "" for none
    std::string folder_default_acl;                  // setfacl -d -m on the folder, after the file exists
    std::map<std::string, std::string> user_xattrs;  // set on the file (user.* or, as root, trusted.*)
    int inode_flags = 0;                             // chattr flags (FS_IOC_SETFLAGS) set on the file
    Writer writer = Writer::kSelf;
    bool in_place = false;  // the writer cannot give a new file the old one's owner: the old file is edited
};

int InodeFlags(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = -1;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
    if (fd >= 0) ::close(fd);
    return flags;
}

class AclAndAttributes : public testing::TestWithParam<AttributeRow> {};

TEST_P(AclAndAttributes, KeptAcrossASave) {
    const AttributeRow& row = GetParam();
    if (!IsRoot()) GTEST_SKIP() << "needs root to hand files to other users";
    const TempDir dir;
    const std::string folder = dir / "app";
    ASSERT_NO_FATAL_FAILURE(MakeDir(folder, 0777));
    const std::string path = folder + "/Ini.ini";
    WriteBytes(path, "[P]\nX=1\n", row.mode);
    ASSERT_EQ(::chown(path.c_str(), row.uid, row.gid), 0);
    if (!Setfacl({"-m", "u:nobody:r", folder})) {
        GTEST_SKIP() << "setfacl failed on " << folder
                     << ": no acl package, or no POSIX ACLs on its file system";
    }
    ASSERT_TRUE(Setfacl({"-b", folder}));
    if (!row.acl.empty()) {
        ASSERT_TRUE(Setfacl({"-m", row.acl, path}));
    }
    for (const auto& [name, value] : row.user_xattrs) {
        if (::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0 && errno == ENOTSUP) {
            GTEST_SKIP() << "no user extended attributes on the file system of " << folder
                         << " (tmpfs before Linux 6.6, for one)";
        }
        ASSERT_EQ(::lgetxattr(path.c_str(), name.c_str(), nullptr, 0), static_cast<ssize_t>(value.size()))
            << "user extended attributes on " << path << ": " << std::strerror(errno);
    }
    if (!row.folder_default_acl.empty()) {
        ASSERT_TRUE(Setfacl({"-d", "-m", row.folder_default_acl, folder}));
    }
    if (row.inode_flags != 0) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = InodeFlags(path) | row.inode_flags;
        const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0) ::close(fd);
        if (!set) GTEST_SKIP() << "no inode flags (chattr) on the file system of " << folder;
    }
    const int flags_before = InodeFlags(path);
    const struct stat before = Stat(path);
    const std::map<std::string, std::string> attributes = Attributes(path);
    EXPECT_EQ(attributes.contains("system.posix_acl_access"), !row.acl.empty());

    const ChildResult child = RunInChild([&](std::string&) { return TryWrite(path, "P", "X", "2"); },
                                         row.writer == Writer::kTestUser);
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.code, kOk);
    EXPECT_FILE_EQ(ReadBytes(path), "[P]\nX=2\n");
    const struct stat after = Stat(path);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_ino == before.st_ino, row.in_place);
    EXPECT_EQ(Attributes(path), attributes);
    EXPECT_EQ(InodeFlags(path), flags_before);
    EXPECT_EQ(ListDir(folder), Names{"Ini.ini"});
}

constexpr uid_t kDaemon = 1;

// Each row names only what it sets; GCC would warn of the members left to
// their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
INSTANTIATE_TEST_SUITE_P(
    Store, AclAndAttributes,
    testing::Values(
        // The group's entry (r) is narrower than the mask (rw) that the
        // nobody entry needs: the group's bits show the mask.
        AttributeRow{.name = "AclKeptWhenRootSaves", .gid = kDaemon, .acl = "u:nobody:rw"},
        AttributeRow{.name = "AclUserSavesInPlace",
                     .gid = kDaemon,
                     .acl = "u:nobody:rw",
                     .writer = Writer::kTestUser,
                     .in_place = true},
        AttributeRow{.name = "AclOwnerSaves",
                     .uid = 65534,
                     .gid = 65534,
                     .mode = 0640,
                     .acl = "u:daemon:r,g:daemon:-",
                     .writer = Writer::kTestUser},
        AttributeRow{.name = "UserAttributesKept",
                     .user_xattrs = {{"user.note", "kept"}, {"user.empty", ""}}},
        AttributeRow{.name = "AclAndAttributesKeptByOwner",
                     .uid = 65534,
                     .gid = 65534,
                     .mode = 0600,
                     .acl = "u:daemon:rw",
                     .user_xattrs = {{"user.origin", std::string("\0\xFF", 2)}},
                     .writer = Writer::kTestUser},
        // Only root sees and sets trusted.* attributes.
        AttributeRow{.name = "TrustedAttributesKeptWhenRootSaves", .user_xattrs = {{"trusted.note", "kept"}}},
        // chattr +d +A: flags a file's owner may set.
        AttributeRow{.name = "InodeFlagsKeptWhenRootSaves", .inode_flags = FS_NODUMP_FL | FS_NOATIME_FL},
        AttributeRow{.name = "InodeFlagsKeptByOwner",
                     .uid = 65534,
                     .gid = 65534,
                     .inode_flags = FS_NODUMP_FL | FS_NOATIME_FL,
                     .writer = Writer::kTestUser},
        // The folder's default ACL would give a new file an ACL the old had not.
        AttributeRow{.name = "NoAclFromTheFolder", .folder_default_acl = "u:daemon:rwx"}),
    RowName<AttributeRow>);
#pragma GCC diagnostic pop

}  // namespace
}  // namespace storetest
