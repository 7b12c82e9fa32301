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

enum class Scale { One, XftDpi144, XftDpi192, QtScale15, QtScale2 };

double factor(Scale s) {
    switch (s) {
        case Scale::One:
            return 1.0;
        case Scale::XftDpi144:
            return 1.5;
        case Scale::XftDpi192:
            return 2.0;
        case Scale::QtScale15:
            return 1.5;
        case Scale::QtScale2:
            return 2.0;
    }
    return 1.0;
}

enum class Act { Nothing, MoveWmctrl, MoveXdotool, Drag, Maximise, Minimise };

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
    void add(Point expected, Point got) {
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
std::vector<Point> placements(Desktop& desktop, const Toplevel& w) {
    X11& x = desktop.x();
    // Enlightenment in a container shows its own error box at start (no
    // ACPI daemon), which may keep the focus.
    if (desktop.options().wm != Wm::NoWm && desktop.options().wm != Wm::Enlightenment) {
        EXPECT_TRUE(desktop.wait_focus(w.client)) << "never activated";
    }
    if (!x.ping(w.client, Deadline(10s))) {
        ADD_FAILURE() << "the program does not answer";
        return {};
    }
    const auto seen = desktop.frame_corner(w.client);
    const auto window = x.geometry(w.frame);
    if (!seen || !window) return {};
    const Point inset{seen->x - window->x, seen->y - window->y};
    std::vector<Rect> frames{w.frame_at_first_map};
    const auto& log = x.log();
    for (size_t i = w.first_map; i < log.size(); ++i)
        if (log[i].type == ConfigureNotify && log[i].window == w.frame && log[i].event == x.root())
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
Point map_jump(Wm wm) { return wm == Wm::Enlightenment ? Point{0, -23} : Point{}; }

// The frame stood at `at` all along, after the manager's own first jump, if
// it made one. Returns where in `seen` the frame first stood after that jump.
size_t expect_no_jump(const std::vector<Point>& seen, Point at, Point jump) {
    size_t from = 0;
    if (jump != Point{})
        while (from < seen.size() && seen[from] == Point{at.x + jump.x, at.y + jump.y}) ++from;
    for (size_t i = from; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], at) << "the frame moved after it appeared: " << to_string(seen[i]);
    return std::min(from, seen.size() - 1);
}

// At scale s the client area and the box scale as a whole.
void expect_scaled_layout(Desktop& desktop, const Toplevel& w, double s) {
    const auto size = desktop.x().client_size(w.client);
    ASSERT_TRUE(size);
    // One pixel either way: 611 x 1.5 is not whole, and a manager may round.
    EXPECT_NEAR(static_cast<double>(size->width), std::round(kClientArea.width * s), 1.0);
    EXPECT_NEAR(static_cast<double>(size->height), std::round(kClientArea.height * s), 1.0);
    // Every pixel outside the scaled box is the form's colour, and the box is drawn.
    EXPECT_TRUE(picture_of(desktop, w.client, form_painted(s))) << "not drawn as one scaled box on the form";
}

TEST_P(Matrix, CloseAndReopenWithoutDrift) {
    const auto& row = GetParam();
    if (row.screens > 1 && geteuid() != 0)
        GTEST_SKIP() << "monitors side by side run on Xorg, which needs root";
    // Under load Enlightenment also moves a window it has shown in place by
    // its title bar's height, down, after the program has answered a ping
    // (1 run in 6), and the program then saves that place: its rows would
    // fail by its timing, not by the program's. They run on request.
    if (row.wm == Wm::Enlightenment && std::getenv("STAYPUT_E2E_ENLIGHTENMENT") == nullptr)
        GTEST_SKIP() << "Enlightenment moves a shown window by its title bar's height now and then "
                        "(set STAYPUT_E2E_ENLIGHTENMENT=1 and install enlightenment to run it)";
    DesktopOptions options;
    options.wm = row.wm;
    options.screens = row.screens;
    std::vector<std::string> env;
    switch (row.scale) {
        case Scale::One:
            break;
        case Scale::XftDpi144:
            options.xft_dpi = 144;
            break;
        case Scale::XftDpi192:
            options.xft_dpi = 192;
            break;
        case Scale::QtScale15:
            env.push_back("QT_SCALE_FACTOR=1.5");
            break;
        case Scale::QtScale2:
            env.push_back("QT_SCALE_FACTOR=2");
            break;
    }
    if (row.scale != Scale::One) {
        // Room for the whole scaled window, to look at its pixels.
        options.width = 2560;
        options.height = 1600;
    }
    Desktop desktop(options);
    App app(desktop, STAYPUT_EXE);
    app.write_ini(ini_text(row.stored.x, row.stored.y, 10));
    Drift drift;

    // The first run: where the manager lets the window be, and the person's act.
    app.start(env);
    auto w = app.wait_window();
    ASSERT_TRUE(w) << app.stderr_text();
    const bool pulled = row.first_mapped != row.settles && row.act == Act::Nothing;
    const Point jump = map_jump(row.wm);
    int jumps = 0;  // runs in which the manager's own first jump was seen
    // The quirk: the manager moves the frame after mapping it.
    if (pulled || jump != Point{}) {
        ASSERT_TRUE(desktop.wait_frame_at(w->client, pulled ? row.settles : row.first_mapped));
    }
    const auto seen = placements(desktop, *w);
    ASSERT_FALSE(seen.empty()) << desktop.x().describe_log(w->first_map);
    if (pulled) {
        EXPECT_EQ(seen.front(), row.first_mapped) << "first mapped elsewhere";
    } else {
        if (expect_no_jump(seen, row.first_mapped, jump) > 0) ++jumps;
    }
    if (row.scale != Scale::One) expect_scaled_layout(desktop, *w, factor(row.scale));
    CloseBy close = CloseBy::DeleteWindow;
    switch (row.act) {
        case Act::Nothing:
            break;
        case Act::MoveWmctrl:
            EXPECT_EQ(move_frame(desktop, w->client, row.act_to, MoveBy::Wmctrl), row.settles);
            break;
        case Act::MoveXdotool:
            EXPECT_EQ(move_frame(desktop, w->client, row.act_to, MoveBy::Xdotool), row.settles);
            break;
        case Act::Drag:
            EXPECT_EQ(move_frame(desktop, w->client, row.act_to, MoveBy::Drag), row.settles);
            break;
        case Act::Maximise:
            EXPECT_EQ(maximise(desktop, w->client), row.settles);
            break;
        case Act::Minimise:
            minimise(desktop, w->client);
            close = CloseBy::Wmctrl;  // from outside, as a taskbar does
            break;
    }
    ASSERT_TRUE(desktop.x().ping(w->client, Deadline(10s)));
    close_window(desktop, *w, close);
    auto status = app.wait_exit();
    ASSERT_TRUE(status);
    ASSERT_TRUE(status->exited && status->code == 0) << status->describe();
    const std::string saved = ini_text(row.settles.x, row.settles.y, 10);
    ASSERT_EQ(app.ini_bytes(), saved) << "not saved where the window system had the frame";

    // Then close and reopen, untouched: no drift, not by one pixel (unless
    // the row's quirk says the manager moves it once).
    Point before = row.settles;
    const std::string resaved = ini_text(row.reopens.x, row.reopens.y, 10);
    for (int run = 0; run < row.runs; ++run) {
        app.start(env);
        w = app.wait_window();
        ASSERT_TRUE(w) << "run " << run + 2 << ": " << app.stderr_text();
        if (jump != Point{}) {
            ASSERT_TRUE(desktop.wait_frame_at(w->client, row.reopens)) << "run " << run + 2;
        }
        const auto again = placements(desktop, *w);
        ASSERT_FALSE(again.empty()) << "run " << run + 2;
        EXPECT_FALSE(desktop.x().has_net_state(w->client, "_NET_WM_STATE_MAXIMIZED_HORZ"))
            << "run " << run + 2;
        const size_t settled = expect_no_jump(again, row.reopens, jump);
        if (settled > 0) ++jumps;
        // Drift: where the frame first stood, after the manager's own jump.
        drift.add(before, again[settled]);
        close_window(desktop, *w, CloseBy::DeleteWindow);
        status = app.wait_exit();
        ASSERT_TRUE(status && status->exited && status->code == 0) << "run " << run + 2;
        before = row.reopens;
        const auto now = app.ini_bytes();
        if (now != resaved) {
            ADD_FAILURE() << "run " << run + 2 << " saved " << now.value_or("<nothing>");
            break;
        }
        if (HasFailure()) break;
    }
    // The figures, per row: the largest distance between where the file put
    // the frame and where the next run first mapped it.
    RecordProperty("drift", std::to_string(drift.dx) + "," + std::to_string(drift.dy));
    std::cout << "[ drift    ] " << to_string(row.wm) << " " << row.name << ": " << row.runs + 1
              << " runs, max drift (" << drift.dx << ", " << drift.dy << ")"
              << (jumps > 0
                      ? ", first mapped " + to_string(jump) + " off in " + std::to_string(jumps) + " runs"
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
        MatrixRow{"openbox_near_origin", Wm::Openbox, Scale::One, 1, {3, 2}, {3, 2}, Act::Nothing, {}, {3, 2},
                  {3, 2}, 9, nullptr},
        MatrixRow{"openbox_moved_to_middle", Wm::Openbox, Scale::One, 1, {10, 10}, {10, 10}, Act::MoveWmctrl,
                  kMiddle, kMiddle, kMiddle, 9, nullptr},
        MatrixRow{"openbox_dragged_by_title_bar", Wm::Openbox, Scale::One, 1, {10, 10}, {10, 10}, Act::Drag,
                  {310, 160}, {310, 160}, {310, 160}, 2, nullptr},
        MatrixRow{"openbox_moved_by_xdotool", Wm::Openbox, Scale::One, 1, {10, 10}, {10, 10},
                  Act::MoveXdotool, {500, 400}, {500, 400}, {500, 400}, 2, nullptr},
        MatrixRow{"openbox_partly_off_top_left", Wm::Openbox, Scale::One, 1, {-100, -30}, {-100, -30},
                  Act::Nothing, {}, {-100, -30}, {-100, -30}, 2, nullptr},
        MatrixRow{"openbox_partly_off_bottom_right", Wm::Openbox, Scale::One, 1, {1000, 800}, {1000, 800},
                  Act::Nothing, {}, {1000, 800}, {1000, 800}, 2, nullptr},
        MatrixRow{"openbox_wholly_off_left", Wm::Openbox, Scale::One, 1, {-1500, 40}, {-777, 40},
                  Act::Nothing, {}, {-777, 40}, {-777, 40}, 2,
                  "openbox keeps a strip of a window that would be wholly off the screen on it"},
        MatrixRow{"openbox_maximised", Wm::Openbox, Scale::One, 1, {300, 200}, {300, 200}, Act::Maximise, {},
                  {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"openbox_minimised", Wm::Openbox, Scale::One, 1, {300, 200}, {300, 200}, Act::Minimise, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"openbox_xft_dpi_144", Wm::Openbox, Scale::XftDpi144, 1, {300, 200}, {300, 200},
                  Act::Nothing, {}, {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"openbox_xft_dpi_192_moved", Wm::Openbox, Scale::XftDpi192, 1, {3, 2}, {3, 2},
                  Act::MoveWmctrl, {411, 123}, {411, 123}, {411, 123}, 2, nullptr},
        MatrixRow{"openbox_qt_scale_2_partly_off", Wm::Openbox, Scale::QtScale2, 1, {-50, 7}, {-50, 7},
                  Act::Nothing, {}, {-50, 7}, {-50, 7}, 2, nullptr},
        MatrixRow{"openbox_moved_to_second_monitor", Wm::Openbox, Scale::One, 2, {10, 10}, {10, 10},
                  Act::MoveWmctrl, {1500, 300}, {1500, 300}, {1500, 300}, 2, nullptr},
        MatrixRow{"openbox_qt_scale_2_second_monitor", Wm::Openbox, Scale::QtScale2, 2, {2601, 99},
                  {2601, 99}, Act::Nothing, {}, {2601, 99}, {2601, 99}, 2, nullptr},
        MatrixRow{"xfwm4_xft_dpi_144_second_monitor", Wm::Xfwm4, Scale::XftDpi144, 2, {2601, 99}, {2601, 99},
                  Act::MoveWmctrl, {3001, 211}, {3001, 211}, {3001, 211}, 2, nullptr},
        MatrixRow{"openbox_monitor_gone", Wm::Openbox, Scale::One, 1, {1500, 300}, {1194, 300}, Act::Nothing,
                  {}, {1194, 300}, {1194, 300}, 2,
                  "openbox keeps a strip of a window that would be wholly off the screen on it"},
        // ---- xfwm4 ----
        MatrixRow{"xfwm4_near_origin", Wm::Xfwm4, Scale::One, 1, {3, 2}, {3, 2}, Act::Nothing, {}, {3, 2},
                  {3, 2}, 2, nullptr},
        MatrixRow{"xfwm4_moved_to_middle", Wm::Xfwm4, Scale::One, 1, {10, 10}, {10, 10}, Act::MoveWmctrl,
                  kMiddle, kMiddle, kMiddle, 9, nullptr},
        MatrixRow{"xfwm4_dragged_by_title_bar", Wm::Xfwm4, Scale::One, 1, {10, 10}, {10, 10}, Act::Drag,
                  {310, 160}, {310, 160}, {310, 160}, 2, nullptr},
        MatrixRow{"xfwm4_moved_partly_off", Wm::Xfwm4, Scale::One, 1, {10, 10}, {10, 10}, Act::MoveWmctrl,
                  {640, 300}, {640, 300}, {408, 300}, 2,
                  "xfwm4 lets a window be moved partly off the screen, but places a new window wholly inside it"},
        MatrixRow{"xfwm4_partly_off_top_left", Wm::Xfwm4, Scale::One, 1, {-100, -30}, {0, 0}, Act::Nothing,
                  {}, {0, 0}, {0, 0}, 2, kInside},
        MatrixRow{"xfwm4_partly_off_bottom_right", Wm::Xfwm4, Scale::One, 1, {1000, 800}, {408, 379},
                  Act::Nothing, {}, {408, 379}, {408, 379}, 2, kInside},
        MatrixRow{"xfwm4_wholly_off_left", Wm::Xfwm4, Scale::One, 1, {-1500, 40}, {0, 40}, Act::Nothing, {},
                  {0, 40}, {0, 40}, 2, kInside},
        MatrixRow{"xfwm4_monitor_gone", Wm::Xfwm4, Scale::One, 1, {1500, 300}, {408, 300}, Act::Nothing, {},
                  {408, 300}, {408, 300}, 2, kInside},
        MatrixRow{"xfwm4_moved_to_second_monitor", Wm::Xfwm4, Scale::One, 2, {10, 10}, {10, 10},
                  Act::MoveWmctrl, {1500, 300}, {1500, 300}, {1500, 300}, 2, nullptr},
        MatrixRow{"xfwm4_maximised", Wm::Xfwm4, Scale::One, 1, {300, 200}, {300, 200}, Act::Maximise, {},
                  {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"xfwm4_xft_dpi_144", Wm::Xfwm4, Scale::XftDpi144, 1, {300, 200}, {300, 200}, Act::Nothing,
                  {}, {300, 200}, {300, 200}, 2, nullptr},
        // Odd places at 1.5x: no whole logical pixel maps onto them.
        MatrixRow{"xfwm4_qt_scale_1_5_odd", Wm::Xfwm4, Scale::QtScale15, 1, {301, 199}, {301, 199},
                  Act::Nothing, {}, {301, 199}, {301, 199}, 2, nullptr},
        MatrixRow{"xfwm4_minimised", Wm::Xfwm4, Scale::One, 1, {300, 200}, {300, 200}, Act::Minimise, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        // ---- icewm ----
        MatrixRow{"icewm_near_origin", Wm::Icewm, Scale::One, 1, {3, 2}, {3, 2}, Act::Nothing, {}, {3, 2},
                  {3, 2}, 2, nullptr},
        MatrixRow{"icewm_moved_to_middle", Wm::Icewm, Scale::One, 1, {10, 10}, {10, 10}, Act::MoveWmctrl,
                  kMiddle, kMiddle, kMiddle, 9, nullptr},
        MatrixRow{"icewm_dragged_by_title_bar", Wm::Icewm, Scale::One, 1, {10, 10}, {10, 10}, Act::Drag,
                  {310, 160}, {310, 160}, {310, 160}, 2, nullptr},
        MatrixRow{"icewm_partly_off_top_left", Wm::Icewm, Scale::One, 1, {-100, -30}, {-100, -30},
                  Act::Nothing, {}, {-100, -30}, {-100, -30}, 2, nullptr},
        MatrixRow{"icewm_wholly_off_left", Wm::Icewm, Scale::One, 1, {-1500, 40}, {-1500, 40}, Act::Nothing,
                  {}, {-5, 40}, {-5, 40}, 2,
                  "icewm maps a window that is wholly off the screen where asked, then pulls it in"},
        MatrixRow{"icewm_partly_off_bottom_right", Wm::Icewm, Scale::One, 1, {1000, 800}, {1000, 800},
                  Act::Nothing, {}, {1000, 800}, {1000, 800}, 2, nullptr},
        MatrixRow{"icewm_monitor_gone", Wm::Icewm, Scale::One, 1, {1500, 300}, {1500, 300}, Act::Nothing, {},
                  {408, 300}, {408, 300}, 2,
                  "icewm maps a window that is wholly off the screen where asked, then pulls it in"},
        MatrixRow{"icewm_moved_to_second_monitor", Wm::Icewm, Scale::One, 2, {10, 10}, {10, 10},
                  Act::MoveWmctrl, {1500, 300}, {1500, 300}, {1500, 300}, 2, nullptr},
        MatrixRow{"icewm_maximised", Wm::Icewm, Scale::One, 1, {300, 200}, {300, 200}, Act::Maximise, {},
                  {-5, -5}, {-5, -5}, 2, "icewm puts a maximised frame's borders beyond the screen's edges"},
        MatrixRow{"icewm_minimised", Wm::Icewm, Scale::One, 1, {300, 200}, {300, 200}, Act::Minimise, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"icewm_xft_dpi_144_odd", Wm::Icewm, Scale::XftDpi144, 1, {301, 199}, {301, 199},
                  Act::Nothing, {}, {301, 199}, {301, 199}, 2, nullptr},
        MatrixRow{"icewm_qt_scale_2_moved", Wm::Icewm, Scale::QtScale2, 1, {3, 2}, {3, 2}, Act::MoveWmctrl,
                  {411, 123}, {411, 123}, {411, 123}, 2, nullptr},
        // ---- fluxbox ----
        MatrixRow{"fluxbox_near_origin", Wm::Fluxbox, Scale::One, 1, {3, 2}, {3, 2}, Act::Nothing, {}, {3, 2},
                  {3, 2}, 2, nullptr},
        MatrixRow{"fluxbox_moved_to_middle", Wm::Fluxbox, Scale::One, 1, {10, 10}, {10, 10}, Act::MoveWmctrl,
                  kMiddle, kMiddle, kMiddle, 9, nullptr},
        // No drag row: fluxbox moves the frame one pointer motion behind
        // and only catches up on the next input, which XTEST never sends.
        MatrixRow{"fluxbox_partly_off_top_left", Wm::Fluxbox, Scale::One, 1, {-100, -30}, {0, 0},
                  Act::Nothing, {}, {0, 0}, {0, 0}, 2,
                  "fluxbox moves a new window that starts left of or above the screen into it"},
        MatrixRow{"fluxbox_partly_off_bottom_right", Wm::Fluxbox, Scale::One, 1, {1000, 800}, {1000, 800},
                  Act::Nothing, {}, {1000, 800}, {1000, 800}, 2, nullptr},
        MatrixRow{"fluxbox_wholly_off_left", Wm::Fluxbox, Scale::One, 1, {-1500, 40}, {0, 0}, Act::Nothing,
                  {}, {0, 0}, {0, 0}, 2,
                  "fluxbox places a new window that would be wholly off the screen in its top-left corner"},
        MatrixRow{"fluxbox_monitor_gone", Wm::Fluxbox, Scale::One, 1, {1500, 300}, {0, 0}, Act::Nothing, {},
                  {0, 0}, {0, 0}, 2,
                  "fluxbox places a new window that would be wholly off the screen in its top-left corner"},
        MatrixRow{"fluxbox_moved_to_second_monitor", Wm::Fluxbox, Scale::One, 2, {10, 10}, {10, 10},
                  Act::MoveWmctrl, {1500, 300}, {1500, 300}, {1500, 300}, 2, nullptr},
        MatrixRow{"fluxbox_maximised", Wm::Fluxbox, Scale::One, 1, {300, 200}, {300, 200}, Act::Maximise, {},
                  {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"fluxbox_minimised", Wm::Fluxbox, Scale::One, 1, {300, 200}, {300, 200}, Act::Minimise, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        // fluxbox takes the scaled size hints literally: a negative base size
        // once made the window 65534 pixels square.
        MatrixRow{"fluxbox_xft_dpi_144_odd", Wm::Fluxbox, Scale::XftDpi144, 1, {301, 199}, {301, 199},
                  Act::Nothing, {}, {301, 199}, {301, 199}, 2, nullptr},
        MatrixRow{"fluxbox_qt_scale_2_moved", Wm::Fluxbox, Scale::QtScale2, 1, {3, 2}, {3, 2},
                  Act::MoveWmctrl, {411, 123}, {411, 123}, {411, 123}, 2, nullptr},
        // ---- mutter ----
        MatrixRow{"mutter_stored_place", Wm::Mutter, Scale::One, 1, {300, 200}, {300, 200}, Act::Nothing, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"mutter_moved_then_reopened", Wm::Mutter, Scale::One, 1, {10, 10}, {10, 10},
                  Act::MoveWmctrl, kMiddle, kMiddle, kMiddle, 9, nullptr},
        MatrixRow{"mutter_maximised", Wm::Mutter, Scale::One, 1, {300, 200}, {300, 200}, Act::Maximise, {},
                  {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"mutter_xft_dpi_192_moved_odd", Wm::Mutter, Scale::XftDpi192, 1, {301, 199}, {301, 199},
                  Act::MoveWmctrl, kOdd, kOdd, kOdd, 2, nullptr},
        // ---- kwin ----
        MatrixRow{"kwin_stored_place", Wm::Kwin, Scale::One, 1, {300, 200}, {300, 200}, Act::Nothing, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"kwin_moved_then_reopened", Wm::Kwin, Scale::One, 1, {10, 10}, {10, 10}, Act::MoveWmctrl,
                  kMiddle, kMiddle, kMiddle, 3, nullptr},
        MatrixRow{"kwin_maximised", Wm::Kwin, Scale::One, 1, {300, 200}, {300, 200}, Act::Maximise, {},
                  {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"kwin_xft_dpi_192_moved_odd", Wm::Kwin, Scale::XftDpi192, 1, {301, 199}, {301, 199},
                  Act::MoveWmctrl, kOdd, kOdd, kOdd, 2, nullptr},
        // ---- marco ----
        MatrixRow{"marco_stored_place", Wm::Marco, Scale::One, 1, {300, 200}, {300, 200}, Act::Nothing, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"marco_moved_then_reopened", Wm::Marco, Scale::One, 1, {10, 10}, {10, 10}, Act::MoveWmctrl,
                  kMiddle, kMiddle, kMiddle, 3, nullptr},
        MatrixRow{"marco_maximised", Wm::Marco, Scale::One, 1, {300, 200}, {300, 200}, Act::Maximise, {},
                  {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"marco_xft_dpi_192_moved_odd", Wm::Marco, Scale::XftDpi192, 1, {301, 199}, {301, 199},
                  Act::MoveWmctrl, kOdd, kOdd, kOdd, 2, nullptr},
        // ---- muffin ----
        MatrixRow{"muffin_stored_place", Wm::Muffin, Scale::One, 1, {300, 200}, {300, 200}, Act::Nothing, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"muffin_moved_then_reopened", Wm::Muffin, Scale::One, 1, {10, 10}, {10, 10},
                  Act::MoveWmctrl, kMiddle, kMiddle, kMiddle, 3, nullptr},
        MatrixRow{"muffin_maximised", Wm::Muffin, Scale::One, 1, {300, 200}, {300, 200}, Act::Maximise, {},
                  {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"muffin_xft_dpi_192_moved_odd", Wm::Muffin, Scale::XftDpi192, 1, {301, 199}, {301, 199},
                  Act::MoveWmctrl, kOdd, kOdd, kOdd, 2, nullptr},
        // ---- xfwm4_composited ----
        MatrixRow{"xfwm4_composited_stored_place", Wm::Xfwm4Composited, Scale::One, 1, {300, 200}, {300, 200},
                  Act::Nothing, {}, {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"xfwm4_composited_moved_then_reopened", Wm::Xfwm4Composited, Scale::One, 1, {10, 10},
                  {10, 10}, Act::MoveWmctrl, kMiddle, kMiddle, kMiddle, 3, nullptr},
        MatrixRow{"xfwm4_composited_maximised", Wm::Xfwm4Composited, Scale::One, 1, {300, 200}, {300, 200},
                  Act::Maximise, {}, {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"xfwm4_composited_xft_dpi_192_moved_odd", Wm::Xfwm4Composited, Scale::XftDpi192, 1,
                  {301, 199}, {301, 199}, Act::MoveWmctrl, kOdd, kOdd, kOdd, 2, nullptr},
        // ---- enlightenment ----
        MatrixRow{"enlightenment_stored_place", Wm::Enlightenment, Scale::One, 1, {300, 200}, {300, 200},
                  Act::Nothing, {}, {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"enlightenment_moved_then_reopened", Wm::Enlightenment, Scale::One, 1, {10, 10}, {10, 10},
                  Act::MoveWmctrl, kMiddle, {333, 199}, {333, 199}, 3, kEMoves},
        // ---- i3 ----
        MatrixRow{"i3_stored_place", Wm::I3, Scale::One, 1, {300, 200}, {300, 200}, Act::Nothing, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"i3_moved_then_reopened", Wm::I3, Scale::One, 1, {10, 10}, {10, 10}, Act::MoveWmctrl,
                  kMiddle, {331, 204}, {331, 204}, 3, kI3Moves},
        // i3 places a new window at the place its size hints ask for: at 2x
        // an odd place there must be the exact one, not Qt's rounded one.
        MatrixRow{"i3_xft_dpi_192_moved_odd", Wm::I3, Scale::XftDpi192, 1, {301, 199}, {301, 199},
                  Act::MoveWmctrl, kOdd, {509, 285}, {509, 285}, 2, kI3Moves},
        MatrixRow{"i3_tiled", Wm::I3Tiled, Scale::One, 1, {300, 200}, {0, 0}, Act::Nothing, {}, {0, 0},
                  {0, 0}, 2, "tiling i3 places and sizes a new window by its layout"},
        // ---- mutter_wayland ----
        MatrixRow{"mutter_wayland_stored_place", Wm::MutterWayland, Scale::One, 1, {300, 200}, {300, 200},
                  Act::Nothing, {}, {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"mutter_wayland_moved_then_reopened", Wm::MutterWayland, Scale::One, 1, {10, 10}, {10, 10},
                  Act::MoveWmctrl, kMiddle, kMiddle, kMiddle, 3, nullptr},
        MatrixRow{"mutter_wayland_maximised", Wm::MutterWayland, Scale::One, 1, {300, 200}, {300, 200},
                  Act::Maximise, {}, {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"mutter_wayland_xft_dpi_192_moved_odd", Wm::MutterWayland, Scale::XftDpi192, 1, {301, 199},
                  {301, 199}, Act::MoveWmctrl, kOdd, kOdd, kOdd, 2, nullptr},
        // ---- kwin_wayland ----
        MatrixRow{"kwin_wayland_stored_place", Wm::KwinWayland, Scale::One, 1, {300, 200}, {300, 200},
                  Act::Nothing, {}, {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"kwin_wayland_moved_then_reopened", Wm::KwinWayland, Scale::One, 1, {10, 10}, {10, 10},
                  Act::MoveWmctrl, kMiddle, kMiddle, kMiddle, 3, nullptr},
        MatrixRow{"kwin_wayland_maximised", Wm::KwinWayland, Scale::One, 1, {300, 200}, {300, 200},
                  Act::Maximise, {}, {0, 0}, {0, 0}, 2, nullptr},
        MatrixRow{"kwin_wayland_xft_dpi_192_moved_odd", Wm::KwinWayland, Scale::XftDpi192, 1, {301, 199},
                  {301, 199}, Act::MoveWmctrl, kOdd, kOdd, kOdd, 2, nullptr},
        // ---- no window manager: every position exactly as stored ----
        MatrixRow{"none_near_origin", Wm::NoWm, Scale::One, 1, {3, 2}, {3, 2}, Act::Nothing, {}, {3, 2},
                  {3, 2}, 2, nullptr},
        MatrixRow{"none_moved_by_xdotool", Wm::NoWm, Scale::One, 1, {10, 10}, {10, 10}, Act::MoveXdotool,
                  {640, 300}, {640, 300}, {640, 300}, 9, nullptr},
        MatrixRow{"none_wholly_off_left", Wm::NoWm, Scale::One, 1, {-1500, 40}, {-1500, 40}, Act::Nothing, {},
                  {-1500, 40}, {-1500, 40}, 2, nullptr},
        MatrixRow{"none_monitor_gone", Wm::NoWm, Scale::One, 1, {1500, 300}, {1500, 300}, Act::Nothing, {},
                  {1500, 300}, {1500, 300}, 2, nullptr},
        MatrixRow{"none_partly_off_top_left", Wm::NoWm, Scale::One, 1, {-100, -30}, {-100, -30}, Act::Nothing,
                  {}, {-100, -30}, {-100, -30}, 2, nullptr},
        MatrixRow{"none_xft_dpi_144", Wm::NoWm, Scale::XftDpi144, 1, {300, 200}, {300, 200}, Act::Nothing, {},
                  {300, 200}, {300, 200}, 2, nullptr},
        MatrixRow{"none_qt_scale_2_second_monitor", Wm::NoWm, Scale::QtScale2, 2, {2600, 100}, {2600, 100},
                  Act::Nothing, {}, {2600, 100}, {2600, 100}, 2, nullptr}),
    [](const auto& row_info) { return std::string(row_info.param.name); });
// clang-format on

}  // namespace
