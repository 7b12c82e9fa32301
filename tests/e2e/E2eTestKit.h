// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// What the end-to-end tests of the program share: where its builds are, the
// places on its window a person clicks, the settings file as text, and the
// ways of closing the window.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Desktop.h"
#include "Settings.h"
#include "support/Files.h"

namespace e2e {

// The layout at 96 DPI: client area and the check box within it.
inline constexpr Rect kClientArea{0, 0, 862, 611};
inline constexpr Rect kCheckBox{408, 264, 97, 17};

// Where the program opens, and the Boolean it keeps, when Ini.ini does not say.
inline constexpr Point kDefaultPlace{settings::kDefaultPlace.left, settings::kDefaultPlace.top};
inline constexpr int kDefaultBoolean = settings::kDefaultCheckedValue;

// "[Position] X, Y; [Checked] Boolean" in the layout the program gives a new file.
std::string IniFileText(int x, int y, int boolean);
std::string IniFileText(Point place, int boolean);

// Root coordinates of the middle of the box's square and of its caption.
Point BoxPoint(Desktop& desktop, Window client);
Point CaptionPoint(Desktop& desktop, Window client);

enum class CloseBy {
    kDeleteWindow,  // WM_DELETE_WINDOW sent straight to the window, as a taskbar does
    kCloseBox,      // a click on the close button of the frame
    kAltF4,         // the manager's key binding
    kWindowMenu,    // Alt+Space, then Close on the window menu
    kWmctrl,        // wmctrl -c: _NET_CLOSE_WINDOW through the manager
};
std::string ToString(CloseBy how);
inline void PrintTo(CloseBy how, std::ostream* os) { *os << ToString(how); }
// Asks the window to close the way a person would.
void CloseWindow(Desktop& desktop, const Toplevel& window, CloseBy how);
// For the failure message of a close that did not end the program: whether
// the window is still there, who has the focus, whether the program still
// answers and what it waits in, and what happened from log index `from` on,
// so that the message says which side failed.
std::string DescribeUnclosed(Desktop& desktop, App& app, const Toplevel& window, CloseBy how, size_t from);

// Keys typed into the window: once it has the focus and the program has
// handled that (X focus alone: the program may not have seen it yet).
void PressKeys(Desktop& desktop, Window client, const std::string& keys);
// A click on the window at `at` (root coordinates), returning once the
// program has handled it.
void ClickAndHandle(Desktop& desktop, Window client, Point at);

// Maximises or minimises through the manager and waits until it is done.
// Returns the frame corner the window system then reports.
Point Maximise(Desktop& desktop, Window client);
void Minimise(Desktop& desktop, Window client);
// Moves the frame with `wmctrl -e` or `xdotool windowmove`, waits for the
// manager's answer, returns where the frame ended up.
enum class MoveBy {
    kWmctrl,   // wmctrl -e: _NET_MOVERESIZE_WINDOW through the manager
    kXdotool,  // xdotool windowmove: a ConfigureRequest on the client
    kDrag,     // the mouse: press on the title bar, move, release
};
Point MoveFrame(Desktop& desktop, Window client, Point to, MoveBy how);

// Frame positions reported by ConfigureNotify for `frame` from log index
// `from` to `to` (exclusive), in order.
std::vector<Point> FrameMoves(const X11& x, Window frame, size_t from, size_t to);

// Waits until the window's pixels in `area` (root coordinates) have been
// drawn: more than one colour.
bool WaitDrawn(X11& x, const Rect& area, std::chrono::milliseconds timeout = 10s);

// A window's client area as drawn: the part of it that lies on the screen,
// whose top-left pixel is (left, top) of the client.
struct Picture {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<unsigned long> pixels;
    [[nodiscard]] unsigned long At(int x, int y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};
// What a picture must show to count as drawn. A Qt window has no background
// of its own until it paints, and it answers a ping before it repaints, so
// the only proof of a painted window is the picture itself.
using Painted = std::function<bool(const Picture&)>;
// A plain window drawn: its four corners one colour, not the desktop's root
// colour, and more than two colours in all.
bool LooksPainted(const Picture& p);
// The form drawn at `scale`: every pixel outside the scaled box is the
// form's colour (its top-left pixel's, not the root's), and the box is drawn.
Painted FormPainted(double scale);
// Waits until the window's client area as drawn shows `painted`. When the
// deadline passes first it keeps the last picture among the artifacts, names
// it in a test failure and returns nothing.
std::optional<Picture> PictureOf(Desktop& desktop, Window client, const Painted& painted = LooksPainted,
                                 std::chrono::milliseconds timeout = 10s);
// Same size, same pixels; the bottom `skip_bottom_rows` rows are not compared.
::testing::AssertionResult SamePicture(const Picture& a, const Picture& b, int skip_bottom_rows = 0);
// Keeps a picture as a PPM file among the test's artifacts (build folder
// e2e-artifacts/), for a person to look at when a comparison fails.
std::string KeepPicture(const Picture& p, const std::string& name);

// Root coordinates of the middle of the frame's close button, for the
// managers whose theme we know.
Point CloseBoxPoint(Desktop& desktop, Window client);

}  // namespace e2e
