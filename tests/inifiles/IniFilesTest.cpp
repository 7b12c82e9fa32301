// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// TIniFile over the store: defaults, the error message, the release.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <tuple>
#include <type_traits>

#include "FaultShim.h"
#include "IniFiles.h"
#include "support/Files.h"
#include "support/RowName.h"
#include "support/TempDir.h"

namespace inifilestest {
namespace {

using testsupport::PrintTo;

using testsupport::ListDir;
using testsupport::RowName;
using testsupport::TempDir;

std::optional<std::string> ReadBytes(const std::string& path) { return testsupport::ReadFile(path); }
// The default mode leaves the file writable by its owner; tests that expect a refused write pass
// 0444 instead.
void WriteBytes(const std::string& path, std::string_view bytes, mode_t mode = 0644) {
    testsupport::WriteFile(path, bytes, mode);
}

using inifiles::EIniFileException;
using inifiles::TIniFile;

// A destructor that threw while another exception was unwinding would end the program, so this is
// checked when the test is compiled.
static_assert(std::is_nothrow_destructible_v<TIniFile>);
// A handler for the general sysutils::Exception therefore catches a refused write too.
static_assert(std::is_base_of_v<sysutils::Exception, EIniFileException>);

struct ReadIntegerCase {
    std::string name;
    std::optional<std::string> file;  // nullopt: no file
    std::int32_t expected;
};

class ReadInteger : public testing::TestWithParam<ReadIntegerCase> {};

// The default passed is 10, so a row expecting another number shows that the file's value was
// used, and a row expecting 10 shows the fallback.
TEST_P(ReadInteger, ValueOrDefault) {
    const ReadIntegerCase& c = GetParam();
    const TempDir dir;
    if (c.file) WriteBytes(dir / "Ini.ini", *c.file);
    const TIniFile ini(dir / "Ini.ini");
    EXPECT_EQ(ini.ReadInteger("Position", "X", 10), c.expected);
}

// Hexadecimal is taken as a 32-bit pattern: $20 is 2 * 16 = 32, and 0xFFFFFFFF is -1. Decimal has
// to fit the signed range, so 2147483648, one above the largest value, gives the default, while
// -2147483648 still fits. Text after the digits rejects the whole value: 15px gives 10, not 15.
// The Hex row also shows that section and key names match without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadInteger,
    testing::Values(ReadIntegerCase{"NoFile", std::nullopt, 10}, ReadIntegerCase{"EmptyFile", "", 10},
                    ReadIntegerCase{"NoSection", "[Checked]\nBoolean=1\n", 10},
                    ReadIntegerCase{"NoKey", "[Position]\nY=1\n", 10},
                    ReadIntegerCase{"EmptyValue", "[Position]\nX=\n", 10},
                    ReadIntegerCase{"NotANumber", "[Position]\nX=true\n", 10},
                    ReadIntegerCase{"Decimal", "[Position]\nX=192\n", 192},
                    ReadIntegerCase{"Negative", "[Position]\nX=-500\n", -500},
                    ReadIntegerCase{"BlanksTrimmedByStore", "[Position]\nX =  +15 \n", 15},
                    ReadIntegerCase{"Hex", "[position]\nx=$20\n", 32},
                    ReadIntegerCase{"HexAllOnes", "[Position]\nX=0xFFFFFFFF\n", -1},
                    ReadIntegerCase{"Least", "[Position]\nX=-2147483648\n", INT32_MIN},
                    ReadIntegerCase{"OutOfRange", "[Position]\nX=2147483648\n", 10},
                    ReadIntegerCase{"TrailingText", "[Position]\nX=15px\n", 10},
                    ReadIntegerCase{"CrLfBom", "\xEF\xBB\xBF[Position]\r\nX=7\r\n", 7}),
    RowName<ReadIntegerCase>);

// ReadIntegerWithStatus: ReadInteger's value, and whether the file gave
// it. The fault shim fails the first call of a name, once or on every try;
// ReadInteger still gives the value or the default, and never throws.
struct StatusCase {
    std::string name;
    std::optional<std::string> file;  // nullopt: no file
    std::string failing_call;         // "": none
    int error = 0;
    // When false, only the chosen call fails and a retry can succeed; when true, the retries fail
    // as well.
    bool lasting = false;
    inifiles::IntegerRead expected;
};

// The error number stays 0 unless a row gives one, which only the kUnreadable rows do.
inifiles::IntegerRead Integer(std::int32_t value, store::ReadStatus status, int error_number = 0) {
    return {.value = value, .status = status, .error_number = error_number};
}

class ReadIntegerWithStatus : public testing::TestWithParam<StatusCase> {};

// A row with a failing call runs in two passes. The first reads with an empty plan to learn at
// which position the named call comes; the second does the same steps with the fault set at that
// position. This depends on both passes making the same calls in the same order up to the fault.
TEST_P(ReadIntegerWithStatus, SaysWhetherTheFileGaveIt) {
    const StatusCase& c = GetParam();
    const TempDir dir;
    if (c.file) WriteBytes(dir / "Ini.ini", *c.file);
    fault::Plan plan;
    if (!c.failing_call.empty()) {
        fault::Arm({});
        (void)TIniFile(dir / "Ini.ini").ReadInteger("Position", "X", 10);
        plan.fail_at = fault::FirstCall(fault::Disarm(), c.failing_call);
        // Without this check, a misspelled or no longer used call name would leave the row with no
        // fault to test.
        ASSERT_GT(plan.fail_at, 0) << "a read makes no call " << c.failing_call;
        plan.error = c.error;
        plan.fail_repeats = c.lasting;
    }
    // Armed before the object is built, as in the first pass, so that the position found there
    // still points at the same call.
    fault::Arm(plan);
    const TIniFile ini(dir / "Ini.ini");
    const inifiles::IntegerRead read = ini.ReadIntegerWithStatus("Position", "X", 10);
    // Disarmed before the checks, so that the report covers just the constructor and this one
    // read.
    const fault::Report report = fault::Disarm();
    // A fault that was planned but never reached would otherwise pass unnoticed in the rows where
    // a retry hides it.
    EXPECT_EQ(report.fired, !c.failing_call.empty());
    EXPECT_EQ(read.value, c.expected.value);
    EXPECT_EQ(read.status, c.expected.status);
    EXPECT_EQ(read.error_number, c.expected.error_number);
    // The same plan is armed afresh for the plain call on the same object, which has to give the
    // same value although it cannot report the status.
    fault::Arm(plan);
    EXPECT_EQ(ini.ReadInteger("Position", "X", 10), c.expected.value);
    fault::Disarm();
}

using store::ReadStatus;

// The status tells whether the key was found, not whether its value was usable: 15px gives the
// default 10 with kFound. A missing key and a missing file are both kAbsent. A single failure
// leaves no trace, with 321 read and error 0, whereas a lasting one gives the default, kUnreadable
// and the errno of the failed call.
INSTANTIATE_TEST_SUITE_P(
    TIniFile, ReadIntegerWithStatus,
    testing::Values(
        StatusCase{"Stored", "[Position]\nX=321\n", "", 0, false, Integer(321, ReadStatus::kFound)},
        StatusCase{"NotANumber", "[Position]\nX=15px\n", "", 0, false, Integer(10, ReadStatus::kFound)},
        StatusCase{"NoKey", "[Position]\nY=1\n", "", 0, false, Integer(10, ReadStatus::kAbsent)},
        StatusCase{"NoFile", std::nullopt, "", 0, false, Integer(10, ReadStatus::kAbsent)},
        StatusCase{"ReadFailsOnce", "[Position]\nX=321\n", "read", EIO, false,
                   Integer(321, ReadStatus::kFound)},
        StatusCase{"OpenFailsOnce", "[Position]\nX=321\n", "openat2", ENFILE, false,
                   Integer(321, ReadStatus::kFound)},
        StatusCase{"ReadFailsEveryTry", "[Position]\nX=321\n", "read", EIO, true,
                   Integer(10, ReadStatus::kUnreadable, EIO)},
        StatusCase{"OutOfMemoryEveryTry", "[Position]\nX=321\n", "read", ENOMEM, true,
                   Integer(10, ReadStatus::kUnreadable, ENOMEM)},
        StatusCase{"OpenFailsEveryTry", "[Position]\nX=321\n", "openat2", EMFILE, true,
                   Integer(10, ReadStatus::kUnreadable, EMFILE)},
        StatusCase{"StatFailsEveryTry", "[Position]\nX=321\n", "fstat", EIO, true,
                   Integer(10, ReadStatus::kUnreadable, EIO)}),
    RowName<StatusCase>);

TEST(TIniFile, ConstructorRecordsTheNameOnly) {
    const TempDir dir;
    {
        const TIniFile ini(dir / "none/Ini.ini");
        EXPECT_EQ(ini.FileName(), dir / "none/Ini.ini");
    }
    { const TIniFile ini(dir / "Ini.ini"); }
    // The folder is still empty after both objects are gone, so neither building nor destroying
    // one without a write creates the file or its missing parent folder.
    EXPECT_TRUE(ListDir(dir.Path()).empty());
}

TEST(TIniFile, ReadIntegerOfAFolderGivesTheDefault) {
    const TempDir dir;
    ASSERT_EQ(::mkdir((dir / "Ini.ini").c_str(), 0755), 0);
    const TIniFile ini(dir / "Ini.ini");
    EXPECT_EQ(ini.ReadInteger("Position", "X", 10), 10);
    // A second, different default shows that the caller's own value comes back, not a constant or
    // the result of the call before.
    EXPECT_EQ(ini.ReadInteger("Position", "X", -3), -3);
}

TEST(TIniFile, WriteIntegerWritesPlainDecimal) {
    const TempDir dir;
    {
        TIniFile ini(dir / "Ini.ini");
        ini.WriteInteger("Position", "X", 10);
        // Written as a subtraction because 2147483648 does not fit an int, so negating it directly
        // would give a wider type.
        ini.WriteInteger("Position", "Y", -2147483647 - 1);
        ini.WriteInteger("Checked", "Boolean", 1);
        // Read while the object still lives: a written value is visible before the release.
        EXPECT_EQ(ini.ReadInteger("Position", "Y", 10), INT32_MIN);
    }
    EXPECT_FILE_EQ(ReadBytes(dir / "Ini.ini"), "[Position]\nX=10\nY=-2147483648\n[Checked]\nBoolean=1\n");
}

TEST(TIniFile, StoredFormsComeBackInPlainDecimal) {
    const TempDir dir;
    WriteBytes(dir / "Ini.ini", "[Checked]\nBoolean = 0x0A\n");
    TIniFile ini(dir / "Ini.ini");
    // The read turns 0x0A into 10 and the write stores that. Only the value's text changes; the
    // blanks around the equals sign stay as they were.
    ini.WriteInteger("Checked", "Boolean", ini.ReadInteger("Checked", "Boolean", 10));
    EXPECT_FILE_EQ(ReadBytes(dir / "Ini.ini"), "[Checked]\nBoolean = 10\n");
}

// Any other exception type passes the handler and fails the calling test. The texts are compared
// as strings, since the two pointers differ.
void ExpectRefusedWithMessage(const std::string& path) {
    TIniFile ini(path);
    try {
        ini.WriteInteger("Position", "X", 1);
        ADD_FAILURE() << "no exception for " << path;
    } catch (const EIniFileException& e) {
        EXPECT_STREQ(e.what(), ("Unable to write to " + path).c_str());
    }
}

// Three causes lead to the same message: a read-only file, a missing parent folder, and a folder
// standing where the file should be.
TEST(TIniFile, RefusedWriteMessageNamesTheFullPath) {
    const TempDir dir;
    WriteBytes(dir / "Ini.ini", "[Position]\nX=5\n", 0444);
    ExpectRefusedWithMessage(dir / "Ini.ini");
    EXPECT_FILE_EQ(ReadBytes(dir / "Ini.ini"), "[Position]\nX=5\n");
    ExpectRefusedWithMessage(dir / "none/Ini.ini");
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    ExpectRefusedWithMessage(dir / "folder");
}

// A save stopped after "X" keeps the new "X": every write reaches the file
// by itself.
TEST(TIniFile, EarlierWritesStayAfterARefusal) {
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    WriteBytes(path, "[Position]\nX=1\nY=1\n", 0644);
    TIniFile ini(path);
    ini.WriteInteger("Position", "X", 300);
    // The mode changes between two writes of one object, so the second has to be refused even
    // though the first succeeded.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_THROW(ini.WriteInteger("Position", "Y", 400), EIniFileException);
    EXPECT_FILE_EQ(ReadBytes(path), "[Position]\nX=300\nY=1\n");
}

TEST(TIniFile, ReleaseNeverThrows) {
    const TempDir dir;
    WriteBytes(dir / "Ini.ini", "", 0444);
    {
        TIniFile ini(dir / "Ini.ini");
        // The refusal comes first so that both UpdateFile and the destructor at the end of the
        // block run with a failed write behind them.
        EXPECT_THROW(ini.WriteInteger("P", "X", 1), EIniFileException);
        EXPECT_NO_THROW(ini.UpdateFile());
    }
    {
        // Held by pointer so that the destructor runs inside the checked expression.
        auto ini = std::make_unique<TIniFile>(dir / "none/Ini.ini");
        EXPECT_NO_THROW(ini.reset());
    }
    EXPECT_FILE_EQ(ReadBytes(dir / "Ini.ini"), "");
}

// Another open file description holds a lock on the whole file that
// never goes: a read lock (which any reader may take) holds an edit in
// place up for one bound, then the writes go on; a write lock (a writer's)
// keeps writers and readers out. One object's three writes, or three
// reads, wait for it once in all, not once each. No writer writes without
// the writers' lock: against a writer's, the writes are refused, and the
// file stays as it was; the reads read what is there.
struct HeldLockCase {
    std::string name;
    short lock = F_RDLCK;
    bool save = true;  // else the load
};

class HeldLock : public testing::TestWithParam<HeldLockCase> {};

TEST_P(HeldLock, ThreeValuesWaitOnce) {
    const HeldLockCase& c = GetParam();
    const TempDir dir;
    const std::string path = dir / "Ini.ini";
    WriteBytes(path, "[Position]\nX=1\nY=2\n[Checked]\nBoolean=3\n");
    // A second name: the file is edited in place, so the lock stays on it.
    ASSERT_EQ(::link(path.c_str(), (dir / "other.ini").c_str()), 0);
    // The system grants a read lock only on a descriptor open for reading and a write lock only on
    // one open for writing.
    const int held = ::open(path.c_str(), c.lock == F_RDLCK ? O_RDONLY : O_RDWR);
    ASSERT_GE(held, 0);
    // Zeroed fields matter here: start 0 and length 0 cover the file to its end however it grows,
    // and a lock of this kind requires a process id of 0.
    struct flock lock {};
    lock.l_type = c.lock;
    lock.l_whence = SEEK_SET;
    // The lock belongs to the open file description, not to the process, so it conflicts with
    // locks taken through another open in this same test. An ordinary process-wide lock would not.
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);

    const auto start = std::chrono::steady_clock::now();
    const bool refused = c.lock == F_WRLCK;
    if (c.save) {
        // One object makes all three writes, because the wait is shared per object; a new object
        // for each write would not test that.
        TIniFile ini(path);
        for (const auto& [section, key, value] :
             {std::tuple{"Position", "X", 10}, {"Position", "Y", 20}, {"Checked", "Boolean", 30}}) {
            if (refused) {
                EXPECT_THROW(ini.WriteInteger(section, key, value), EIniFileException) << key;
            } else {
                EXPECT_NO_THROW(ini.WriteInteger(section, key, value)) << key;
            }
        }
    } else {
        const TIniFile ini(path);
        EXPECT_EQ(ini.ReadInteger("Position", "X", 10), 1);
        EXPECT_EQ(ini.ReadInteger("Position", "Y", 10), 2);
        EXPECT_EQ(ini.ReadInteger("Checked", "Boolean", 10), 3);
    }
    // Taken before the descriptor is closed, so the lock was held for the whole measured time.
    const auto took = std::chrono::steady_clock::now() - start;
    ::close(held);
    if (c.save) {
        EXPECT_FILE_EQ(ReadBytes(path), refused ? "[Position]\nX=1\nY=2\n[Checked]\nBoolean=3\n"
                                                : "[Position]\nX=10\nY=20\n[Checked]\nBoolean=30\n");
    }
    // One and a half bounds leave room for one full wait and the work itself, but not for two
    // waits; waiting once per value would take three.
    EXPECT_LT(took, store::WaitBudget::kDefault * 3 / 2)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(TIniFile, HeldLock,
                         testing::Values(HeldLockCase{"SaveAgainstAReadLock", F_RDLCK, true},
                                         HeldLockCase{"SaveAgainstAWriteLock", F_WRLCK, true},
                                         HeldLockCase{"LoadAgainstAWriteLock", F_WRLCK, false}),
                         RowName<HeldLockCase>);

}  // namespace
}  // namespace inifilestest
