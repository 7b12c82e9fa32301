// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The few things the layer asks of the X server itself, below Qt: where a window's outer frame stands in
// screen pixels, and the names a taskbar labels the window with. Over a slow link every answer waited for
// costs a round trip, so questions are asked early and their answers read when needed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <xcb/xcb.h>

#include "SessionEnd.h"

namespace forms::x11 {

// The words for the toolkit's failure to connect to the X server: DISPLAY
// unset, or the display it names. Opens no connection of its own: the
// toolkit's attempt is the one attempt.
[[nodiscard]] std::string ConnectionFailure();

// Qt's connection to the X server; the toolkit must be running.
[[nodiscard]] xcb_connection_t* Connection();

// Asks the server for the atoms this layer uses, all at once; the answers
// are read when one is first needed. Call as soon as the toolkit runs.
void RequestAtoms();

// A point in the screen's pixels: root-window coordinates, as the X server
// has them (Qt's logical points differ where the desktop scales).
struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

enum class Mapping { kAnyState, kViewableOnly };

// One reading of where the outer frame of top-level `window` stands, in
// root coordinates: asked when made, answered by Result(). The corner is the
// window's position less _NET_FRAME_EXTENTS, or, where the window manager
// sets no extents, the position of its top-level ancestor. Made with the
// client's position as a ConfigureNotify that the manager sent reported it
// (ICCCM 4.1.5), that position is used instead of the server's present one.
class FrameQuery {
public:
    FrameQuery(xcb_window_t window, std::optional<ScreenPoint> reported_client);
    ~FrameQuery();  // answers never read are thrown away
    FrameQuery(const FrameQuery&) = delete;
    FrameQuery& operator=(const FrameQuery&) = delete;

    // The corner; waits for the answers only if they have not come yet. With
    // kViewableOnly, nullopt while the window was not mapped and viewable
    // (minimised or withdrawn) when asked. Call once.
    [[nodiscard]] std::optional<ScreenPoint> Result(Mapping mapping);

private:
    xcb_window_t window_;
    std::optional<ScreenPoint> reported_client_;
    xcb_get_window_attributes_cookie_t attributes_;
    xcb_translate_coordinates_cookie_t translate_;
    xcb_get_property_cookie_t extents_;
    xcb_query_tree_cookie_t tree_;
    bool answered_ = false;
};

// Moves the window to `position` in root coordinates; the window manager
// reads it through the window's gravity.
void MoveWindow(xcb_window_t window, ScreenPoint position);

// A size in screen pixels.
struct ScreenSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const ScreenSize&, const ScreenSize&) = default;
};

// Asks for `window` to have `size`, its corner left where it stands (the
// window manager keeps the frame's corner: north-west gravity). Returns the
// request's sequence number, for RequestHandledBefore.
unsigned int ResizeWindow(xcb_window_t window, ScreenSize size);

// The size of `window` as a ConfigureNotify that the server made reports
// it, with the sequence number the event carries (that of the last request
// the server had handled when it made the event); nullopt for any other
// event, and for one that a window manager sent.
struct ReportedSize {
    ScreenSize size;
    std::uint16_t sequence = 0;
};
[[nodiscard]] std::optional<ReportedSize> ConfiguredSize(const xcb_generic_event_t& event,
                                                         xcb_window_t window);

// Whether an event carrying `event_sequence` was made before the server
// had handled the request numbered `request`, which was sent less than
// 32,768 requests ago.
[[nodiscard]] bool MadeBefore(std::uint16_t event_sequence, unsigned int request);

// WM_NORMAL_HINTS as a window has them, ready to be written back with
// another place asked for in them. Read now, answered later.
class PositionHint {
public:
    explicit PositionHint(xcb_window_t window);
    ~PositionHint();
    PositionHint(const PositionHint&) = delete;
    PositionHint& operator=(const PositionHint&) = delete;

    // Reads the hints (waits only if they have not come yet). Call before
    // Write, once.
    void Read();
    // Writes the hints read, with `position` as the place asked for, when
    // they ask for a place at all (USPosition or PPosition).
    void Write(ScreenPoint position) const;

private:
    xcb_window_t window_;
    xcb_get_property_cookie_t cookie_;
    bool read_ = false;
    bool valid_ = false;
    static constexpr std::uint32_t kLength = 18;  // flags, x, y, width, height, ... (ICCCM 4.1.2.3)
    std::uint32_t values_[kLength] = {};
};

// Holds every other client off the server while it lives; sends every
// request made meanwhile as it ends. Nothing inside may wait for the server.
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

// Names `window` for the session, before its first map (ICCCM 5.1): its
// WM_WINDOW_ROLE is `role`, stable from run to run; and where the program is
// a session client (`client_id` not empty) the window is its own client
// leader (WM_CLIENT_LEADER) carrying SM_CLIENT_ID `client_id`. Window
// managers match a window to what they saved of it in a session by these.
void SetSessionNames(xcb_window_t window, const std::string& role, const std::string& client_id);

// Asks the window manager to put `window` on `placement`'s workspace and in
// its layer, with its first map (EWMH: _NET_WM_DESKTOP and _NET_WM_STATE
// set before the window asks to be mapped). Its state is Qt's to ask for.
void SetStartWorkspaceAndLayer(xcb_window_t window, const session::WindowPlacement& placement);

// The workspace and layer that a window manager keeps for a window.
using WorkspaceAndLayer = session::WindowPlacement;

// One reading of a window's _NET_WM_DESKTOP and _NET_WM_STATE: asked when
// made, answered by Result(); the state in the answer is left normal.
class WorkspaceQuery {
public:
    explicit WorkspaceQuery(xcb_window_t window);
    ~WorkspaceQuery();  // answers never read are thrown away
    WorkspaceQuery(const WorkspaceQuery&) = delete;
    WorkspaceQuery& operator=(const WorkspaceQuery&) = delete;

    // The workspace (none where the property is absent or malformed) and
    // the layer; waits for the answers only if they have not come yet. Call
    // once.
    [[nodiscard]] WorkspaceAndLayer Result();

private:
    static constexpr std::uint32_t kLongestStateList = 64;
    xcb_get_property_cookie_t desktop_;
    xcb_get_property_cookie_t state_;
    bool answered_ = false;
};

// Whether `event` reports that `window`'s _NET_WM_DESKTOP or _NET_WM_STATE
// was written or deleted.
[[nodiscard]] bool WorkspaceOrLayerChanged(const xcb_generic_event_t& event, xcb_window_t window);

enum class PropertyChange { kNone, kNewValue, kDeleted };

// Whether `event` reports that `window`'s _NET_WM_VISIBLE_NAME was written
// (by this program or another, such as openbox, which copies the title into
// it) or deleted.
[[nodiscard]] PropertyChange VisibleNameChange(const xcb_generic_event_t& event, xcb_window_t window);

// Whether `event` may have moved or resized the frame of `window`, or mapped
// or unmapped it.
[[nodiscard]] bool MayMoveFrame(const xcb_generic_event_t& event, xcb_window_t window);

// true when `event` is a MapNotify of `window`, false when it is an
// UnmapNotify of it, nullopt otherwise.
[[nodiscard]] std::optional<bool> MappingChange(const xcb_generic_event_t& event, xcb_window_t window);

// The client's position in root coordinates as a ConfigureNotify that the
// window manager sent about `window` reports it (ICCCM 4.1.5); nullopt for
// any other event.
[[nodiscard]] std::optional<ScreenPoint> ReportedClientPosition(const xcb_generic_event_t& event,
                                                                xcb_window_t window);

// Whether the window manager has let go of `window`, which the program has
// hidden: WM_STATE is gone or says Withdrawn (ICCCM 4.1.3.1), as it is where
// no manager ever took the window on. Waits for the server's answer.
[[nodiscard]] bool ManagerHasLetGo(xcb_window_t window);

// Whether `event` reports that `window`'s WM_STATE was written or deleted.
[[nodiscard]] bool WmStateChanged(const xcb_generic_event_t& event, xcb_window_t window);

// Unmaps `window`, which the program keeps hidden, when something else has
// mapped it.
void Withdraw(xcb_window_t window);

// Sends every request made so far to the server.
void Flush();

}  // namespace forms::x11
