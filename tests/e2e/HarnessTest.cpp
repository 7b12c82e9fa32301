// The harness proved on a plain Xlib window, whose own report of its frame
// corner is the reference: what the harness reads must agree with it under
// each window manager. The rows off the screen pin down what each manager
// does to a well-behaved client there, apart from any toolkit; the program's
// matrix relies on these facts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Desktop.h"

using namespace e2e;

namespace {

struct StandinRow {
    const char* name;
    Wm wm;
    Point asked;           // the frame corner the window asks for (USPosition, NorthWestGravity)
    Point placed;          // where the manager leaves the frame
    bool moved_after_map;  // the manager moves the frame after mapping it
};

void PrintTo(const StandinRow& row, std::ostream* os) { *os << row.name; }

class Standin : public ::testing::TestWithParam<StandinRow> {};

TEST_P(Standin, HarnessReadsWhatTheWindowReports) {
    const auto& row = GetParam();
    DesktopOptions options;
    options.wm = row.wm;
    Desktop desktop(options);
    App app(desktop, E2E_STANDIN, "e2e_standin");
    app.set_arguments({std::to_string(row.asked.x), std::to_string(row.asked.y)});
    app.start();
    const auto w = app.wait_window();
    ASSERT_TRUE(w) << desktop.x().describe_log();
    EXPECT_EQ(w->frame != w->client, row.wm != Wm::NoWm) << "a reparenting manager frames the client";

    ASSERT_TRUE(desktop.wait_frame_at(w->client, row.placed)) << to_string(*desktop.frame_corner(w->client));
    EXPECT_EQ(desktop.frame_window_corner(w->client), row.placed)
        << "the frame window and client minus _NET_FRAME_EXTENTS disagree";
    if (row.moved_after_map) {
        EXPECT_EQ(w->frame_at_first_map.corner(), row.asked);
    } else {
        EXPECT_EQ(w->frame_at_first_map.corner(), row.placed);
    }

    desktop.x().send_delete_window(w->client);
    const auto status = app.wait_exit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << status->describe();
    EXPECT_EQ(app.stdout_text(), std::to_string(row.placed.x) + " " + std::to_string(row.placed.y) + "\n");
}

// Wholly off the screen: the stand-in is 300x200, so x = -500 leaves nothing visible.
INSTANTIATE_TEST_SUITE_P(
    E2e, Standin,
    ::testing::Values(StandinRow{"openbox_middle", Wm::Openbox, {300, 200}, {300, 200}, false},
                      // openbox keeps a strip of an off-screen window on the screen.
                      StandinRow{"openbox_off_left", Wm::Openbox, {-500, -40}, {-271, -40}, false},
                      StandinRow{"xfwm4_middle", Wm::Xfwm4, {300, 200}, {300, 200}, false},
                      // xfwm4 clamps to the screen's top-left corner.
                      StandinRow{"xfwm4_off_left", Wm::Xfwm4, {-500, -40}, {0, 0}, false},
                      StandinRow{"icewm_middle", Wm::Icewm, {300, 200}, {300, 200}, false},
                      // icewm maps it where asked, then pulls it to the corner.
                      StandinRow{"icewm_off_left", Wm::Icewm, {-500, -40}, {-5, -5}, true},
                      StandinRow{"fluxbox_middle", Wm::Fluxbox, {300, 200}, {300, 200}, false},
                      // fluxbox clamps to the screen's top-left corner.
                      StandinRow{"fluxbox_off_left", Wm::Fluxbox, {-500, -40}, {0, 0}, false},
                      StandinRow{"none_middle", Wm::NoWm, {300, 200}, {300, 200}, false},
                      StandinRow{"none_off_left", Wm::NoWm, {-500, -40}, {-500, -40}, false}),
    [](const auto& row_info) { return std::string(row_info.param.name); });

// Two monitors side by side: the stand-in asked onto the second one is
// first mapped there, and the server reports two heads next to each other.
TEST(DesktopMonitors, TwoSideBySide) {
    if (geteuid() != 0) GTEST_SKIP() << "monitors side by side run on Xorg, which needs root";
    DesktopOptions options;
    options.wm = Wm::Openbox;
    options.screens = 2;
    Desktop desktop(options);
    const auto root = desktop.x().geometry(desktop.x().root());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->width, 2 * options.width);
    EXPECT_EQ(root->height, options.height);
    App app(desktop, E2E_STANDIN, "e2e_standin");
    app.set_arguments({"1500", "300"});
    app.start();
    const auto w = app.wait_window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->frame_at_first_map.corner(), (Point{1500, 300}));
    desktop.x().send_delete_window(w->client);
    ASSERT_TRUE(app.wait_exit());
}

// Everything a desktop started is gone with it: the server, the manager,
// the session bus and what the bus started for the manager (xfconfd).
TEST(DesktopTeardown, LeavesNoProcessAndNoSocket) {
    std::string socket;
    {
        DesktopOptions options;
        options.wm = Wm::Xfwm4;
        Desktop desktop(options);
        socket = "/tmp/.X11-unix/X" + desktop.display().substr(1);
        struct stat st {};
        ASSERT_EQ(stat(socket.c_str(), &st), 0) << socket;
        App app(desktop, E2E_STANDIN, "e2e_standin");
        app.set_arguments({"10", "10"});
        app.start();
        ASSERT_TRUE(app.wait_window());
        ASSERT_FALSE(child_pids().empty());
    }
    EXPECT_TRUE(child_pids().empty());
    EXPECT_FALSE(std::filesystem::exists(socket));
}

}  // namespace
