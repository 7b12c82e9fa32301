// The few things the layer asks of the X server itself, below Qt: whether a
// display can be opened at all, where a window's outer frame stands in
// screen pixels, and the names a taskbar labels the window with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <xcb/xcb.h>

namespace forms::x11 {

// Why no X display can be opened (DISPLAY unset, connection refused), or
// nullopt when one can. Qt's own xcb start aborts the process in that case,
// so this is asked before the toolkit starts.
[[nodiscard]] std::optional<std::string> DisplayProblem();

// Qt's connection to the X server; the toolkit must be running.
[[nodiscard]] xcb_connection_t* Connection();

struct Point {
    std::int32_t X = 0;
    std::int32_t Y = 0;
};

enum class Mapping { AnyState, ViewableOnly };

// Top-left corner of the outer frame of top-level `window` in root
// coordinates: the window's position less _NET_FRAME_EXTENTS, or, where the
// window manager sets no extents, the position of its top-level ancestor.
// With ViewableOnly, nullopt while the window is not mapped and viewable
// (minimised or withdrawn): its last position then stands.
[[nodiscard]] std::optional<Point> OuterFramePosition(xcb_window_t window, Mapping mapping);

// Moves the window to `position` in root coordinates; the window manager
// reads it through the window's gravity.
void MoveWindow(xcb_window_t window, Point position);

// Replaces the x, y of the place asked for in WM_NORMAL_HINTS with
// `position`, when the hints ask for a place at all (USPosition or
// PPosition).
void SetPositionHint(xcb_window_t window, Point position);

// Holds every other client off the server while it lives; sends every
// request made meanwhile as it ends.
class ServerGrab {
public:
    ServerGrab();
    ~ServerGrab();
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;
};

// Sets WM_ICON_NAME (an ICCCM text property, see TextProperty.h) and
// _NET_WM_ICON_NAME (UTF8_STRING), what a taskbar may label the window
// with, to `name`, given in UTF-8.
void SetIconName(xcb_window_t window, const std::string& name);

// Sets WM_NAME and _NET_WM_NAME, the window's title, to exactly `name`
// (UTF-8), also where it is empty, which Qt would replace with the program's
// file name.
void SetWindowName(xcb_window_t window, const std::string& name);

// Sets _NET_WM_VISIBLE_NAME, the label most taskbars prefer to the title, to
// `name`, UTF-8. Window managers draw their title bars from WM_NAME and
// _NET_WM_NAME, so the title bar keeps its own text.
void SetVisibleName(xcb_window_t window, const std::string& name);

// After `event` (an xcb_generic_event_t): when it reports a change of
// `window`'s _NET_WM_VISIBLE_NAME to anything other than `name`, sets it to
// `name` again. Some window managers write their own (openbox copies the
// title into it when it takes the window on).
void KeepVisibleName(const void* event, xcb_window_t window, const std::string& name);

// Whether `event` (an xcb_generic_event_t) may have moved or resized the
// frame of `window`, or mapped or unmapped it.
[[nodiscard]] bool MayMoveFrame(const void* event, xcb_window_t window);

// true when `event` is a MapNotify of `window`, false when it is an
// UnmapNotify of it, nullopt otherwise.
[[nodiscard]] std::optional<bool> MappingChange(const void* event, xcb_window_t window);

// The outer frame's corner as a ConfigureNotify that the window manager sent
// about `window` reports it: such an event carries the client's position in
// root coordinates (ICCCM 4.1.5), less _NET_FRAME_EXTENTS. nullopt for any
// other event, or where the manager sets no extents.
[[nodiscard]] std::optional<Point> ReportedFramePosition(const void* event, xcb_window_t window);

// Unmaps `window`, which the program keeps hidden, when something else has
// mapped it.
void Withdraw(xcb_window_t window);

// Sends every request made so far to the server.
void Flush();

}  // namespace forms::x11
