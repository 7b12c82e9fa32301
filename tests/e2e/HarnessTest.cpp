// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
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
#include "support/RowName.h"

using namespace e2e;

namespace {

using testsupport::PrintTo;

struct StandinRow {
    const char* name;
    Wm wm;
    Point asked;           // the frame corner the window asks for (USPosition, NorthWestGravity)
    Point placed;          // where the manager leaves the frame
    bool moved_after_map;  // the manager moves the frame after mapping it
};

class Standin : public ::testing::TestWithParam<StandinRow> {};

TEST_P(Standin, HarnessReadsWhatTheWindowReports) {
    const auto& row = GetParam();
    DesktopOptions options;
    options.wm = row.wm;
    Desktop desktop(options);
    App app(desktop, E2E_STANDIN, "e2e_standin");
    app.SetArguments({std::to_string(row.asked.x), std::to_string(row.asked.y)});
    app.Start();
    const auto w = app.WaitWindow();
    ASSERT_TRUE(w) << desktop.X().DescribeLog();
    EXPECT_EQ(w->frame != w->client, row.wm != Wm::kNoWm) << "a reparenting manager frames the client";

    ASSERT_TRUE(desktop.WaitFrameAt(w->client, row.placed)) << ToString(*desktop.FrameCorner(w->client));
    EXPECT_EQ(desktop.FrameWindowCorner(w->client), row.placed)
        << "the frame window and client minus _NET_FRAME_EXTENTS disagree";
    if (row.moved_after_map) {
        EXPECT_EQ(w->frame_at_first_map.Corner(), row.asked);
    } else {
        EXPECT_EQ(w->frame_at_first_map.Corner(), row.placed);
    }

    desktop.X().SendDeleteWindow(w->client);
    const auto status = app.WaitExit(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
    EXPECT_EQ(app.StdoutText(), std::to_string(row.placed.x) + " " + std::to_string(row.placed.y) + "\n");
}

// Wholly off the screen: the stand-in is 300x200, so x = -500 leaves nothing visible.
INSTANTIATE_TEST_SUITE_P(
    E2e, Standin,
    ::testing::Values(StandinRow{"OpenboxMiddle", Wm::kOpenbox, {300, 200}, {300, 200}, false},
                      // openbox keeps a strip of an off-screen window on the screen.
                      StandinRow{"OpenboxOffLeft", Wm::kOpenbox, {-500, -40}, {-271, -40}, false},
                      StandinRow{"Xfwm4Middle", Wm::kXfwm4, {300, 200}, {300, 200}, false},
                      // xfwm4 clamps to the screen's top-left corner.
                      StandinRow{"Xfwm4OffLeft", Wm::kXfwm4, {-500, -40}, {0, 0}, false},
                      StandinRow{"IcewmMiddle", Wm::kIcewm, {300, 200}, {300, 200}, false},
                      // icewm maps it where asked, then pulls it to the corner.
                      StandinRow{"IcewmOffLeft", Wm::kIcewm, {-500, -40}, {-5, -5}, true},
                      StandinRow{"FluxboxMiddle", Wm::kFluxbox, {300, 200}, {300, 200}, false},
                      // fluxbox clamps to the screen's top-left corner.
                      StandinRow{"FluxboxOffLeft", Wm::kFluxbox, {-500, -40}, {0, 0}, false},
                      StandinRow{"NoneMiddle", Wm::kNoWm, {300, 200}, {300, 200}, false},
                      StandinRow{"NoneOffLeft", Wm::kNoWm, {-500, -40}, {-500, -40}, false}),
    testsupport::RowName<StandinRow>);

// Two monitors side by side: the stand-in asked onto the second one is
// first mapped there, and the server reports two heads next to each other.
TEST(DesktopMonitors, TwoSideBySide) {
    if (geteuid() != 0) GTEST_SKIP() << "monitors side by side run on Xorg, which needs root";
    DesktopOptions options;
    options.wm = Wm::kOpenbox;
    options.screens = 2;
    Desktop desktop(options);
    const auto root = desktop.X().Geometry(desktop.X().Root());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->width, 2 * options.width);
    EXPECT_EQ(root->height, options.height);
    App app(desktop, E2E_STANDIN, "e2e_standin");
    app.SetArguments({"1500", "300"});
    app.Start();
    const auto w = app.WaitWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->frame_at_first_map.Corner(), (Point{1500, 300}));
    desktop.X().SendDeleteWindow(w->client);
    ASSERT_TRUE(app.WaitExit());
}

// Everything a desktop started is gone with it: the server, the manager,
// the session bus and what the bus started for the manager (xfconfd).
TEST(DesktopTeardown, LeavesNoProcessAndNoSocket) {
    std::string socket;
    {
        DesktopOptions options;
        options.wm = Wm::kXfwm4;
        Desktop desktop(options);
        socket = "/tmp/.X11-unix/X" + desktop.DisplayName().substr(1);
        struct stat st {};
        ASSERT_EQ(stat(socket.c_str(), &st), 0) << socket;
        App app(desktop, E2E_STANDIN, "e2e_standin");
        app.SetArguments({"10", "10"});
        app.Start();
        ASSERT_TRUE(app.WaitWindow());
        ASSERT_FALSE(ChildPids().empty());
    }
    EXPECT_TRUE(ChildPids().empty());
    EXPECT_FALSE(std::filesystem::exists(socket));
}

}  // namespace
