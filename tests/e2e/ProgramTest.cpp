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
    ClickBox,
    ClickCaption,
    Space,
    Maximise,
    Minimise,
    Move,    // wmctrl -e, then wait until the program has taken in what the manager told it
    Freeze,  // the program is busy (SIGSTOP): events wait in its queue
    Thaw,    // it catches up (SIGCONT) and has handled everything sent so far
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

void perform(Desktop& desktop, App& app, const Toplevel& w, const Step& step, bool& frozen) {
    switch (step.what) {
        case Do::ClickBox:
            click_and_handle(desktop, w.client, box_point(desktop, w.client));
            break;
        case Do::ClickCaption:
            click_and_handle(desktop, w.client, caption_point(desktop, w.client));
            break;
        case Do::Space:
            press_keys(desktop, w.client, "space");
            break;
        case Do::Maximise: {
            const Point corner = maximise(desktop, w.client);
            EXPECT_EQ(corner, (Point{0, 0})) << "openbox puts a maximised frame in the screen's corner";
            break;
        }
        case Do::Minimise:
            minimise(desktop, w.client);
            break;
        case Do::Move:
            ASSERT_EQ(move_frame(desktop, w.client, step.to, MoveBy::Wmctrl), step.to);
            if (!frozen) {
                ASSERT_TRUE(desktop.x().ping(w.client, Deadline(10s)));
            }
            break;
        case Do::Freeze:
            ASSERT_EQ(kill(app.pid(), SIGSTOP), 0);
            frozen = true;
            break;
        case Do::Thaw:
            ASSERT_EQ(kill(app.pid(), SIGCONT), 0);
            frozen = false;
            ASSERT_TRUE(desktop.x().ping(w.client, Deadline(10s)));
            break;
    }
}

void PrintTo(const SessionRow& row, std::ostream* os) { *os << row.name; }

// `folder_length`: the copy, named "a", runs in a folder whose path is that long.
void run_session(const SessionRow& row, std::optional<std::size_t> folder_length = std::nullopt) {
    Desktop desktop;
    App app(desktop, STAYPUT_EXE, folder_length ? "a" : "stayput");
    if (folder_length) app.go_deep(*folder_length);
    if (row.ini_before) app.write_ini(*row.ini_before);
    app.start();
    const auto w = app.wait_window();
    ASSERT_TRUE(w) << app.stderr_text();
    EXPECT_EQ(w->frame_at_first_map.corner(), row.opens_at) << "first mapped elsewhere";
    // Activation comes after the mapping: by then the frame must not have
    // moved, not even for a moment.
    ASSERT_TRUE(desktop.wait_focus(w->client));
    for (const Point& p : frame_moves(desktop.x(), w->frame, w->first_map, desktop.x().mark()))
        EXPECT_EQ(p, row.opens_at) << "the frame jumped after it appeared";
    EXPECT_EQ(desktop.frame_corner(w->client), row.opens_at);

    bool frozen = false;
    for (const Step& step : row.steps) {
        perform(desktop, app, *w, step, frozen);
        if (::testing::Test::HasFatalFailure()) return;
    }
    close_window(desktop, *w, row.close);
    const auto status = app.wait_exit();
    ASSERT_TRUE(status) << "still running after " << to_string(row.close);
    EXPECT_TRUE(status->exited && status->code == 0) << status->describe() << "\n" << app.stderr_text();
    EXPECT_EQ(app.ini_bytes(), row.ini_after);
    EXPECT_EQ(desktop.x().toplevels_of(app.pid()).size(), 1u) << "a window other than Form1 appeared";

    if (!row.reopens_at) return;
    app.start();
    const auto again = app.wait_window();
    ASSERT_TRUE(again) << app.stderr_text();
    EXPECT_EQ(again->frame_at_first_map.corner(), *row.reopens_at);
    ASSERT_TRUE(desktop.wait_focus(again->client));
    EXPECT_EQ(desktop.frame_corner(again->client), *row.reopens_at);
    EXPECT_FALSE(desktop.x().has_net_state(again->client, "_NET_WM_STATE_MAXIMIZED_VERT"));
    EXPECT_FALSE(desktop.x().has_net_state(again->client, "_NET_WM_STATE_MAXIMIZED_HORZ"));
    const auto size = desktop.x().client_size(again->client);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, kClientArea.width);
    EXPECT_EQ(size->height, kClientArea.height);
    close_window(desktop, *again, CloseBy::DeleteWindow);
    ASSERT_TRUE(app.wait_exit());
}

class Session : public ::testing::TestWithParam<SessionRow> {};

TEST_P(Session, OpensActsClosesAndSaves) { run_session(GetParam()); }

const std::string kAt300 = ini_text(300, 200, 10);

// One row a line or two: a table reads down its columns.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    E2e, Session,
    ::testing::Values(
        // No file: the frame at 10,10, the box clear; the save makes the file.
        SessionRow{"no_file", std::nullopt, {10, 10}, {}, CloseBy::DeleteWindow, ini_text(10, 10, 10),
                   std::nullopt},
        SessionRow{"stored_position", kAt300, {300, 200}, {}, CloseBy::DeleteWindow, kAt300, Point{300, 200}},
        SessionRow{"only_y_missing", "[Position]\nX=300\n", {300, 10}, {}, CloseBy::DeleteWindow,
                   "[Position]\nX=300\nY=10\n[Checked]\nBoolean=10\n", std::nullopt},
        SessionRow{"click_on_box", kAt300, {300, 200}, {{Do::ClickBox}}, CloseBy::DeleteWindow,
                   ini_text(300, 200, 1), std::nullopt},
        SessionRow{"click_on_caption", kAt300, {300, 200}, {{Do::ClickCaption}}, CloseBy::DeleteWindow,
                   ini_text(300, 200, 1), std::nullopt},
        // The box has the focus from the window's first activation.
        SessionRow{"space_bar", kAt300, {300, 200}, {{Do::Space}}, CloseBy::DeleteWindow,
                   ini_text(300, 200, 1), std::nullopt},
        // Quick clicks arrive as double clicks; each still toggles.
        SessionRow{"two_clicks", kAt300, {300, 200}, {{Do::ClickBox}, {Do::ClickBox}}, CloseBy::DeleteWindow,
                   ini_text(300, 200, 0), std::nullopt},
        SessionRow{"five_clicks", kAt300, {300, 200},
                   {{Do::ClickBox}, {Do::ClickBox}, {Do::ClickBox}, {Do::ClickBox}, {Do::ClickBox}},
                   CloseBy::DeleteWindow, ini_text(300, 200, 1), std::nullopt},
        SessionRow{"stored_1", ini_text(300, 200, 1), {300, 200}, {}, CloseBy::DeleteWindow,
                   ini_text(300, 200, 1), std::nullopt},
        // One click clears a box that the stored 1 ticked.
        SessionRow{"stored_1_then_click", ini_text(300, 200, 1), {300, 200}, {{Do::ClickBox}},
                   CloseBy::DeleteWindow, ini_text(300, 200, 0), std::nullopt},
        SessionRow{"stored_0", ini_text(300, 200, 0), {300, 200}, {}, CloseBy::DeleteWindow,
                   ini_text(300, 200, 0), std::nullopt},
        SessionRow{"stored_0_then_click", ini_text(300, 200, 0), {300, 200}, {{Do::ClickBox}},
                   CloseBy::DeleteWindow, ini_text(300, 200, 1), std::nullopt},
        // Any other number is carried through untouched, box clear...
        SessionRow{"stored_7", ini_text(300, 200, 7), {300, 200}, {}, CloseBy::DeleteWindow,
                   ini_text(300, 200, 7), std::nullopt},
        // ... until the first click ticks it.
        SessionRow{"stored_7_then_click", ini_text(300, 200, 7), {300, 200}, {{Do::ClickBox}},
                   CloseBy::DeleteWindow, ini_text(300, 200, 1), std::nullopt},
        SessionRow{"stored_hex_0x0A", "[Position]\nX=$12C\nY=0xC8\n[Checked]\nBoolean=0x0A\n", {300, 200}, {},
                   CloseBy::DeleteWindow, kAt300, std::nullopt},
        SessionRow{"other_content_kept",
                   "; mine\r\n[Position]\r\nX=300\r\nY=200\r\n\r\n[Other]\r\nKey = v\r\n", {300, 200},
                   {{Do::ClickBox}}, CloseBy::DeleteWindow,
                   "; mine\r\n[Position]\r\nX=300\r\nY=200\r\n\r\n[Other]\r\nKey = v\r\n[Checked]\r\nBoolean=1\r\n",
                   std::nullopt},
        // Every way of closing ends the same: exit 0 and the file written.
        SessionRow{"close_box", kAt300, {300, 200}, {{Do::ClickBox}}, CloseBy::CloseBox,
                   ini_text(300, 200, 1), std::nullopt},
        SessionRow{"alt_f4", kAt300, {300, 200}, {{Do::ClickBox}}, CloseBy::AltF4, ini_text(300, 200, 1),
                   std::nullopt},
        SessionRow{"window_menu", kAt300, {300, 200}, {{Do::ClickBox}}, CloseBy::WindowMenu,
                   ini_text(300, 200, 1), std::nullopt},
        SessionRow{"wmctrl_close", kAt300, {300, 200}, {{Do::ClickBox}}, CloseBy::Wmctrl,
                   ini_text(300, 200, 1), std::nullopt},
        SessionRow{"moved_then_closed", kAt300, {300, 200}, {{Do::Move, {420, 130}}}, CloseBy::AltF4,
                   ini_text(420, 130, 10), Point{420, 130}},
        // Maximised: the maximised frame's corner is saved, the state is not.
        SessionRow{"maximised_at_close", kAt300, {300, 200}, {{Do::Maximise}}, CloseBy::CloseBox,
                   ini_text(0, 0, 10), Point{0, 0}},
        // Minimised: the position it had before, closed from outside as a taskbar does.
        SessionRow{"minimised_at_close", kAt300, {300, 200}, {{Do::Minimise}}, CloseBy::Wmctrl, kAt300,
                   Point{300, 200}},
        SessionRow{"minimised_after_a_move", kAt300, {300, 200}, {{Do::Move, {123, 77}}, {Do::Minimise}},
                   CloseBy::Wmctrl, ini_text(123, 77, 10), Point{123, 77}}),
    [](const auto& row_info) { return std::string(row_info.param.name); });
// clang-format on

// The manager reports the move (ConfigureNotify) before it unmaps the
// window; a program that is busy at that moment must still keep the move,
// though the server has the window unmapped by the time it reads the move.
TEST(SessionBusy, MinimisedAfterAMoveWhileBusy) {
    run_session(SessionRow{"minimised_after_a_move_while_busy",
                           kAt300,
                           {300, 200},
                           {{Do::Freeze}, {Do::Move, {123, 77}}, {Do::Minimise}, {Do::Thaw}},
                           CloseBy::Wmctrl,
                           ini_text(123, 77, 10),
                           Point{123, 77}});
}

// A folder path near the system's limit (4,090 bytes, the copy named "a"):
// its Ini.ini has a longer full path than the system takes whole, and the
// settings come back all the same, run after run.
TEST(SessionDeepFolder, KeepsItsSettingsAcrossTwoRuns) {
    run_session(SessionRow{"deep_folder",
                           ini_text(77, 88, 1),
                           {77, 88},
                           {{Do::Move, {420, 130}}},
                           CloseBy::AltF4,
                           ini_text(420, 130, 1),
                           Point{420, 130}},
                4090);
}

}  // namespace
