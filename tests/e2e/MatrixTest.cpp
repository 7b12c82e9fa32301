// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The window stays put: window manager x position x scale (x monitors), one
// table. Each row stores a position, runs the program, optionally moves,
// maximises or minimises the window, closes it, then closes and reopens it
// untouched again and again. Every opening must map the frame exactly where
// the file says, with no jump after it appears; every save must write back
// exactly where the window system last had the frame.
//
// Where a manager refuses a position (off the screen), the row names the
// quirk: the manager places the frame elsewhere, the program saves what the
// window system reports, and from then on nothing drifts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "E2eTestKit.h"
#include "support/RowName.h"

using namespace e2e;

namespace {

using testsupport::PrintTo;

enum class Act { kNothing, kMoveWmctrl, kMoveXdotool, kDrag, kMaximise, kMinimise };

// kScreens12: each monitor its own scale, as Plasma sets them for a laptop's
// 2x panel beside a 1x monitor: the left one 1, the right one 2.
enum class Scale { kOne, kXftDpi144, kXftDpi192, kQtScale15, kQtScale2, kScreens12 };

constexpr int kScaledScreenWidth = 2560;  // room for the whole scaled window, to look at its pixels

// The scale of a window whose frame stands at `corner`.
double Factor(Scale s, Point corner) {
    switch (s) {
        case Scale::kScreens12:
            // Where the middle of the window stands, at the left one's scale.
            return corner.x + kClientArea.width / 2 < kScaledScreenWidth ? 1.0 : 2.0;
        case Scale::kOne:
            return 1.0;
        case Scale::kXftDpi144:
            return 1.5;
        case Scale::kXftDpi192:
            return 2.0;
        case Scale::kQtScale15:
            return 1.5;
        case Scale::kQtScale2:
            return 2.0;
    }
    return 1.0;
}

bool IsMove(Act act) { return act == Act::kMoveWmctrl || act == Act::kMoveXdotool || act == Act::kDrag; }

struct MatrixRow {
    const char* name;
    Wm wm;
    Scale scale = Scale::kOne;
    int screens = 1;              // 2: two monitors side by side (Xinerama; RandR monitors for kScreens12)
    Point stored;                 // in Ini.ini before the first run
    Point first_mapped;           // where the first run maps the frame
    Act act = Act::kNothing;      // what the person does in the first run
    Point act_to{};               // where a move goes
    Point settles;                // the frame after that: what the first run saves
    Point reopens;                // where every later run opens, and what it saves
    int runs = 2;                 // later runs, untouched
    const char* quirk = nullptr;  // why the manager put the frame elsewhere than asked, if it did
};

struct Drift {
    int dx = 0;
    int dy = 0;
    void Add(Point expected, Point got) {
        dx = std::max(dx, std::abs(got.x - expected.x));
        dy = std::max(dy, std::abs(got.y - expected.y));
    }
};

class Matrix : public ::testing::TestWithParam<MatrixRow> {};

// Waits until the manager has activated the window and the program has
// handled everything up to now, then returns where the frame has stood since
// its first mapping, as a person sees it. The managers of the GNOME family
// keep invisible resize borders inside their frame window, and build that
// window at the client's size before it takes its decorated size: the place
// a person sees is the frame window's corner plus those borders, once the
// frame window has the size it keeps.
std::vector<Point> Placements(Desktop& desktop, const Toplevel& w) {
    X11& x = desktop.X();
    // Enlightenment in a container shows its own error box at start (no
    // ACPI daemon), which may keep the focus.
    if (desktop.Options().wm != Wm::kNoWm && desktop.Options().wm != Wm::kEnlightenment) {
        EXPECT_TRUE(desktop.WaitFocus(w.client)) << "never activated";
    }
    if (!x.Ping(w.client, Deadline(10s))) {
        ADD_FAILURE() << "the program does not answer";
        return {};
    }
    const auto seen = desktop.FrameCorner(w.client);
    const auto window = x.Geometry(w.frame);
    if (!seen || !window) return {};
    // The reads above see the server as it is now; the events that brought
    // it there (a manager that sizes the frame after the client answered
    // the ping) reach the log only once it is pumped past them.
    x.Sync();
    const Point inset{seen->x - window->x, seen->y - window->y};
    std::vector<Rect> frames{w.frame_at_first_map};
    const auto& log = x.Log();
    for (size_t i = w.first_map; i < log.size(); ++i)
        if (log[i].type == ConfigureNotify && log[i].window == w.frame && log[i].event == x.Root())
            frames.push_back(log[i].geometry);
    std::vector<Point> out;
    for (const Rect& f : frames)
        if (f.width == window->width && f.height == window->height)
            out.push_back({f.x + inset.x, f.y + inset.y});
    return out;
}

// Enlightenment maps a new window with the client, not the frame, at the
// asked point, and moves the frame there within about 60 ms, by the title
// bar's height, before it publishes the frame extents (which it answers
// _NET_REQUEST_FRAME_EXTENTS with as 0 before the map): a plain Xlib window
// gets the same. Our reading of the first mapping catches it in most runs.
Point MapJump(Wm wm) { return wm == Wm::kEnlightenment ? Point{0, -23} : Point{}; }

// The frame stood at `at` all along, after the manager's own first jump, if
// it made one. Returns where in `seen` the frame first stood after that jump.
size_t ExpectNoJump(const std::vector<Point>& seen, Point at, Point jump) {
    size_t from = 0;
    if (jump != Point{})
        while (from < seen.size() && seen[from] == Point{at.x + jump.x, at.y + jump.y}) ++from;
    for (size_t i = from; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], at) << "the frame moved after it appeared: " << ToString(seen[i]);
    return std::min(from, seen.size() - 1);
}

// At scale s the client area and the box scale as a whole.
// A window that has just gone to a monitor of that scale may still be on
// its way to that size.
void ExpectScaledLayout(Desktop& desktop, const Toplevel& w, double s) {
    X11& x = desktop.X();
    // One pixel either way: 611 x 1.5 is not whole, and a manager may round.
    const auto scaled = [&](const Rect& size) {
        return std::abs(size.width - std::round(kClientArea.width * s)) <= 1.0 &&
               std::abs(size.height - std::round(kClientArea.height * s)) <= 1.0;
    };
    x.WaitUntil(
        [&] {
            const auto size = x.ClientSize(w.client);
            return size && scaled(*size);
        },
        Deadline(10s), -1, 100ms);
    const auto size = x.ClientSize(w.client);
    ASSERT_TRUE(size);
    EXPECT_NEAR(static_cast<double>(size->width), std::round(kClientArea.width * s), 1.0);
    EXPECT_NEAR(static_cast<double>(size->height), std::round(kClientArea.height * s), 1.0);
    // Every pixel outside the scaled box is the form's colour, and the box is drawn.
    const auto picture = PictureOf(desktop, w.client, FormPainted(s));
    ASSERT_TRUE(picture) << "not drawn as one scaled box on the form";
    // All of the box inside the window, its caption's last letters too (at
    // 96 DPI they lie 70 to 78 pixels into the box): not cut off at the
    // window's edge, as a window drawn at a scale it was not sized for cuts it.
    const int caption_end = static_cast<int>(std::lround((kCheckBox.x + 70) * s));
    bool caption_drawn = false;
    for (int py = 0; py < picture->height && !caption_drawn; ++py)
        for (int px = std::max(0, caption_end - picture->left); px < picture->width; ++px)
            if (picture->At(px, py) != picture->At(0, 0)) caption_drawn = true;
    EXPECT_TRUE(caption_drawn) << "the caption is cut off at the window's edge";
    EXPECT_LE(std::lround((kCheckBox.x + kCheckBox.width) * s), picture->left + picture->width)
        << "the box reaches beyond the window";
}

TEST_P(Matrix, CloseAndReopenWithoutDrift) {
    const auto& row = GetParam();
    if (row.screens > 1 && geteuid() != 0)
        GTEST_SKIP() << "monitors side by side run on Xorg, which needs root";
    // Under load Enlightenment also moves a window it has shown in place by
    // its title bar's height, down, after the program has answered a ping
    // (1 run in 6), and the program then saves that place: its rows would
    // fail by its timing, not by the program's. They run on request.
    if (row.wm == Wm::kEnlightenment && std::getenv("STAYPUT_E2E_ENLIGHTENMENT") == nullptr)
        GTEST_SKIP() << "Enlightenment moves a shown window by its title bar's height now and then "
                        "(set STAYPUT_E2E_ENLIGHTENMENT=1 and install enlightenment to run it)";
    DesktopOptions options;
    options.wm = row.wm;
    options.screens = row.screens;
    std::vector<std::string> env;
    switch (row.scale) {
        case Scale::kOne:
            break;
        case Scale::kXftDpi144:
            options.xft_dpi = 144;
            break;
        case Scale::kXftDpi192:
            options.xft_dpi = 192;
            break;
        case Scale::kQtScale15:
            env.push_back("QT_SCALE_FACTOR=1.5");
            break;
        case Scale::kQtScale2:
            env.push_back("QT_SCALE_FACTOR=2");
            break;
        case Scale::kScreens12:
            options.randr_monitors = true;
            env.push_back("QT_SCREEN_SCALE_FACTORS=" + MonitorName(0) + "=1;" + MonitorName(1) + "=2");
            break;
    }
    if (row.scale != Scale::kOne) {
        options.width = kScaledScreenWidth;
        options.height = 1600;
    }
    Desktop desktop(options);
    App app(desktop, STAYPUT_EXE);
    app.WriteIni(IniFileText(row.stored.x, row.stored.y, 10));
    Drift drift;

    // The first run: where the manager lets the window be, and the person's act.
    app.Start(env);
    auto w = app.WaitWindow();
    ASSERT_TRUE(w) << app.StderrText();
    const bool pulled = row.first_mapped != row.settles && row.act == Act::kNothing;
    const Point jump = MapJump(row.wm);
    int jumps = 0;  // runs in which the manager's own first jump was seen
    // The quirk: the manager moves the frame after mapping it.
    if (pulled || jump != Point{}) {
        ASSERT_TRUE(desktop.WaitFrameAt(w->client, pulled ? row.settles : row.first_mapped));
    }
    const auto seen = Placements(desktop, *w);
    ASSERT_FALSE(seen.empty()) << desktop.X().DescribeLog(w->first_map);
    if (pulled) {
        EXPECT_EQ(seen.front(), row.first_mapped) << "first mapped elsewhere";
    } else {
        if (ExpectNoJump(seen, row.first_mapped, jump) > 0) ++jumps;
    }
    if (row.scale != Scale::kOne) ExpectScaledLayout(desktop, *w, Factor(row.scale, row.first_mapped));
    CloseBy close = CloseBy::kDeleteWindow;
    switch (row.act) {
        case Act::kNothing:
            break;
        case Act::kMoveWmctrl:
            EXPECT_EQ(MoveFrame(desktop, w->client, row.act_to, MoveBy::kWmctrl), row.settles);
            break;
        case Act::kMoveXdotool:
            EXPECT_EQ(MoveFrame(desktop, w->client, row.act_to, MoveBy::kXdotool), row.settles);
            break;
        case Act::kDrag:
            EXPECT_EQ(MoveFrame(desktop, w->client, row.act_to, MoveBy::kDrag), row.settles);
            break;
        case Act::kMaximise:
            EXPECT_EQ(Maximise(desktop, w->client), row.settles);
            break;
        case Act::kMinimise:
            Minimise(desktop, w->client);
            close = CloseBy::kWmctrl;  // from outside, as a taskbar does
            break;
    }
    // Moved to a monitor of another scale, the window takes that scale.
    if (IsMove(row.act) && Factor(row.scale, row.settles) != Factor(row.scale, row.first_mapped)) {
        ExpectScaledLayout(desktop, *w, Factor(row.scale, row.settles));
        EXPECT_EQ(desktop.FrameCorner(w->client), row.settles)
            << "the frame moved as the window took the scale";
    }
    ASSERT_TRUE(desktop.X().Ping(w->client, Deadline(10s)));
    CloseWindow(desktop, *w, close);
    auto status = app.WaitExit();
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->exited && status->code == 0) << status->Describe();
    const std::string saved = IniFileText(row.settles.x, row.settles.y, 10);
    ASSERT_FILE_EQ(app.IniBytes(), saved) << "not saved where the window system had the frame";

    // Then close and reopen, untouched: no drift, not by one pixel (unless
    // the row's quirk says the manager moves it once).
    Point before = row.settles;
    const std::string resaved = IniFileText(row.reopens.x, row.reopens.y, 10);
    for (int run = 0; run < row.runs; ++run) {
        app.Start(env);
        w = app.WaitWindow();
        ASSERT_TRUE(w) << "run " << run + 2 << ": " << app.StderrText();
        if (jump != Point{}) {
            ASSERT_TRUE(desktop.WaitFrameAt(w->client, row.reopens)) << "run " << run + 2;
        }
        const auto again = Placements(desktop, *w);
        ASSERT_FALSE(again.empty()) << "run " << run + 2;
        EXPECT_FALSE(desktop.X().HasNetState(w->client, "_NET_WM_STATE_MAXIMIZED_HORZ")) << "run " << run + 2;
        const size_t settled = ExpectNoJump(again, row.reopens, jump);
        if (settled > 0) ++jumps;
        // Drift: where the frame first stood, after the manager's own jump.
        drift.Add(before, again[settled]);
        CloseWindow(desktop, *w, CloseBy::kDeleteWindow);
        status = app.WaitExit();
        ASSERT_TRUE(status && status->exited && status->code == 0) << "run " << run + 2;
        before = row.reopens;
        const auto now = app.IniBytes();
        if (now != resaved) {
            ADD_FAILURE() << "run " << run + 2 << " saved " << now.value_or("<nothing>");
            break;
        }
        if (HasFailure()) break;
    }
    // The figures, per row: the largest distance between where the file put
    // the frame and where the next run first mapped it.
    RecordProperty("drift", std::to_string(drift.dx) + "," + std::to_string(drift.dy));
    std::cout << "[ drift    ] " << ToString(row.wm) << " " << row.name << ": " << row.runs + 1
              << " runs, max drift (" << drift.dx << ", " << drift.dy << ")"
              << (jumps > 0
                      ? ", first mapped " + ToString(jump) + " off in " + std::to_string(jumps) + " runs"
                      : std::string())
              << (row.quirk ? std::string(" - ") + row.quirk : "") << "\n";
}

// Frame sizes at 96 DPI: openbox 864x636, xfwm4 872x645, icewm 872x640,
// fluxbox 864x635, none 862x611; each screen is 1280x1024 (2560x1600 for the
// scaled rows, so that the whole window can be looked at).
constexpr Point kMiddle{333, 222};
constexpr Point kOdd{513, 303};
constexpr const char* kEMoves = "Enlightenment puts the client, not the frame, at the point a move asks for";
constexpr const char* kI3Moves = "i3 puts the client, not the frame, at the point a move asks for";
constexpr const char* kInside = "xfwm4 places a new window wholly inside the screen";

// One row a line or two: a table reads down its columns.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    E2e, Matrix,
    ::testing::Values(
        // ---- openbox ----
        MatrixRow{.name = "OpenboxNearOrigin", .wm = Wm::kOpenbox, .stored = {3, 2}, .first_mapped = {3, 2},
                  .settles = {3, 2}, .reopens = {3, 2}, .runs = 9},
        MatrixRow{.name = "OpenboxMovedToMiddle", .wm = Wm::kOpenbox, .stored = {10, 10}, .first_mapped = {10, 10},
                  .act = Act::kMoveWmctrl, .act_to = kMiddle, .settles = kMiddle, .reopens = kMiddle, .runs = 9},
        MatrixRow{.name = "OpenboxDraggedByTitleBar", .wm = Wm::kOpenbox, .stored = {10, 10},
                  .first_mapped = {10, 10}, .act = Act::kDrag, .act_to = {310, 160}, .settles = {310, 160},
                  .reopens = {310, 160}},
        MatrixRow{.name = "OpenboxMovedByXdotool", .wm = Wm::kOpenbox, .stored = {10, 10},
                  .first_mapped = {10, 10}, .act = Act::kMoveXdotool, .act_to = {500, 400}, .settles = {500, 400},
                  .reopens = {500, 400}},
        MatrixRow{.name = "OpenboxPartlyOffTopLeft", .wm = Wm::kOpenbox, .stored = {-100, -30},
                  .first_mapped = {-100, -30}, .settles = {-100, -30}, .reopens = {-100, -30}},
        MatrixRow{.name = "OpenboxPartlyOffBottomRight", .wm = Wm::kOpenbox, .stored = {1000, 800},
                  .first_mapped = {1000, 800}, .settles = {1000, 800}, .reopens = {1000, 800}},
        MatrixRow{.name = "OpenboxWhollyOffLeft", .wm = Wm::kOpenbox, .stored = {-1500, 40},
                  .first_mapped = {-777, 40}, .settles = {-777, 40}, .reopens = {-777, 40},
                  .quirk = "openbox keeps a strip of a window that would be wholly off the screen on it"},
        MatrixRow{.name = "OpenboxMaximised", .wm = Wm::kOpenbox, .stored = {300, 200}, .first_mapped = {300, 200},
                  .act = Act::kMaximise, .settles = {0, 0}, .reopens = {0, 0}},
        MatrixRow{.name = "OpenboxMinimised", .wm = Wm::kOpenbox, .stored = {300, 200}, .first_mapped = {300, 200},
                  .act = Act::kMinimise, .settles = {300, 200}, .reopens = {300, 200}},
        MatrixRow{.name = "OpenboxXftDpi144", .wm = Wm::kOpenbox, .scale = Scale::kXftDpi144, .stored = {300, 200},
                  .first_mapped = {300, 200}, .settles = {300, 200}, .reopens = {300, 200}},
        MatrixRow{.name = "OpenboxXftDpi192Moved", .wm = Wm::kOpenbox, .scale = Scale::kXftDpi192,
                  .stored = {3, 2}, .first_mapped = {3, 2}, .act = Act::kMoveWmctrl, .act_to = {411, 123},
                  .settles = {411, 123}, .reopens = {411, 123}},
        MatrixRow{.name = "OpenboxQtScale2PartlyOff", .wm = Wm::kOpenbox, .scale = Scale::kQtScale2,
                  .stored = {-50, 7}, .first_mapped = {-50, 7}, .settles = {-50, 7}, .reopens = {-50, 7}},
        MatrixRow{.name = "OpenboxMovedToSecondMonitor", .wm = Wm::kOpenbox, .screens = 2, .stored = {10, 10},
                  .first_mapped = {10, 10}, .act = Act::kMoveWmctrl, .act_to = {1500, 300}, .settles = {1500, 300},
                  .reopens = {1500, 300}},
        MatrixRow{.name = "OpenboxQtScale2SecondMonitor", .wm = Wm::kOpenbox, .scale = Scale::kQtScale2,
                  .screens = 2, .stored = {2601, 99}, .first_mapped = {2601, 99}, .settles = {2601, 99},
                  .reopens = {2601, 99}},
        MatrixRow{.name = "Xfwm4XftDpi144SecondMonitor", .wm = Wm::kXfwm4, .scale = Scale::kXftDpi144,
                  .screens = 2, .stored = {2601, 99}, .first_mapped = {2601, 99}, .act = Act::kMoveWmctrl,
                  .act_to = {3001, 211}, .settles = {3001, 211}, .reopens = {3001, 211}},
        // Each monitor its own scale (1 left, 2 right): the size follows the
        // monitor; the corner stays in screen pixels, odd ones too.
        MatrixRow{.name = "OpenboxScreenScalesRight", .wm = Wm::kOpenbox, .scale = Scale::kScreens12,
                  .screens = 2, .stored = {2901, 99}, .first_mapped = {2901, 99}, .settles = {2901, 99},
                  .reopens = {2901, 99}, .runs = 9},
        MatrixRow{.name = "OpenboxScreenScalesLeft", .wm = Wm::kOpenbox, .scale = Scale::kScreens12,
                  .screens = 2, .stored = {301, 199}, .first_mapped = {301, 199}, .settles = {301, 199},
                  .reopens = {301, 199}, .runs = 9},
        MatrixRow{.name = "OpenboxScreenScalesMovedRight", .wm = Wm::kOpenbox, .scale = Scale::kScreens12,
                  .screens = 2, .stored = {301, 199}, .first_mapped = {301, 199}, .act = Act::kMoveWmctrl,
                  .act_to = {2901, 99}, .settles = {2901, 99}, .reopens = {2901, 99}, .runs = 9},
        MatrixRow{.name = "OpenboxScreenScalesMovedLeft", .wm = Wm::kOpenbox, .scale = Scale::kScreens12,
                  .screens = 2, .stored = {2901, 99}, .first_mapped = {2901, 99}, .act = Act::kMoveWmctrl,
                  .act_to = {301, 199}, .settles = {301, 199}, .reopens = {301, 199}},
        // Its middle on the right one: at its scale, straddling the boundary.
        MatrixRow{.name = "OpenboxScreenScalesStraddling", .wm = Wm::kOpenbox, .scale = Scale::kScreens12,
                  .screens = 2, .stored = {2301, 99}, .first_mapped = {2301, 99}, .settles = {2301, 99},
                  .reopens = {2301, 99}},
        // KDE Plasma's manager, whose desktop sets such scales.
        MatrixRow{.name = "KwinScreenScalesRight", .wm = Wm::kKwin, .scale = Scale::kScreens12, .screens = 2,
                  .stored = {2901, 99}, .first_mapped = {2901, 99}, .settles = {2901, 99}, .reopens = {2901, 99}},
        MatrixRow{.name = "KwinScreenScalesMovedRight", .wm = Wm::kKwin, .scale = Scale::kScreens12, .screens = 2,
                  .stored = {301, 199}, .first_mapped = {301, 199}, .act = Act::kMoveWmctrl, .act_to = {2901, 99},
                  .settles = {2901, 99}, .reopens = {2901, 99}},
        MatrixRow{.name = "OpenboxMonitorGone", .wm = Wm::kOpenbox, .stored = {1500, 300},
                  .first_mapped = {1194, 300}, .settles = {1194, 300}, .reopens = {1194, 300},
                  .quirk = "openbox keeps a strip of a window that would be wholly off the screen on it"},
        // ---- xfwm4 ----
        MatrixRow{.name = "Xfwm4NearOrigin", .wm = Wm::kXfwm4, .stored = {3, 2}, .first_mapped = {3, 2},
                  .settles = {3, 2}, .reopens = {3, 2}},
        MatrixRow{.name = "Xfwm4MovedToMiddle", .wm = Wm::kXfwm4, .stored = {10, 10}, .first_mapped = {10, 10},
                  .act = Act::kMoveWmctrl, .act_to = kMiddle, .settles = kMiddle, .reopens = kMiddle, .runs = 9},
        MatrixRow{.name = "Xfwm4DraggedByTitleBar", .wm = Wm::kXfwm4, .stored = {10, 10},
                  .first_mapped = {10, 10}, .act = Act::kDrag, .act_to = {310, 160}, .settles = {310, 160},
                  .reopens = {310, 160}},
        MatrixRow{.name = "Xfwm4MovedPartlyOff", .wm = Wm::kXfwm4, .stored = {10, 10}, .first_mapped = {10, 10},
                  .act = Act::kMoveWmctrl, .act_to = {640, 300}, .settles = {640, 300}, .reopens = {408, 300},
                  .quirk = "xfwm4 lets a window be moved partly off the screen, "
                           "but places a new window wholly inside it"},
        MatrixRow{.name = "Xfwm4PartlyOffTopLeft", .wm = Wm::kXfwm4, .stored = {-100, -30},
                  .first_mapped = {0, 0}, .settles = {0, 0}, .reopens = {0, 0}, .quirk = kInside},
        MatrixRow{.name = "Xfwm4PartlyOffBottomRight", .wm = Wm::kXfwm4, .stored = {1000, 800},
                  .first_mapped = {408, 379}, .settles = {408, 379}, .reopens = {408, 379}, .quirk = kInside},
        MatrixRow{.name = "Xfwm4WhollyOffLeft", .wm = Wm::kXfwm4, .stored = {-1500, 40}, .first_mapped = {0, 40},
                  .settles = {0, 40}, .reopens = {0, 40}, .quirk = kInside},
        MatrixRow{.name = "Xfwm4MonitorGone", .wm = Wm::kXfwm4, .stored = {1500, 300}, .first_mapped = {408, 300},
                  .settles = {408, 300}, .reopens = {408, 300}, .quirk = kInside},
        MatrixRow{.name = "Xfwm4MovedToSecondMonitor", .wm = Wm::kXfwm4, .screens = 2, .stored = {10, 10},
                  .first_mapped = {10, 10}, .act = Act::kMoveWmctrl, .act_to = {1500, 300}, .settles = {1500, 300},
                  .reopens = {1500, 300}},
        MatrixRow{.name = "Xfwm4Maximised", .wm = Wm::kXfwm4, .stored = {300, 200}, .first_mapped = {300, 200},
                  .act = Act::kMaximise, .settles = {0, 0}, .reopens = {0, 0}},
        MatrixRow{.name = "Xfwm4XftDpi144", .wm = Wm::kXfwm4, .scale = Scale::kXftDpi144, .stored = {300, 200},
                  .first_mapped = {300, 200}, .settles = {300, 200}, .reopens = {300, 200}},
        // Odd places at 1.5x: no whole logical pixel maps onto them.
        MatrixRow{.name = "Xfwm4QtScale15Odd", .wm = Wm::kXfwm4, .scale = Scale::kQtScale15,
                  .stored = {301, 199}, .first_mapped = {301, 199}, .settles = {301, 199}, .reopens = {301, 199}},
        MatrixRow{.name = "Xfwm4Minimised", .wm = Wm::kXfwm4, .stored = {300, 200}, .first_mapped = {300, 200},
                  .act = Act::kMinimise, .settles = {300, 200}, .reopens = {300, 200}},
        // ---- icewm ----
        MatrixRow{.name = "IcewmNearOrigin", .wm = Wm::kIcewm, .stored = {3, 2}, .first_mapped = {3, 2},
                  .settles = {3, 2}, .reopens = {3, 2}},
        MatrixRow{.name = "IcewmMovedToMiddle", .wm = Wm::kIcewm, .stored = {10, 10}, .first_mapped = {10, 10},
                  .act = Act::kMoveWmctrl, .act_to = kMiddle, .settles = kMiddle, .reopens = kMiddle, .runs = 9},
        MatrixRow{.name = "IcewmDraggedByTitleBar", .wm = Wm::kIcewm, .stored = {10, 10},
                  .first_mapped = {10, 10}, .act = Act::kDrag, .act_to = {310, 160}, .settles = {310, 160},
                  .reopens = {310, 160}},
        MatrixRow{.name = "IcewmPartlyOffTopLeft", .wm = Wm::kIcewm, .stored = {-100, -30},
                  .first_mapped = {-100, -30}, .settles = {-100, -30}, .reopens = {-100, -30}},
        MatrixRow{.name = "IcewmWhollyOffLeft", .wm = Wm::kIcewm, .stored = {-1500, 40},
                  .first_mapped = {-1500, 40}, .settles = {-5, 40}, .reopens = {-5, 40},
                  .quirk = "icewm maps a window that is wholly off the screen where asked, then pulls it in"},
        MatrixRow{.name = "IcewmPartlyOffBottomRight", .wm = Wm::kIcewm, .stored = {1000, 800},
                  .first_mapped = {1000, 800}, .settles = {1000, 800}, .reopens = {1000, 800}},
        MatrixRow{.name = "IcewmMonitorGone", .wm = Wm::kIcewm, .stored = {1500, 300}, .first_mapped = {1500, 300},
                  .settles = {408, 300}, .reopens = {408, 300},
                  .quirk = "icewm maps a window that is wholly off the screen where asked, then pulls it in"},
        MatrixRow{.name = "IcewmMovedToSecondMonitor", .wm = Wm::kIcewm, .screens = 2, .stored = {10, 10},
                  .first_mapped = {10, 10}, .act = Act::kMoveWmctrl, .act_to = {1500, 300}, .settles = {1500, 300},
                  .reopens = {1500, 300}},
        MatrixRow{.name = "IcewmMaximised", .wm = Wm::kIcewm, .stored = {300, 200}, .first_mapped = {300, 200},
                  .act = Act::kMaximise, .settles = {-5, -5}, .reopens = {-5, -5},
                  .quirk = "icewm puts a maximised frame's borders beyond the screen's edges"},
        MatrixRow{.name = "IcewmMinimised", .wm = Wm::kIcewm, .stored = {300, 200}, .first_mapped = {300, 200},
                  .act = Act::kMinimise, .settles = {300, 200}, .reopens = {300, 200}},
        MatrixRow{.name = "IcewmXftDpi144Odd", .wm = Wm::kIcewm, .scale = Scale::kXftDpi144, .stored = {301, 199},
                  .first_mapped = {301, 199}, .settles = {301, 199}, .reopens = {301, 199}},
        MatrixRow{.name = "IcewmQtScale2Moved", .wm = Wm::kIcewm, .scale = Scale::kQtScale2, .stored = {3, 2},
                  .first_mapped = {3, 2}, .act = Act::kMoveWmctrl, .act_to = {411, 123}, .settles = {411, 123},
                  .reopens = {411, 123}},
        // ---- fluxbox ----
        MatrixRow{.name = "FluxboxNearOrigin", .wm = Wm::kFluxbox, .stored = {3, 2}, .first_mapped = {3, 2},
                  .settles = {3, 2}, .reopens = {3, 2}},
        MatrixRow{.name = "FluxboxMovedToMiddle", .wm = Wm::kFluxbox, .stored = {10, 10}, .first_mapped = {10, 10},
                  .act = Act::kMoveWmctrl, .act_to = kMiddle, .settles = kMiddle, .reopens = kMiddle, .runs = 9},
        // No drag row: fluxbox moves the frame one pointer motion behind
        // and only catches up on the next input, which XTEST never sends.
        MatrixRow{.name = "FluxboxPartlyOffTopLeft", .wm = Wm::kFluxbox, .stored = {-100, -30},
                  .first_mapped = {0, 0}, .settles = {0, 0}, .reopens = {0, 0},
                  .quirk = "fluxbox moves a new window that starts left of or above the screen into it"},
        MatrixRow{.name = "FluxboxPartlyOffBottomRight", .wm = Wm::kFluxbox, .stored = {1000, 800},
                  .first_mapped = {1000, 800}, .settles = {1000, 800}, .reopens = {1000, 800}},
        MatrixRow{.name = "FluxboxWhollyOffLeft", .wm = Wm::kFluxbox, .stored = {-1500, 40},
                  .first_mapped = {0, 0}, .settles = {0, 0}, .reopens = {0, 0},
                  .quirk = "fluxbox places a new window that would be wholly off the screen in its top-left corner"},
        MatrixRow{.name = "FluxboxMonitorGone", .wm = Wm::kFluxbox, .stored = {1500, 300}, .first_mapped = {0, 0},
                  .settles = {0, 0}, .reopens = {0, 0},
                  .quirk = "fluxbox places a new window that would be wholly off the screen in its top-left corner"},
        MatrixRow{.name = "FluxboxMovedToSecondMonitor", .wm = Wm::kFluxbox, .screens = 2, .stored = {10, 10},
                  .first_mapped = {10, 10}, .act = Act::kMoveWmctrl, .act_to = {1500, 300}, .settles = {1500, 300},
                  .reopens = {1500, 300}},
        MatrixRow{.name = "FluxboxMaximised", .wm = Wm::kFluxbox, .stored = {300, 200}, .first_mapped = {300, 200},
                  .act = Act::kMaximise, .settles = {0, 0}, .reopens = {0, 0}},
        MatrixRow{.name = "FluxboxMinimised", .wm = Wm::kFluxbox, .stored = {300, 200}, .first_mapped = {300, 200},
                  .act = Act::kMinimise, .settles = {300, 200}, .reopens = {300, 200}},
        // fluxbox takes the scaled size hints literally: a negative base size
        // once made the window 65534 pixels square.
        MatrixRow{.name = "FluxboxXftDpi144Odd", .wm = Wm::kFluxbox, .scale = Scale::kXftDpi144,
                  .stored = {301, 199}, .first_mapped = {301, 199}, .settles = {301, 199}, .reopens = {301, 199}},
        MatrixRow{.name = "FluxboxQtScale2Moved", .wm = Wm::kFluxbox, .scale = Scale::kQtScale2, .stored = {3, 2},
                  .first_mapped = {3, 2}, .act = Act::kMoveWmctrl, .act_to = {411, 123}, .settles = {411, 123},
                  .reopens = {411, 123}},
        // ---- mutter ----
        MatrixRow{.name = "MutterStoredPlace", .wm = Wm::kMutter, .stored = {300, 200}, .first_mapped = {300, 200},
                  .settles = {300, 200}, .reopens = {300, 200}},
        MatrixRow{.name = "MutterMovedThenReopened", .wm = Wm::kMutter, .stored = {10, 10},
                  .first_mapped = {10, 10}, .act = Act::kMoveWmctrl, .act_to = kMiddle, .settles = kMiddle,
                  .reopens = kMiddle, .runs = 9},
        MatrixRow{.name = "MutterMaximised", .wm = Wm::kMutter, .stored = {300, 200}, .first_mapped = {300, 200},
                  .act = Act::kMaximise, .settles = {0, 0}, .reopens = {0, 0}},
        MatrixRow{.name = "MutterXftDpi192MovedOdd", .wm = Wm::kMutter, .scale = Scale::kXftDpi192,
                  .stored = {301, 199}, .first_mapped = {301, 199}, .act = Act::kMoveWmctrl, .act_to = kOdd,
                  .settles = kOdd, .reopens = kOdd},
        // ---- kwin ----
        MatrixRow{.name = "KwinStoredPlace", .wm = Wm::kKwin, .stored = {300, 200}, .first_mapped = {300, 200},
                  .settles = {300, 200}, .reopens = {300, 200}},
        MatrixRow{.name = "KwinMovedThenReopened", .wm = Wm::kKwin, .stored = {10, 10}, .first_mapped = {10, 10},
                  .act = Act::kMoveWmctrl, .act_to = kMiddle, .settles = kMiddle, .reopens = kMiddle, .runs = 3},
        MatrixRow{.name = "KwinMaximised", .wm = Wm::kKwin, .stored = {300, 200}, .first_mapped = {300, 200},
                  .act = Act::kMaximise, .settles = {0, 0}, .reopens = {0, 0}},
        MatrixRow{.name = "KwinXftDpi192MovedOdd", .wm = Wm::kKwin, .scale = Scale::kXftDpi192,
                  .stored = {301, 199}, .first_mapped = {301, 199}, .act = Act::kMoveWmctrl, .act_to = kOdd,
                  .settles = kOdd, .reopens = kOdd},
        // ---- marco ----
        MatrixRow{.name = "MarcoStoredPlace", .wm = Wm::kMarco, .stored = {300, 200}, .first_mapped = {300, 200},
                  .settles = {300, 200}, .reopens = {300, 200}},
        MatrixRow{.name = "MarcoMovedThenReopened", .wm = Wm::kMarco, .stored = {10, 10}, .first_mapped = {10, 10},
                  .act = Act::kMoveWmctrl, .act_to = kMiddle, .settles = kMiddle, .reopens = kMiddle, .runs = 3},
        MatrixRow{.name = "MarcoMaximised", .wm = Wm::kMarco, .stored = {300, 200}, .first_mapped = {300, 200},
                  .act = Act::kMaximise, .settles = {0, 0}, .reopens = {0, 0}},
        MatrixRow{.name = "MarcoXftDpi192MovedOdd", .wm = Wm::kMarco, .scale = Scale::kXftDpi192,
                  .stored = {301, 199}, .first_mapped = {301, 199}, .act = Act::kMoveWmctrl, .act_to = kOdd,
                  .settles = kOdd, .reopens = kOdd},
        // ---- muffin ----
        MatrixRow{.name = "MuffinStoredPlace", .wm = Wm::kMuffin, .stored = {300, 200}, .first_mapped = {300, 200},
                  .settles = {300, 200}, .reopens = {300, 200}},
        MatrixRow{.name = "MuffinMovedThenReopened", .wm = Wm::kMuffin, .stored = {10, 10},
                  .first_mapped = {10, 10}, .act = Act::kMoveWmctrl, .act_to = kMiddle, .settles = kMiddle,
                  .reopens = kMiddle, .runs = 3},
        MatrixRow{.name = "MuffinMaximised", .wm = Wm::kMuffin, .stored = {300, 200}, .first_mapped = {300, 200},
                  .act = Act::kMaximise, .settles = {0, 0}, .reopens = {0, 0}},
        MatrixRow{.name = "MuffinXftDpi192MovedOdd", .wm = Wm::kMuffin, .scale = Scale::kXftDpi192,
                  .stored = {301, 199}, .first_mapped = {301, 199}, .act = Act::kMoveWmctrl, .act_to = kOdd,
                  .settles = kOdd, .reopens = kOdd},
        // ---- xfwm4_composited ----
        MatrixRow{.name = "Xfwm4CompositedStoredPlace", .wm = Wm::kXfwm4Composited, .stored = {300, 200},
                  .first_mapped = {300, 200}, .settles = {300, 200}, .reopens = {300, 200}},
        MatrixRow{.name = "Xfwm4CompositedMovedThenReopened", .wm = Wm::kXfwm4Composited, .stored = {10, 10},
                  .first_mapped = {10, 10}, .act = Act::kMoveWmctrl, .act_to = kMiddle, .settles = kMiddle,
                  .reopens = kMiddle, .runs = 3},
        MatrixRow{.name = "Xfwm4CompositedMaximised", .wm = Wm::kXfwm4Composited, .stored = {300, 200},
                  .first_mapped = {300, 200}, .act = Act::kMaximise, .settles = {0, 0}, .reopens = {0, 0}},
        MatrixRow{.name = "Xfwm4CompositedXftDpi192MovedOdd", .wm = Wm::kXfwm4Composited,
                  .scale = Scale::kXftDpi192, .stored = {301, 199}, .first_mapped = {301, 199},
                  .act = Act::kMoveWmctrl, .act_to = kOdd, .settles = kOdd, .reopens = kOdd},
        // ---- enlightenment ----
        MatrixRow{.name = "EnlightenmentStoredPlace", .wm = Wm::kEnlightenment, .stored = {300, 200},
                  .first_mapped = {300, 200}, .settles = {300, 200}, .reopens = {300, 200}},
        MatrixRow{.name = "EnlightenmentMovedThenReopened", .wm = Wm::kEnlightenment, .stored = {10, 10},
                  .first_mapped = {10, 10}, .act = Act::kMoveWmctrl, .act_to = kMiddle, .settles = {333, 199},
                  .reopens = {333, 199}, .runs = 3, .quirk = kEMoves},
        // ---- i3 ----
        MatrixRow{.name = "I3StoredPlace", .wm = Wm::kI3, .stored = {300, 200}, .first_mapped = {300, 200},
                  .settles = {300, 200}, .reopens = {300, 200}},
        MatrixRow{.name = "I3MovedThenReopened", .wm = Wm::kI3, .stored = {10, 10}, .first_mapped = {10, 10},
                  .act = Act::kMoveWmctrl, .act_to = kMiddle, .settles = {331, 204}, .reopens = {331, 204}, .runs = 3,
                  .quirk = kI3Moves},
        // i3 places a new window at the place its size hints ask for: at 2x
        // an odd place there must be the exact one, not Qt's rounded one.
        MatrixRow{.name = "I3XftDpi192MovedOdd", .wm = Wm::kI3, .scale = Scale::kXftDpi192, .stored = {301, 199},
                  .first_mapped = {301, 199}, .act = Act::kMoveWmctrl, .act_to = kOdd, .settles = {509, 285},
                  .reopens = {509, 285}, .quirk = kI3Moves},
        MatrixRow{.name = "I3Tiled", .wm = Wm::kI3Tiled, .stored = {300, 200}, .first_mapped = {0, 0},
                  .settles = {0, 0}, .reopens = {0, 0},
                  .quirk = "tiling i3 places and sizes a new window by its layout"},
        // ---- mutter_wayland ----
        MatrixRow{.name = "MutterWaylandStoredPlace", .wm = Wm::kMutterWayland, .stored = {300, 200},
                  .first_mapped = {300, 200}, .settles = {300, 200}, .reopens = {300, 200}},
        MatrixRow{.name = "MutterWaylandMovedThenReopened", .wm = Wm::kMutterWayland, .stored = {10, 10},
                  .first_mapped = {10, 10}, .act = Act::kMoveWmctrl, .act_to = kMiddle, .settles = kMiddle,
                  .reopens = kMiddle, .runs = 3},
        MatrixRow{.name = "MutterWaylandMaximised", .wm = Wm::kMutterWayland, .stored = {300, 200},
                  .first_mapped = {300, 200}, .act = Act::kMaximise, .settles = {0, 0}, .reopens = {0, 0}},
        MatrixRow{.name = "MutterWaylandXftDpi192MovedOdd", .wm = Wm::kMutterWayland,
                  .scale = Scale::kXftDpi192, .stored = {301, 199}, .first_mapped = {301, 199},
                  .act = Act::kMoveWmctrl, .act_to = kOdd, .settles = kOdd, .reopens = kOdd},
        // ---- kwin_wayland ----
        MatrixRow{.name = "KwinWaylandStoredPlace", .wm = Wm::kKwinWayland, .stored = {300, 200},
                  .first_mapped = {300, 200}, .settles = {300, 200}, .reopens = {300, 200}},
        MatrixRow{.name = "KwinWaylandMovedThenReopened", .wm = Wm::kKwinWayland, .stored = {10, 10},
                  .first_mapped = {10, 10}, .act = Act::kMoveWmctrl, .act_to = kMiddle, .settles = kMiddle,
                  .reopens = kMiddle, .runs = 3},
        MatrixRow{.name = "KwinWaylandMaximised", .wm = Wm::kKwinWayland, .stored = {300, 200},
                  .first_mapped = {300, 200}, .act = Act::kMaximise, .settles = {0, 0}, .reopens = {0, 0}},
        MatrixRow{.name = "KwinWaylandXftDpi192MovedOdd", .wm = Wm::kKwinWayland, .scale = Scale::kXftDpi192,
                  .stored = {301, 199}, .first_mapped = {301, 199}, .act = Act::kMoveWmctrl, .act_to = kOdd,
                  .settles = kOdd, .reopens = kOdd},
        // ---- no window manager: every position exactly as stored ----
        MatrixRow{.name = "NoneNearOrigin", .wm = Wm::kNoWm, .stored = {3, 2}, .first_mapped = {3, 2},
                  .settles = {3, 2}, .reopens = {3, 2}},
        MatrixRow{.name = "NoneMovedByXdotool", .wm = Wm::kNoWm, .stored = {10, 10}, .first_mapped = {10, 10},
                  .act = Act::kMoveXdotool, .act_to = {640, 300}, .settles = {640, 300}, .reopens = {640, 300},
                  .runs = 9},
        MatrixRow{.name = "NoneWhollyOffLeft", .wm = Wm::kNoWm, .stored = {-1500, 40}, .first_mapped = {-1500, 40},
                  .settles = {-1500, 40}, .reopens = {-1500, 40}},
        MatrixRow{.name = "NoneMonitorGone", .wm = Wm::kNoWm, .stored = {1500, 300}, .first_mapped = {1500, 300},
                  .settles = {1500, 300}, .reopens = {1500, 300}},
        MatrixRow{.name = "NonePartlyOffTopLeft", .wm = Wm::kNoWm, .stored = {-100, -30},
                  .first_mapped = {-100, -30}, .settles = {-100, -30}, .reopens = {-100, -30}},
        MatrixRow{.name = "NoneXftDpi144", .wm = Wm::kNoWm, .scale = Scale::kXftDpi144, .stored = {300, 200},
                  .first_mapped = {300, 200}, .settles = {300, 200}, .reopens = {300, 200}},
        MatrixRow{.name = "NoneQtScale2SecondMonitor", .wm = Wm::kNoWm, .scale = Scale::kQtScale2, .screens = 2,
                  .stored = {2600, 100}, .first_mapped = {2600, 100}, .settles = {2600, 100}, .reopens = {2600, 100}}),
    testsupport::RowName<MatrixRow>);
// clang-format on

}  // namespace
