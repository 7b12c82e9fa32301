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

#include "Program.h"

using namespace e2e;

namespace {

enum class Scale { kOne, kXftDpi144, kXftDpi192, kQtScale15, kQtScale2 };

double Factor(Scale s) {
    switch (s) {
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

enum class Act { kNothing, kMoveWmctrl, kMoveXdotool, kDrag, kMaximise, kMinimise };

struct MatrixRow {
    const char* name;
    Wm wm;
    Scale scale;
    int screens;         // 2: two 1280x1024 monitors side by side (Xinerama)
    Point stored;        // in Ini.ini before the first run
    Point first_mapped;  // where the first run maps the frame
    Act act;             // what the person does in the first run
    Point act_to;        // where a move goes
    Point settles;       // the frame after that: what the first run saves
    Point reopens;       // where every later run opens, and what it saves
    int runs;            // later runs, untouched
    const char* quirk;   // why the manager put the frame elsewhere than asked, if it did
};

void PrintTo(const MatrixRow& row, std::ostream* os) { *os << row.name; }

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
void ExpectScaledLayout(Desktop& desktop, const Toplevel& w, double s) {
    const auto size = desktop.X().ClientSize(w.client);
    ASSERT_TRUE(size);
    // One pixel either way: 611 x 1.5 is not whole, and a manager may round.
    EXPECT_NEAR(static_cast<double>(size->width), std::round(kClientArea.width * s), 1.0);
    EXPECT_NEAR(static_cast<double>(size->height), std::round(kClientArea.height * s), 1.0);
    // Every pixel outside the scaled box is the form's colour, and the box is drawn.
    EXPECT_TRUE(PictureOf(desktop, w.client, FormPainted(s))) << "not drawn as one scaled box on the form";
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
    }
    if (row.scale != Scale::kOne) {
        // Room for the whole scaled window, to look at its pixels.
        options.width = 2560;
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
    if (row.scale != Scale::kOne) ExpectScaledLayout(desktop, *w, Factor(row.scale));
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
    ASSERT_TRUE(desktop.X().Ping(w->client, Deadline(10s)));
    CloseWindow(desktop, *w, close);
    auto status = app.WaitExit();
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->exited && status->code == 0) << status->Describe();
    const std::string saved = IniFileText(row.settles.x, row.settles.y, 10);
    ASSERT_EQ(app.IniBytes(), saved) << "not saved where the window system had the frame";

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
        // name, manager, scale, monitors, stored, first mapped, act, to, saved, reopens, later runs, quirk
        // ---- openbox ----
        MatrixRow{"openbox_near_origin", Wm::kOpenbox, Scale::kOne, 1, {3, 2}, {3, 2}, Act::kNothing, {}, {3, 2},
                  {3, 2}, 9, nullptr},
        MatrixRow{"openbox_moved_to_middle", Wm::kOpenbox, Scale::kOne, 1, {10, 10}, {10, 10}, Act::kMoveWmctrl,
                  kMiddle, kMiddle, kMiddle, 9, nullptr},
        MatrixRow{"openbox_dragged_by_title_bar", Wm::kOpenbox, Scale::kOne, 1, {10, 10}, {10, 10}, Act::kDrag,
                  {310, 160}, {310, 160}, {310, 160}, 2, nullptr},
        MatrixRow{"openbox_moved_by_xdotool", Wm::kOpenbox, Scale::kOne, 1, {10, 10}, {10, 10},
                  Act::kMoveXdotool, {500, 400}, {500, 400}, {500, 400}, 2, nullptr},
        MatrixRow{"openbox_partly_off_top_left", Wm::kOpenbox, Scale::kOne, 1, {-100, -30}, {-100, -30},
                  Act::kNothing, {}, {-100, -30}, {-100, -30}, 2, nullptr},
        MatrixRow{"openbox_partly_off_bottom_right", Wm::kOpenbox, Scale::kOne, 1, {1000, 800}, {1000, 800},
                  Act::kNothing, {}, {1000, 800}, {1000, 800}, 2, nullptr},
        MatrixRow{"openbox_wholly_off_left", Wm::kOpenbox, Scale::kOne, 1, {-1500, 40}, {-777, 40},
                  Act::kNothing, {}, {-777, 40}, {-777, 40}, 2,
                  "openbox keeps a strip of a window that would be wholly off the screen on it"},
        MatrixRow{"openbox_maximised", Wm::kOpenbox, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kMaximise, {},
                  {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"openbox_minimised", Wm::kOpenbox, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kMinimise, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"openbox_xft_dpi_144", Wm::kOpenbox, Scale::kXftDpi144, 1, {300, 200}, {300, 200},
                  Act::kNothing, {}, {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"openbox_xft_dpi_192_moved", Wm::kOpenbox, Scale::kXftDpi192, 1, {3, 2}, {3, 2},
                  Act::kMoveWmctrl, {411, 123}, {411, 123}, {411, 123}, 2, nullptr},
        MatrixRow{"openbox_qt_scale_2_partly_off", Wm::kOpenbox, Scale::kQtScale2, 1, {-50, 7}, {-50, 7},
                  Act::kNothing, {}, {-50, 7}, {-50, 7}, 2, nullptr},
        MatrixRow{"openbox_moved_to_second_monitor", Wm::kOpenbox, Scale::kOne, 2, {10, 10}, {10, 10},
                  Act::kMoveWmctrl, {1500, 300}, {1500, 300}, {1500, 300}, 2, nullptr},
        MatrixRow{"openbox_qt_scale_2_second_monitor", Wm::kOpenbox, Scale::kQtScale2, 2, {2601, 99},
                  {2601, 99}, Act::kNothing, {}, {2601, 99}, {2601, 99}, 2, nullptr},
        MatrixRow{"xfwm4_xft_dpi_144_second_monitor", Wm::kXfwm4, Scale::kXftDpi144, 2, {2601, 99}, {2601, 99},
                  Act::kMoveWmctrl, {3001, 211}, {3001, 211}, {3001, 211}, 2, nullptr},
        MatrixRow{"openbox_monitor_gone", Wm::kOpenbox, Scale::kOne, 1, {1500, 300}, {1194, 300}, Act::kNothing,
                  {}, {1194, 300}, {1194, 300}, 2,
                  "openbox keeps a strip of a window that would be wholly off the screen on it"},
        // ---- xfwm4 ----
        MatrixRow{"xfwm4_near_origin", Wm::kXfwm4, Scale::kOne, 1, {3, 2}, {3, 2}, Act::kNothing, {}, {3, 2},
                  {3, 2}, 2, nullptr},
        MatrixRow{"xfwm4_moved_to_middle", Wm::kXfwm4, Scale::kOne, 1, {10, 10}, {10, 10}, Act::kMoveWmctrl,
                  kMiddle, kMiddle, kMiddle, 9, nullptr},
        MatrixRow{"xfwm4_dragged_by_title_bar", Wm::kXfwm4, Scale::kOne, 1, {10, 10}, {10, 10}, Act::kDrag,
                  {310, 160}, {310, 160}, {310, 160}, 2, nullptr},
        MatrixRow{"xfwm4_moved_partly_off", Wm::kXfwm4, Scale::kOne, 1, {10, 10}, {10, 10}, Act::kMoveWmctrl,
                  {640, 300}, {640, 300}, {408, 300}, 2,
                  "xfwm4 lets a window be moved partly off the screen, but places a new window wholly inside it"},
        MatrixRow{"xfwm4_partly_off_top_left", Wm::kXfwm4, Scale::kOne, 1, {-100, -30}, {0, 0}, Act::kNothing,
                  {}, {0, 0}, {0, 0}, 2, kInside},
        MatrixRow{"xfwm4_partly_off_bottom_right", Wm::kXfwm4, Scale::kOne, 1, {1000, 800}, {408, 379},
                  Act::kNothing, {}, {408, 379}, {408, 379}, 2, kInside},
        MatrixRow{"xfwm4_wholly_off_left", Wm::kXfwm4, Scale::kOne, 1, {-1500, 40}, {0, 40}, Act::kNothing, {},
                  {0, 40}, {0, 40}, 2, kInside},
        MatrixRow{"xfwm4_monitor_gone", Wm::kXfwm4, Scale::kOne, 1, {1500, 300}, {408, 300}, Act::kNothing, {},
                  {408, 300}, {408, 300}, 2, kInside},
        MatrixRow{"xfwm4_moved_to_second_monitor", Wm::kXfwm4, Scale::kOne, 2, {10, 10}, {10, 10},
                  Act::kMoveWmctrl, {1500, 300}, {1500, 300}, {1500, 300}, 2, nullptr},
        MatrixRow{"xfwm4_maximised", Wm::kXfwm4, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kMaximise, {},
                  {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"xfwm4_xft_dpi_144", Wm::kXfwm4, Scale::kXftDpi144, 1, {300, 200}, {300, 200}, Act::kNothing,
                  {}, {300, 200}, {300, 200}, 2, nullptr},
        // Odd places at 1.5x: no whole logical pixel maps onto them.
        MatrixRow{"xfwm4_qt_scale_1_5_odd", Wm::kXfwm4, Scale::kQtScale15, 1, {301, 199}, {301, 199},
                  Act::kNothing, {}, {301, 199}, {301, 199}, 2, nullptr},
        MatrixRow{"xfwm4_minimised", Wm::kXfwm4, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kMinimise, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        // ---- icewm ----
        MatrixRow{"icewm_near_origin", Wm::kIcewm, Scale::kOne, 1, {3, 2}, {3, 2}, Act::kNothing, {}, {3, 2},
                  {3, 2}, 2, nullptr},
        MatrixRow{"icewm_moved_to_middle", Wm::kIcewm, Scale::kOne, 1, {10, 10}, {10, 10}, Act::kMoveWmctrl,
                  kMiddle, kMiddle, kMiddle, 9, nullptr},
        MatrixRow{"icewm_dragged_by_title_bar", Wm::kIcewm, Scale::kOne, 1, {10, 10}, {10, 10}, Act::kDrag,
                  {310, 160}, {310, 160}, {310, 160}, 2, nullptr},
        MatrixRow{"icewm_partly_off_top_left", Wm::kIcewm, Scale::kOne, 1, {-100, -30}, {-100, -30},
                  Act::kNothing, {}, {-100, -30}, {-100, -30}, 2, nullptr},
        MatrixRow{"icewm_wholly_off_left", Wm::kIcewm, Scale::kOne, 1, {-1500, 40}, {-1500, 40}, Act::kNothing,
                  {}, {-5, 40}, {-5, 40}, 2,
                  "icewm maps a window that is wholly off the screen where asked, then pulls it in"},
        MatrixRow{"icewm_partly_off_bottom_right", Wm::kIcewm, Scale::kOne, 1, {1000, 800}, {1000, 800},
                  Act::kNothing, {}, {1000, 800}, {1000, 800}, 2, nullptr},
        MatrixRow{"icewm_monitor_gone", Wm::kIcewm, Scale::kOne, 1, {1500, 300}, {1500, 300}, Act::kNothing, {},
                  {408, 300}, {408, 300}, 2,
                  "icewm maps a window that is wholly off the screen where asked, then pulls it in"},
        MatrixRow{"icewm_moved_to_second_monitor", Wm::kIcewm, Scale::kOne, 2, {10, 10}, {10, 10},
                  Act::kMoveWmctrl, {1500, 300}, {1500, 300}, {1500, 300}, 2, nullptr},
        MatrixRow{"icewm_maximised", Wm::kIcewm, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kMaximise, {},
                  {-5, -5}, {-5, -5}, 2, "icewm puts a maximised frame's borders beyond the screen's edges"},
        MatrixRow{"icewm_minimised", Wm::kIcewm, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kMinimise, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"icewm_xft_dpi_144_odd", Wm::kIcewm, Scale::kXftDpi144, 1, {301, 199}, {301, 199},
                  Act::kNothing, {}, {301, 199}, {301, 199}, 2, nullptr},
        MatrixRow{"icewm_qt_scale_2_moved", Wm::kIcewm, Scale::kQtScale2, 1, {3, 2}, {3, 2}, Act::kMoveWmctrl,
                  {411, 123}, {411, 123}, {411, 123}, 2, nullptr},
        // ---- fluxbox ----
        MatrixRow{"fluxbox_near_origin", Wm::kFluxbox, Scale::kOne, 1, {3, 2}, {3, 2}, Act::kNothing, {}, {3, 2},
                  {3, 2}, 2, nullptr},
        MatrixRow{"fluxbox_moved_to_middle", Wm::kFluxbox, Scale::kOne, 1, {10, 10}, {10, 10}, Act::kMoveWmctrl,
                  kMiddle, kMiddle, kMiddle, 9, nullptr},
        // No drag row: fluxbox moves the frame one pointer motion behind
        // and only catches up on the next input, which XTEST never sends.
        MatrixRow{"fluxbox_partly_off_top_left", Wm::kFluxbox, Scale::kOne, 1, {-100, -30}, {0, 0},
                  Act::kNothing, {}, {0, 0}, {0, 0}, 2,
                  "fluxbox moves a new window that starts left of or above the screen into it"},
        MatrixRow{"fluxbox_partly_off_bottom_right", Wm::kFluxbox, Scale::kOne, 1, {1000, 800}, {1000, 800},
                  Act::kNothing, {}, {1000, 800}, {1000, 800}, 2, nullptr},
        MatrixRow{"fluxbox_wholly_off_left", Wm::kFluxbox, Scale::kOne, 1, {-1500, 40}, {0, 0}, Act::kNothing,
                  {}, {0, 0}, {0, 0}, 2,
                  "fluxbox places a new window that would be wholly off the screen in its top-left corner"},
        MatrixRow{"fluxbox_monitor_gone", Wm::kFluxbox, Scale::kOne, 1, {1500, 300}, {0, 0}, Act::kNothing, {},
                  {0, 0}, {0, 0}, 2,
                  "fluxbox places a new window that would be wholly off the screen in its top-left corner"},
        MatrixRow{"fluxbox_moved_to_second_monitor", Wm::kFluxbox, Scale::kOne, 2, {10, 10}, {10, 10},
                  Act::kMoveWmctrl, {1500, 300}, {1500, 300}, {1500, 300}, 2, nullptr},
        MatrixRow{"fluxbox_maximised", Wm::kFluxbox, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kMaximise, {},
                  {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"fluxbox_minimised", Wm::kFluxbox, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kMinimise, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        // fluxbox takes the scaled size hints literally: a negative base size
        // once made the window 65534 pixels square.
        MatrixRow{"fluxbox_xft_dpi_144_odd", Wm::kFluxbox, Scale::kXftDpi144, 1, {301, 199}, {301, 199},
                  Act::kNothing, {}, {301, 199}, {301, 199}, 2, nullptr},
        MatrixRow{"fluxbox_qt_scale_2_moved", Wm::kFluxbox, Scale::kQtScale2, 1, {3, 2}, {3, 2},
                  Act::kMoveWmctrl, {411, 123}, {411, 123}, {411, 123}, 2, nullptr},
        // ---- mutter ----
        MatrixRow{"mutter_stored_place", Wm::kMutter, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kNothing, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"mutter_moved_then_reopened", Wm::kMutter, Scale::kOne, 1, {10, 10}, {10, 10},
                  Act::kMoveWmctrl, kMiddle, kMiddle, kMiddle, 9, nullptr},
        MatrixRow{"mutter_maximised", Wm::kMutter, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kMaximise, {},
                  {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"mutter_xft_dpi_192_moved_odd", Wm::kMutter, Scale::kXftDpi192, 1, {301, 199}, {301, 199},
                  Act::kMoveWmctrl, kOdd, kOdd, kOdd, 2, nullptr},
        // ---- kwin ----
        MatrixRow{"kwin_stored_place", Wm::kKwin, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kNothing, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"kwin_moved_then_reopened", Wm::kKwin, Scale::kOne, 1, {10, 10}, {10, 10}, Act::kMoveWmctrl,
                  kMiddle, kMiddle, kMiddle, 3, nullptr},
        MatrixRow{"kwin_maximised", Wm::kKwin, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kMaximise, {},
                  {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"kwin_xft_dpi_192_moved_odd", Wm::kKwin, Scale::kXftDpi192, 1, {301, 199}, {301, 199},
                  Act::kMoveWmctrl, kOdd, kOdd, kOdd, 2, nullptr},
        // ---- marco ----
        MatrixRow{"marco_stored_place", Wm::kMarco, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kNothing, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"marco_moved_then_reopened", Wm::kMarco, Scale::kOne, 1, {10, 10}, {10, 10}, Act::kMoveWmctrl,
                  kMiddle, kMiddle, kMiddle, 3, nullptr},
        MatrixRow{"marco_maximised", Wm::kMarco, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kMaximise, {},
                  {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"marco_xft_dpi_192_moved_odd", Wm::kMarco, Scale::kXftDpi192, 1, {301, 199}, {301, 199},
                  Act::kMoveWmctrl, kOdd, kOdd, kOdd, 2, nullptr},
        // ---- muffin ----
        MatrixRow{"muffin_stored_place", Wm::kMuffin, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kNothing, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"muffin_moved_then_reopened", Wm::kMuffin, Scale::kOne, 1, {10, 10}, {10, 10},
                  Act::kMoveWmctrl, kMiddle, kMiddle, kMiddle, 3, nullptr},
        MatrixRow{"muffin_maximised", Wm::kMuffin, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kMaximise, {},
                  {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"muffin_xft_dpi_192_moved_odd", Wm::kMuffin, Scale::kXftDpi192, 1, {301, 199}, {301, 199},
                  Act::kMoveWmctrl, kOdd, kOdd, kOdd, 2, nullptr},
        // ---- xfwm4_composited ----
        MatrixRow{"xfwm4_composited_stored_place", Wm::kXfwm4Composited, Scale::kOne, 1, {300, 200}, {300, 200},
                  Act::kNothing, {}, {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"xfwm4_composited_moved_then_reopened", Wm::kXfwm4Composited, Scale::kOne, 1, {10, 10},
                  {10, 10}, Act::kMoveWmctrl, kMiddle, kMiddle, kMiddle, 3, nullptr},
        MatrixRow{"xfwm4_composited_maximised", Wm::kXfwm4Composited, Scale::kOne, 1, {300, 200}, {300, 200},
                  Act::kMaximise, {}, {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"xfwm4_composited_xft_dpi_192_moved_odd", Wm::kXfwm4Composited, Scale::kXftDpi192, 1,
                  {301, 199}, {301, 199}, Act::kMoveWmctrl, kOdd, kOdd, kOdd, 2, nullptr},
        // ---- enlightenment ----
        MatrixRow{"enlightenment_stored_place", Wm::kEnlightenment, Scale::kOne, 1, {300, 200}, {300, 200},
                  Act::kNothing, {}, {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"enlightenment_moved_then_reopened", Wm::kEnlightenment, Scale::kOne, 1, {10, 10}, {10, 10},
                  Act::kMoveWmctrl, kMiddle, {333, 199}, {333, 199}, 3, kEMoves},
        // ---- i3 ----
        MatrixRow{"i3_stored_place", Wm::kI3, Scale::kOne, 1, {300, 200}, {300, 200}, Act::kNothing, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"i3_moved_then_reopened", Wm::kI3, Scale::kOne, 1, {10, 10}, {10, 10}, Act::kMoveWmctrl,
                  kMiddle, {331, 204}, {331, 204}, 3, kI3Moves},
        // i3 places a new window at the place its size hints ask for: at 2x
        // an odd place there must be the exact one, not Qt's rounded one.
        MatrixRow{"i3_xft_dpi_192_moved_odd", Wm::kI3, Scale::kXftDpi192, 1, {301, 199}, {301, 199},
                  Act::kMoveWmctrl, kOdd, {509, 285}, {509, 285}, 2, kI3Moves},
        MatrixRow{"i3_tiled", Wm::kI3Tiled, Scale::kOne, 1, {300, 200}, {0, 0}, Act::kNothing, {}, {0, 0},
                  {0, 0}, 2, "tiling i3 places and sizes a new window by its layout"},
        // ---- mutter_wayland ----
        MatrixRow{"mutter_wayland_stored_place", Wm::kMutterWayland, Scale::kOne, 1, {300, 200}, {300, 200},
                  Act::kNothing, {}, {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"mutter_wayland_moved_then_reopened", Wm::kMutterWayland, Scale::kOne, 1, {10, 10}, {10, 10},
                  Act::kMoveWmctrl, kMiddle, kMiddle, kMiddle, 3, nullptr},
        MatrixRow{"mutter_wayland_maximised", Wm::kMutterWayland, Scale::kOne, 1, {300, 200}, {300, 200},
                  Act::kMaximise, {}, {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"mutter_wayland_xft_dpi_192_moved_odd", Wm::kMutterWayland, Scale::kXftDpi192, 1, {301, 199},
                  {301, 199}, Act::kMoveWmctrl, kOdd, kOdd, kOdd, 2, nullptr},
        // ---- kwin_wayland ----
        MatrixRow{"kwin_wayland_stored_place", Wm::kKwinWayland, Scale::kOne, 1, {300, 200}, {300, 200},
                  Act::kNothing, {}, {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"kwin_wayland_moved_then_reopened", Wm::kKwinWayland, Scale::kOne, 1, {10, 10}, {10, 10},
                  Act::kMoveWmctrl, kMiddle, kMiddle, kMiddle, 3, nullptr},
        MatrixRow{"kwin_wayland_maximised", Wm::kKwinWayland, Scale::kOne, 1, {300, 200}, {300, 200},
                  Act::kMaximise, {}, {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"kwin_wayland_xft_dpi_192_moved_odd", Wm::kKwinWayland, Scale::kXftDpi192, 1, {301, 199},
                  {301, 199}, Act::kMoveWmctrl, kOdd, kOdd, kOdd, 2, nullptr},
        // ---- no window manager: every position exactly as stored ----
        MatrixRow{"none_near_origin", Wm::kNoWm, Scale::kOne, 1, {3, 2}, {3, 2}, Act::kNothing, {}, {3, 2},
                  {3, 2}, 2, nullptr},
        MatrixRow{"none_moved_by_xdotool", Wm::kNoWm, Scale::kOne, 1, {10, 10}, {10, 10}, Act::kMoveXdotool,
                  {640, 300}, {640, 300}, {640, 300}, 9, nullptr},
        MatrixRow{"none_wholly_off_left", Wm::kNoWm, Scale::kOne, 1, {-1500, 40}, {-1500, 40}, Act::kNothing, {},
                  {-1500, 40}, {-1500, 40}, 2, nullptr},
        MatrixRow{"none_monitor_gone", Wm::kNoWm, Scale::kOne, 1, {1500, 300}, {1500, 300}, Act::kNothing, {},
                  {1500, 300}, {1500, 300}, 2, nullptr},
        MatrixRow{"none_partly_off_top_left", Wm::kNoWm, Scale::kOne, 1, {-100, -30}, {-100, -30}, Act::kNothing,
                  {}, {-100, -30}, {-100, -30}, 2, nullptr},
        MatrixRow{"none_xft_dpi_144", Wm::kNoWm, Scale::kXftDpi144, 1, {300, 200}, {300, 200}, Act::kNothing, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"none_qt_scale_2_second_monitor", Wm::kNoWm, Scale::kQtScale2, 2, {2600, 100}, {2600, 100},
                  Act::kNothing, {}, {2600, 100}, {2600, 100}, 2, nullptr}),
    [](const auto& row_info) { return std::string(row_info.param.name); });
// clang-format on

}  // namespace
