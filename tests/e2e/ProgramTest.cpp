// The program as a person uses it, under openbox at 96 DPI: where the window
// first appears, what clicks and keys do to the box, every way of closing,
// and the bytes of Ini.ini afterwards.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "Program.h"

using namespace e2e;

namespace {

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

struct SessionRow {
    const char* name;
    std::optional<std::string> ini_before;  // nothing: no Ini.ini
    Point opens_at;                         // frame corner at the first mapping
    std::vector<Step> steps;
    CloseBy close;
    std::string ini_after;            // exact bytes after the run
    std::optional<Point> reopens_at;  // run again: first mapped here, in the normal state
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

void PrintTo(const SessionRow& row, std::ostream* os) { *os << row.name; }

// `folder_length`: the copy, named "a", runs in a folder whose path is that long.
void RunSession(const SessionRow& row, std::optional<std::size_t> folder_length = std::nullopt) {
    Desktop desktop;
    App app(desktop, STAYPUT_EXE, folder_length ? "a" : "stayput");
    if (folder_length) app.GoDeep(*folder_length);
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
        if (::testing::Test::HasFatalFailure()) return;
    }
    CloseWindow(desktop, *w, row.close);
    const auto status = app.WaitExit();
    ASSERT_TRUE(status) << "still running after " << ToString(row.close);
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe() << "\n" << app.StderrText();
    EXPECT_EQ(app.IniBytes(), row.ini_after);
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

class Session : public ::testing::TestWithParam<SessionRow> {};

TEST_P(Session, OpensActsClosesAndSaves) { RunSession(GetParam()); }

const std::string kAt300 = IniFileText(300, 200, 10);

// One row a line or two: a table reads down its columns.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    E2e, Session,
    ::testing::Values(
        // No file: the frame at 10,10, the box clear; the save makes the file.
        SessionRow{"no_file", std::nullopt, {10, 10}, {}, CloseBy::kDeleteWindow, IniFileText(10, 10, 10),
                   std::nullopt},
        SessionRow{"stored_position", kAt300, {300, 200}, {}, CloseBy::kDeleteWindow, kAt300, Point{300, 200}},
        SessionRow{"only_y_missing", "[Position]\nX=300\n", {300, 10}, {}, CloseBy::kDeleteWindow,
                   "[Position]\nX=300\nY=10\n[Checked]\nBoolean=10\n", std::nullopt},
        SessionRow{"click_on_box", kAt300, {300, 200}, {{Do::kClickBox}}, CloseBy::kDeleteWindow,
                   IniFileText(300, 200, 1), std::nullopt},
        SessionRow{"click_on_caption", kAt300, {300, 200}, {{Do::kClickCaption}}, CloseBy::kDeleteWindow,
                   IniFileText(300, 200, 1), std::nullopt},
        // The box has the focus from the window's first activation.
        SessionRow{"space_bar", kAt300, {300, 200}, {{Do::kSpace}}, CloseBy::kDeleteWindow,
                   IniFileText(300, 200, 1), std::nullopt},
        // Quick clicks arrive as double clicks; each still toggles.
        SessionRow{"two_clicks", kAt300, {300, 200}, {{Do::kClickBox}, {Do::kClickBox}}, CloseBy::kDeleteWindow,
                   IniFileText(300, 200, 0), std::nullopt},
        SessionRow{"five_clicks", kAt300, {300, 200},
                   {{Do::kClickBox}, {Do::kClickBox}, {Do::kClickBox}, {Do::kClickBox}, {Do::kClickBox}},
                   CloseBy::kDeleteWindow, IniFileText(300, 200, 1), std::nullopt},
        SessionRow{"stored_1", IniFileText(300, 200, 1), {300, 200}, {}, CloseBy::kDeleteWindow,
                   IniFileText(300, 200, 1), std::nullopt},
        // One click clears a box that the stored 1 ticked.
        SessionRow{"stored_1_then_click", IniFileText(300, 200, 1), {300, 200}, {{Do::kClickBox}},
                   CloseBy::kDeleteWindow, IniFileText(300, 200, 0), std::nullopt},
        SessionRow{"stored_0", IniFileText(300, 200, 0), {300, 200}, {}, CloseBy::kDeleteWindow,
                   IniFileText(300, 200, 0), std::nullopt},
        SessionRow{"stored_0_then_click", IniFileText(300, 200, 0), {300, 200}, {{Do::kClickBox}},
                   CloseBy::kDeleteWindow, IniFileText(300, 200, 1), std::nullopt},
        // Any other number is carried through untouched, box clear...
        SessionRow{"stored_7", IniFileText(300, 200, 7), {300, 200}, {}, CloseBy::kDeleteWindow,
                   IniFileText(300, 200, 7), std::nullopt},
        // ... until the first click ticks it.
        SessionRow{"stored_7_then_click", IniFileText(300, 200, 7), {300, 200}, {{Do::kClickBox}},
                   CloseBy::kDeleteWindow, IniFileText(300, 200, 1), std::nullopt},
        SessionRow{"stored_hex_0x0A", "[Position]\nX=$12C\nY=0xC8\n[Checked]\nBoolean=0x0A\n", {300, 200}, {},
                   CloseBy::kDeleteWindow, kAt300, std::nullopt},
        SessionRow{"other_content_kept",
                   "; mine\r\n[Position]\r\nX=300\r\nY=200\r\n\r\n[Other]\r\nKey = v\r\n", {300, 200},
                   {{Do::kClickBox}}, CloseBy::kDeleteWindow,
                   "; mine\r\n[Position]\r\nX=300\r\nY=200\r\n\r\n[Other]\r\nKey = v\r\n[Checked]\r\nBoolean=1\r\n",
                   std::nullopt},
        // Every way of closing ends the same: exit 0 and the file written.
        SessionRow{"close_box", kAt300, {300, 200}, {{Do::kClickBox}}, CloseBy::kCloseBox,
                   IniFileText(300, 200, 1), std::nullopt},
        SessionRow{"alt_f4", kAt300, {300, 200}, {{Do::kClickBox}}, CloseBy::kAltF4, IniFileText(300, 200, 1),
                   std::nullopt},
        SessionRow{"window_menu", kAt300, {300, 200}, {{Do::kClickBox}}, CloseBy::kWindowMenu,
                   IniFileText(300, 200, 1), std::nullopt},
        SessionRow{"wmctrl_close", kAt300, {300, 200}, {{Do::kClickBox}}, CloseBy::kWmctrl,
                   IniFileText(300, 200, 1), std::nullopt},
        SessionRow{"moved_then_closed", kAt300, {300, 200}, {{Do::kMove, {420, 130}}}, CloseBy::kAltF4,
                   IniFileText(420, 130, 10), Point{420, 130}},
        // Maximised: the maximised frame's corner is saved, the state is not.
        SessionRow{"maximised_at_close", kAt300, {300, 200}, {{Do::kMaximise}}, CloseBy::kCloseBox,
                   IniFileText(0, 0, 10), Point{0, 0}},
        // Minimised: the position it had before, closed from outside as a taskbar does.
        SessionRow{"minimised_at_close", kAt300, {300, 200}, {{Do::kMinimise}}, CloseBy::kWmctrl, kAt300,
                   Point{300, 200}},
        SessionRow{"minimised_after_a_move", kAt300, {300, 200}, {{Do::kMove, {123, 77}}, {Do::kMinimise}},
                   CloseBy::kWmctrl, IniFileText(123, 77, 10), Point{123, 77}}),
    [](const auto& row_info) { return std::string(row_info.param.name); });
// clang-format on

// The manager reports the move (ConfigureNotify) before it unmaps the
// window; a program that is busy at that moment must still keep the move,
// though the server has the window unmapped by the time it reads the move.
TEST(SessionBusy, MinimisedAfterAMoveWhileBusy) {
    RunSession(SessionRow{"minimised_after_a_move_while_busy",
                          kAt300,
                          {300, 200},
                          {{Do::kFreeze}, {Do::kMove, {123, 77}}, {Do::kMinimise}, {Do::kThaw}},
                          CloseBy::kWmctrl,
                          IniFileText(123, 77, 10),
                          Point{123, 77}});
}

// A folder path near the system's limit (4,090 bytes, the copy named "a"):
// its Ini.ini has a longer full path than the system takes whole, and the
// settings come back all the same, run after run.
TEST(SessionDeepFolder, KeepsItsSettingsAcrossTwoRuns) {
    RunSession(SessionRow{"deep_folder",
                          IniFileText(77, 88, 1),
                          {77, 88},
                          {{Do::kMove, {420, 130}}},
                          CloseBy::kAltF4,
                          IniFileText(420, 130, 1),
                          Point{420, 130}},
               4090);
}

}  // namespace
