// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The program as a person uses it, under openbox at 96 DPI: where the window
// first appears, what clicks and keys do to the box, every way of closing,
// and the bytes of Ini.ini afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "E2eTestKit.h"
#include "support/RowName.h"

using namespace e2e;

namespace {

using testsupport::PrintTo;

enum class Do {
    kClickBox,
    kClickCaption,
    kSpace,
    kMaximise,
    kMinimise,
    kMove,    // wmctrl -e, then wait until the program has taken in what the manager told it
    kFreeze,  // the program is busy (SIGSTOP): events wait in its queue
    kThaw,    // it catches up (SIGCONT) and has handled everything sent so far
};

struct Step {
    Do what;
    Point to{};  // Move: where the frame goes
};

// One run of the program, from its start to the bytes it saved, and, when
// `reopens_at` is set, a second run that must open where the first ended.
struct RunRow {
    const char* name;
    std::optional<std::string> ini_before{};  // nothing: no Ini.ini
    Point opens_at;                           // frame corner at the first mapping
    std::vector<Step> steps{};
    CloseBy close = CloseBy::kDeleteWindow;
    std::string ini_after;              // exact bytes after the run
    std::optional<Point> reopens_at{};  // run again: first mapped here, in the normal state
    // The copy, named "a", runs in a folder whose path is this long.
    std::optional<std::size_t> folder_length{};
};

void Perform(Desktop& desktop, App& app, const Toplevel& w, const Step& step, bool& frozen) {
    switch (step.what) {
        case Do::kClickBox:
            ClickAndHandle(desktop, w.client, BoxPoint(desktop, w.client));
            break;
        case Do::kClickCaption:
            ClickAndHandle(desktop, w.client, CaptionPoint(desktop, w.client));
            break;
        case Do::kSpace:
            PressKeys(desktop, w.client, "space");
            break;
        case Do::kMaximise: {
            const Point corner = Maximise(desktop, w.client);
            EXPECT_EQ(corner, (Point{0, 0})) << "openbox puts a maximised frame in the screen's corner";
            break;
        }
        case Do::kMinimise:
            Minimise(desktop, w.client);
            break;
        case Do::kMove:
            ASSERT_EQ(MoveFrame(desktop, w.client, step.to, MoveBy::kWmctrl), step.to);
            if (!frozen) {
                ASSERT_TRUE(desktop.X().Ping(w.client, Deadline(10s)));
            }
            break;
        case Do::kFreeze:
            ASSERT_EQ(kill(app.Pid(), SIGSTOP), 0);
            frozen = true;
            break;
        case Do::kThaw:
            ASSERT_EQ(kill(app.Pid(), SIGCONT), 0);
            frozen = false;
            ASSERT_TRUE(desktop.X().Ping(w.client, Deadline(10s)));
            break;
    }
}

class OneRun : public ::testing::TestWithParam<RunRow> {};

TEST_P(OneRun, OpensActsClosesAndSaves) {
    const RunRow& row = GetParam();
    Desktop desktop;
    App app(desktop, STAYPUT_EXE, row.folder_length ? "a" : "stayput");
    if (row.folder_length) app.GoDeep(*row.folder_length);
    if (row.ini_before) app.WriteIni(*row.ini_before);
    app.Start();
    const auto w = app.WaitWindow();
    ASSERT_TRUE(w) << app.StderrText();
    EXPECT_EQ(w->frame_at_first_map.Corner(), row.opens_at) << "first mapped elsewhere";
    // Activation comes after the mapping: by then the frame must not have
    // moved, not even for a moment.
    ASSERT_TRUE(desktop.WaitFocus(w->client));
    for (const Point& p : FrameMoves(desktop.X(), w->frame, w->first_map, desktop.X().Mark()))
        EXPECT_EQ(p, row.opens_at) << "the frame jumped after it appeared";
    EXPECT_EQ(desktop.FrameCorner(w->client), row.opens_at);

    bool frozen = false;
    for (const Step& step : row.steps) {
        Perform(desktop, app, *w, step, frozen);
        if (HasFatalFailure()) return;
    }
    const size_t close_from = desktop.X().Mark();
    CloseWindow(desktop, *w, row.close);
    const auto status = app.WaitExit();
    ASSERT_TRUE(status) << "still running after " << ToString(row.close)
                        << DescribeUnclosed(desktop, app, *w, row.close, close_from);
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe() << "\n" << app.StderrText();
    EXPECT_FILE_EQ(app.IniBytes(), row.ini_after);
    EXPECT_EQ(desktop.X().ToplevelsOf(app.Pid()).size(), 1u) << "a window other than Form1 appeared";

    if (!row.reopens_at) return;
    app.Start();
    const auto again = app.WaitWindow();
    ASSERT_TRUE(again) << app.StderrText();
    EXPECT_EQ(again->frame_at_first_map.Corner(), *row.reopens_at);
    ASSERT_TRUE(desktop.WaitFocus(again->client));
    EXPECT_EQ(desktop.FrameCorner(again->client), *row.reopens_at);
    EXPECT_FALSE(desktop.X().HasNetState(again->client, "_NET_WM_STATE_MAXIMIZED_VERT"));
    EXPECT_FALSE(desktop.X().HasNetState(again->client, "_NET_WM_STATE_MAXIMIZED_HORZ"));
    const auto size = desktop.X().ClientSize(again->client);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, kClientArea.width);
    EXPECT_EQ(size->height, kClientArea.height);
    CloseWindow(desktop, *again, CloseBy::kDeleteWindow);
    ASSERT_TRUE(app.WaitExit());
}

const std::string kAt300 = IniFileText(300, 200, 10);

// One row a line or two: a table reads down its columns.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    E2e, OneRun,
    ::testing::Values(
        // No file: the frame at the default place, the box clear; the save makes the file.
        RunRow{.name = "NoFile", .opens_at = kDefaultPlace,
               .ini_after = IniFileText(kDefaultPlace, kDefaultBoolean)},
        RunRow{.name = "StoredPosition", .ini_before = kAt300, .opens_at = {300, 200}, .ini_after = kAt300,
               .reopens_at = Point{300, 200}},
        RunRow{.name = "OnlyYMissing", .ini_before = "[Position]\nX=300\n", .opens_at = {300, kDefaultPlace.y},
               .ini_after = IniFileText(300, kDefaultPlace.y, kDefaultBoolean)},
        RunRow{.name = "ClickOnBox", .ini_before = kAt300, .opens_at = {300, 200}, .steps = {{Do::kClickBox}},
               .ini_after = IniFileText(300, 200, 1)},
        RunRow{.name = "ClickOnCaption", .ini_before = kAt300, .opens_at = {300, 200},
               .steps = {{Do::kClickCaption}}, .ini_after = IniFileText(300, 200, 1)},
        // The box has the focus from the window's first activation.
        RunRow{.name = "SpaceBar", .ini_before = kAt300, .opens_at = {300, 200}, .steps = {{Do::kSpace}},
               .ini_after = IniFileText(300, 200, 1)},
        // Quick clicks arrive as double clicks; each still toggles.
        RunRow{.name = "TwoClicks", .ini_before = kAt300, .opens_at = {300, 200},
               .steps = {{Do::kClickBox}, {Do::kClickBox}}, .ini_after = IniFileText(300, 200, 0)},
        RunRow{.name = "FiveClicks", .ini_before = kAt300, .opens_at = {300, 200},
               .steps = {{Do::kClickBox}, {Do::kClickBox}, {Do::kClickBox}, {Do::kClickBox}, {Do::kClickBox}},
               .ini_after = IniFileText(300, 200, 1)},
        RunRow{.name = "Stored1", .ini_before = IniFileText(300, 200, 1), .opens_at = {300, 200},
               .ini_after = IniFileText(300, 200, 1)},
        // One click clears a box that the stored 1 ticked.
        RunRow{.name = "Stored1ThenClick", .ini_before = IniFileText(300, 200, 1), .opens_at = {300, 200},
               .steps = {{Do::kClickBox}}, .ini_after = IniFileText(300, 200, 0)},
        RunRow{.name = "Stored0", .ini_before = IniFileText(300, 200, 0), .opens_at = {300, 200},
               .ini_after = IniFileText(300, 200, 0)},
        RunRow{.name = "Stored0ThenClick", .ini_before = IniFileText(300, 200, 0), .opens_at = {300, 200},
               .steps = {{Do::kClickBox}}, .ini_after = IniFileText(300, 200, 1)},
        // Any other number is carried through untouched, box clear...
        RunRow{.name = "Stored7", .ini_before = IniFileText(300, 200, 7), .opens_at = {300, 200},
               .ini_after = IniFileText(300, 200, 7)},
        // ... until the first click ticks it.
        RunRow{.name = "Stored7ThenClick", .ini_before = IniFileText(300, 200, 7), .opens_at = {300, 200},
               .steps = {{Do::kClickBox}}, .ini_after = IniFileText(300, 200, 1)},
        RunRow{.name = "StoredHex0x0A", .ini_before = "[Position]\nX=$12C\nY=0xC8\n[Checked]\nBoolean=0x0A\n",
               .opens_at = {300, 200}, .ini_after = kAt300},
        RunRow{.name = "OtherContentKept",
               .ini_before = "; mine\r\n[Position]\r\nX=300\r\nY=200\r\n\r\n[Other]\r\nKey = v\r\n",
               .opens_at = {300, 200}, .steps = {{Do::kClickBox}},
               .ini_after = "; mine\r\n[Position]\r\nX=300\r\nY=200\r\n\r\n[Other]\r\nKey = v\r\n"
                            "[Checked]\r\nBoolean=1\r\n"},
        // Every way of closing ends the same: exit 0 and the file written.
        RunRow{.name = "CloseBox", .ini_before = kAt300, .opens_at = {300, 200}, .steps = {{Do::kClickBox}},
               .close = CloseBy::kCloseBox, .ini_after = IniFileText(300, 200, 1)},
        RunRow{.name = "AltF4", .ini_before = kAt300, .opens_at = {300, 200}, .steps = {{Do::kClickBox}},
               .close = CloseBy::kAltF4, .ini_after = IniFileText(300, 200, 1)},
        RunRow{.name = "WindowMenu", .ini_before = kAt300, .opens_at = {300, 200}, .steps = {{Do::kClickBox}},
               .close = CloseBy::kWindowMenu, .ini_after = IniFileText(300, 200, 1)},
        RunRow{.name = "WmctrlClose", .ini_before = kAt300, .opens_at = {300, 200}, .steps = {{Do::kClickBox}},
               .close = CloseBy::kWmctrl, .ini_after = IniFileText(300, 200, 1)},
        RunRow{.name = "MovedThenClosed", .ini_before = kAt300, .opens_at = {300, 200},
               .steps = {{Do::kMove, {420, 130}}}, .close = CloseBy::kAltF4, .ini_after = IniFileText(420, 130, 10),
               .reopens_at = Point{420, 130}},
        // Maximised: the maximised frame's corner is saved, the state is not.
        RunRow{.name = "MaximisedAtClose", .ini_before = kAt300, .opens_at = {300, 200}, .steps = {{Do::kMaximise}},
               .close = CloseBy::kCloseBox, .ini_after = IniFileText(0, 0, 10), .reopens_at = Point{0, 0}},
        // Minimised: the position it had before, closed from outside as a taskbar does.
        RunRow{.name = "MinimisedAtClose", .ini_before = kAt300, .opens_at = {300, 200}, .steps = {{Do::kMinimise}},
               .close = CloseBy::kWmctrl, .ini_after = kAt300, .reopens_at = Point{300, 200}},
        RunRow{.name = "MinimisedAfterAMove", .ini_before = kAt300, .opens_at = {300, 200},
               .steps = {{Do::kMove, {123, 77}}, {Do::kMinimise}}, .close = CloseBy::kWmctrl,
               .ini_after = IniFileText(123, 77, 10), .reopens_at = Point{123, 77}},
        // The manager reports the move (ConfigureNotify) before it unmaps the
        // window; a program that is busy at that moment must still keep the move,
        // though the server has the window unmapped by the time it reads the move.
        RunRow{.name = "MinimisedAfterAMoveWhileBusy", .ini_before = kAt300, .opens_at = {300, 200},
               .steps = {{Do::kFreeze}, {Do::kMove, {123, 77}}, {Do::kMinimise}, {Do::kThaw}},
               .close = CloseBy::kWmctrl, .ini_after = IniFileText(123, 77, 10), .reopens_at = Point{123, 77}},
        // A folder path near the system's limit (4,090 bytes, the copy named "a"):
        // its Ini.ini has a longer full path than the system takes whole, and the
        // settings come back all the same, run after run.
        RunRow{.name = "DeepFolder", .ini_before = IniFileText(77, 88, 1), .opens_at = {77, 88},
               .steps = {{Do::kMove, {420, 130}}}, .close = CloseBy::kAltF4, .ini_after = IniFileText(420, 130, 1),
               .reopens_at = Point{420, 130}, .folder_length = 4090}),
    testsupport::RowName<RunRow>);
// clang-format on

}  // namespace
