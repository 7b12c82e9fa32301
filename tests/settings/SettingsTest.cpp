// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The load and the save of the three values against real files, with a plain
// object standing in for the window and its check box.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "FaultShim.h"
#include "FaultSweep.h"
#include "IniFiles.h"
#include "Settings.h"
#include "support/DeepFolder.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "support/RowName.h"

namespace fs = std::filesystem;

namespace {

using testsupport::PrintTo;

// Records what the load does to the window, in order, the way the real
// window and check box would see it.
struct StandInWindow final : settings::WindowPosition, settings::CheckMark {
    std::int32_t left = 0;
    std::int32_t top = 0;
    bool checked = false;
    int clicks = 0;
    std::vector<std::string> calls;

    std::int32_t Left() const override { return left; }
    std::int32_t Top() const override { return top; }
    void SetLeft(std::int32_t v) override {
        left = v;
        calls.push_back("Left=" + std::to_string(v));
    }
    void SetTop(std::int32_t v) override {
        top = v;
        calls.push_back("Top=" + std::to_string(v));
    }
    bool Checked() const override { return checked; }
    // A check box runs its click handler only when its state changes.
    void SetChecked(bool v) override {
        calls.push_back(v ? "Checked=true" : "Checked=false");
        if (v == checked) return;
        checked = v;
        ++clicks;
        settings::CheckedValue = checked ? 1 : 0;
    }
};

class SettingsFile : public testing::Test {
protected:
    void SetUp() override { settings::CheckedValue = 0; }
    void Write(const std::string& bytes) const { testsupport::WriteFile(path_, bytes); }
    std::optional<std::string> Read() const { return testsupport::ReadFile(path_); }

    const testsupport::TempDir dir_;
    const std::string path_ = dir_ / "Ini.ini";
};

using settings::kDefaultCheckedValue;
using settings::kDefaultPlace;

// What a row does not name is what a load without a file gives.
struct LoadRow {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file at all
    std::int32_t left = kDefaultPlace.left;
    std::int32_t top = kDefaultPlace.top;
    std::int32_t checked_value = kDefaultCheckedValue;
    bool box_ticked = false;
    int clicks = 0;
    const char* box_call = nullptr;  // what the load asks of the box after both edges; nullptr: nothing
};

const LoadRow kLoadRows[] = {
    {.name = "NoFile", .file = std::nullopt},
    {.name = "EmptyFile", .file = ""},
    {.name = "AllStored",
     .file = "[Position]\nX=300\nY=200\n[Checked]\nBoolean=1\n",
     .left = 300,
     .top = 200,
     .checked_value = 1,
     .box_ticked = true,
     .clicks = 1,
     .box_call = "Checked=true"},
    {.name = "BooleanZero",
     .file = "[Checked]\nBoolean=0\n",
     .checked_value = 0,
     .box_call = "Checked=false"},
    {.name = "BooleanTwo", .file = "[Checked]\nBoolean=2\n", .checked_value = 2},
    {.name = "BooleanMinusOne", .file = "[Checked]\nBoolean=-1\n", .checked_value = -1},
    {.name = "BooleanWord", .file = "[Checked]\nBoolean=true\n"},
    {.name = "BooleanDecimalPoint", .file = "[Checked]\nBoolean=1.0\n"},
    {.name = "BooleanEmpty", .file = "[Checked]\nBoolean=\n"},
    {.name = "BooleanHexOne",
     .file = "[Checked]\nBoolean=$1\n",
     .checked_value = 1,
     .box_ticked = true,
     .clicks = 1,
     .box_call = "Checked=true"},
    {.name = "OnlyYMissing", .file = "[Position]\nX=-500\n", .left = -500},
    {.name = "OnlyXUnusable", .file = "[Position]\nX=15px\nY=40\n", .top = 40},
    {.name = "FarOffUnclamped",
     .file = "[Position]\nX=-2147483648\nY=2147483647\n",
     .left = INT32_MIN,
     .top = INT32_MAX},
    {.name = "HexPosition", .file = "[Position]\nX=0x20\nY=-$10\n", .left = 32, .top = -16},
    {.name = "KeysInWrongSection", .file = "[Checked]\nX=1\n[Position]\nBoolean=1\n"},
    // The edges go to the window before the box is touched, whatever the
    // file's line endings; a stored 0 clears the box without a click.
    {.name = "WindowBeforeBoxCrLf",
     .file = "[Position]\r\nX=1\r\nY=2\r\n[Checked]\r\nBoolean=1\r\n",
     .left = 1,
     .top = 2,
     .checked_value = 1,
     .box_ticked = true,
     .clicks = 1,
     .box_call = "Checked=true"},
    {.name = "BooleanHexZero",
     .file = "[Checked]\nBoolean=$0\n",
     .checked_value = 0,
     .box_call = "Checked=false"},
};

class Load : public SettingsFile, public testing::WithParamInterface<LoadRow> {};

TEST_P(Load, AppliesEachKeyOrItsOwnDefault) {
    const LoadRow& row = GetParam();
    if (row.file) Write(*row.file);
    StandInWindow window;

    settings::LoadSettings(path_, window, window);

    EXPECT_EQ(window.left, row.left);
    EXPECT_EQ(window.top, row.top);
    EXPECT_EQ(settings::CheckedValue, row.checked_value);
    EXPECT_EQ(window.checked, row.box_ticked);
    EXPECT_EQ(window.clicks, row.clicks);
    std::vector<std::string> calls{"Left=" + std::to_string(row.left), "Top=" + std::to_string(row.top)};
    if (row.box_call) calls.emplace_back(row.box_call);
    EXPECT_EQ(window.calls, calls) << "each edge as soon as it is read, then the box";
    EXPECT_FILE_EQ(Read(), row.file) << "the load must not touch the file";
}

INSTANTIATE_TEST_SUITE_P(Rows, Load, testing::ValuesIn(kLoadRows), testsupport::RowName<LoadRow>);

TEST_F(SettingsFile, SaveOfDefaultsCreatesTheFile) {
    StandInWindow window;
    settings::LoadSettings(path_, window, window);
    settings::SaveSettings(path_, window);
    EXPECT_FILE_EQ(Read(), "[Position]\nX=" + std::to_string(kDefaultPlace.left) +
                               "\nY=" + std::to_string(kDefaultPlace.top) +
                               "\n[Checked]\nBoolean=" + std::to_string(kDefaultCheckedValue) + "\n");
}

TEST_F(SettingsFile, SaveRewritesOnlyItsValuesInPlainDecimal) {
    Write("; kept\n[Other]\nk = v\n\n[Checked]\nBoolean = 0x0A\n[Position]\nY=$10\nX=7\n");
    StandInWindow window;
    settings::LoadSettings(path_, window, window);
    window.left = -500;
    settings::SaveSettings(path_, window);
    EXPECT_FILE_EQ(Read(), "; kept\n[Other]\nk = v\n\n[Checked]\nBoolean = 10\n[Position]\nY=16\nX=-500\n");
}

TEST_F(SettingsFile, RefusedSaveNamesTheFullPathAndLeavesTheFile) {
    const std::string before = "[Position]\nX=1\nY=2\n";
    Write(before);
    fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    StandInWindow window;
    window.left = 99;

    try {
        settings::SaveSettings(path_, window);
        FAIL() << "a read-only file must refuse the save";
    } catch (const inifiles::EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path_);
    }
    EXPECT_FILE_EQ(Read(), before);
}

// A load whose reads fail: the program's own load and save, the first call
// of a name failed by the fault shim once or on every try (the disk works
// again by the close). A value that could not be read keeps what the file
// stores unless the user changed it this run, and standard error names it
// and why; a read that works on a later try loads the stored value.
struct KeptRow {
    const char* name;
    const char* failing_call;
    int error;
    bool lasting;
    std::optional<std::int32_t> move_left;  // the user moves the window there
    bool clicked = false;                   // the user ticks the box and clears it again
    const char* after;                      // the file after the close
    std::vector<const char*> kept;          // the keys the close kept, in order
};

constexpr const char* kStored = "[Position]\nX=321\nY=200\n[Checked]\nBoolean=1\n";

const KeptRow kKeptRows[] = {
    {"ReadFailsEveryTry", "read", EIO, true, std::nullopt, false, kStored, {"X", "Y", "Boolean"}},
    {"OutOfMemoryEveryTry", "read", ENOMEM, true, std::nullopt, false, kStored, {"X", "Y", "Boolean"}},
    {"OpenFailsEveryTry", "openat2", EMFILE, true, std::nullopt, false, kStored, {"X", "Y", "Boolean"}},
    {"NoFileSlotEveryTry", "openat2", ENFILE, true, std::nullopt, false, kStored, {"X", "Y", "Boolean"}},
    {"MovedWindowIsSaved",
     "read",
     EIO,
     true,
     500,
     false,
     "[Position]\nX=500\nY=200\n[Checked]\nBoolean=1\n",
     {"Y", "Boolean"}},
    {"ClickedBoxIsSaved",
     "read",
     EIO,
     true,
     std::nullopt,
     true,
     "[Position]\nX=321\nY=200\n[Checked]\nBoolean=0\n",
     {"X", "Y"}},
    {"ReadFailsOnce", "read", EIO, false, std::nullopt, false, kStored, {}},
    {"OpenFailsOnce",
     "openat2",
     EMFILE,
     false,
     400,
     false,
     "[Position]\nX=400\nY=200\n[Checked]\nBoolean=1\n",
     {}},
};

class KeptValues : public SettingsFile, public testing::WithParamInterface<KeptRow> {};

TEST_P(KeptValues, AreNeverOverwrittenByTheDefaults) {
    const KeptRow& row = GetParam();
    Write(kStored);
    StandInWindow dry;
    fault::Arm({});
    settings::LoadSettings(path_, dry, dry);
    fault::Plan plan;
    plan.fail_at = fault::FirstCall(fault::Disarm(), row.failing_call);
    ASSERT_GT(plan.fail_at, 0) << "a load makes no call " << row.failing_call;
    plan.error = row.error;
    plan.fail_repeats = row.lasting;

    StandInWindow window;
    fault::Arm(plan);
    settings::LoadSettings(path_, window, window);
    EXPECT_TRUE(fault::Disarm().fired);
    if (row.lasting) {
        EXPECT_EQ(window.calls, (std::vector<std::string>{"Left=10", "Top=10"})) << "the defaults";
        EXPECT_EQ(settings::CheckedValue, kDefaultCheckedValue);
    } else {
        EXPECT_EQ(window.calls, (std::vector<std::string>{"Left=321", "Top=200", "Checked=true"}));
    }
    if (row.move_left) window.left = *row.move_left;
    if (row.clicked) {
        window.SetChecked(!window.checked);
        window.SetChecked(!window.checked);
    }
    testing::internal::CaptureStderr();
    settings::SaveSettings(path_, window);
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_FILE_EQ(Read(), row.after);
    std::string expected;
    for (const char* key : row.kept) {
        expected += std::string("settings_test: kept ") + key + " in [" +
                    (std::string_view(key) == "Boolean" ? "Checked" : "Position") + "] of " + path_ +
                    " as stored: it could not be read at start (" + std::strerror(row.error) + ")\n";
    }
    EXPECT_EQ(said, expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, KeptValues, testing::ValuesIn(kKeptRows), testsupport::RowName<KeptRow>);

// Every system call of one load failed in turn, once or on every try (EIO,
// ENOSPC; EINTR once), then a close without a move or a click: the file
// holds the stored bytes after the close, whatever the load could read, no
// name is left beside it, and every line on standard error names the
// failure's reason. A failure that passes loads the stored values.
TEST_F(SettingsFile, EachCallOfALoadFailingInTurnLosesNothing) {
    fault::EachCallFailingInTurn([&](const fault::Plan& plan) {
        Write(kStored);
        StandInWindow window;
        fault::Arm(plan);
        settings::LoadSettings(path_, window, window);
        const fault::Report report = fault::Disarm();
        testing::internal::CaptureStderr();
        settings::SaveSettings(path_, window);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FILE_EQ(Read(), kStored);
        EXPECT_EQ(testsupport::ListDir(dir_.Path()), std::vector<std::string>{"Ini.ini"});
        if (!plan.fail_repeats) {
            EXPECT_EQ(window.calls, (std::vector<std::string>{"Left=321", "Top=200", "Checked=true"}));
            EXPECT_EQ(said, "");
        }
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_TRUE(line.ends_with(std::string("(") + std::strerror(plan.error) + ")")) << line;
        }
        return report;
    });
}

// Deep folders: whatever the save can write, the load reads back; where the
// folder itself is past the system's limit, nothing is read and the save is
// refused, so the stored values are never replaced by the defaults.
struct DeepRow {
    const char* name;
    std::size_t folder_length;  // bytes of the folder's absolute path
    bool reachable;
};

const DeepRow kDeepRows[] = {
    {"WellWithinTheLimit", 3000, true},
    // The folder opens, its Ini.ini's full path (4098 bytes) does not.
    {"SettingsPathPastTheLimit", 4090, true},
    // The longest folder path the system opens: 4095 bytes and the NUL.
    {"FolderAtTheLimit", 4095, true},
    {"FolderPastTheLimit", 4096, false},
};

class DeepSettingsFolder : public testing::TestWithParam<DeepRow> {
protected:
    void SetUp() override { settings::CheckedValue = 0; }
    const testsupport::TempDir dir_;
};

TEST_P(DeepSettingsFolder, KeepsTheStoredValuesAcrossTwoRuns) {
    const DeepRow& row = GetParam();
    const testsupport::DeepFolder folder(dir_.Path(), row.folder_length);
    ASSERT_EQ(folder.Path().size(), row.folder_length);
    const std::string stored = "[Position]\nX=77\nY=88\n[Checked]\nBoolean=1\n";
    folder.WriteFile("Ini.ini", stored);
    const std::string path = settings::SettingsPathFor(folder.Path() + "/a");

    StandInWindow first;
    settings::LoadSettings(path, first, first);
    if (!row.reachable) {
        EXPECT_EQ(first.left, kDefaultPlace.left);
        EXPECT_THROW(settings::SaveSettings(path, first), inifiles::EIniFileException);
        EXPECT_FILE_EQ(folder.ReadFile("Ini.ini"), stored) << "the defaults replaced the stored values";
        return;
    }
    EXPECT_EQ(first.calls, (std::vector<std::string>{"Left=77", "Top=88", "Checked=true"}));
    first.left = 300;
    settings::SaveSettings(path, first);
    EXPECT_FILE_EQ(folder.ReadFile("Ini.ini"), "[Position]\nX=300\nY=88\n[Checked]\nBoolean=1\n");

    StandInWindow second;
    settings::LoadSettings(path, second, second);
    EXPECT_EQ(second.calls, (std::vector<std::string>{"Left=300", "Top=88", "Checked=true"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, DeepSettingsFolder, testing::ValuesIn(kDeepRows),
                         testsupport::RowName<DeepRow>);

TEST(SettingsPath, IsIniIniBesideTheExecutable) {
    EXPECT_EQ(settings::SettingsPathFor("/opt/stayput/bin/stayput"), "/opt/stayput/bin/Ini.ini");
    EXPECT_EQ(settings::SettingsPathFor("/stayput"), "/Ini.ini");
    EXPECT_EQ(settings::SettingsPathFor("stayput"), "Ini.ini");
    EXPECT_EQ(settings::SettingsPathFor("/a b/\xC3\xA9t\xC3\xA9/stay.put.bin"),
              "/a b/\xC3\xA9t\xC3\xA9/Ini.ini");
}

TEST(SettingsPath, FollowsTheRunningExecutablesRealPath) {
    const fs::path self = fs::canonical("/proc/self/exe");
    EXPECT_EQ(settings::SettingsPath(), (self.parent_path() / "Ini.ini").string());
}

}  // namespace
