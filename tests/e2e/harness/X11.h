// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The window system's own view, read straight from the X server: a connection
// that records every top-level window event from before the program starts,
// and the property and geometry look-ups the tests compare against.
#pragma once

#include <X11/Xlib.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Process.h"

namespace e2e {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    [[nodiscard]] Point Corner() const { return {x, y}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

std::string ToString(const Point& p);
std::string ToString(const Rect& r);
// How failure messages show them: GoogleTest finds PrintTo by the type's
// namespace. The same for every type of the harness that tests compare.
inline void PrintTo(const Point& p, std::ostream* os) { *os << ToString(p); }
inline void PrintTo(const Rect& r, std::ostream* os) { *os << ToString(r); }

// left, right, top, bottom, as _NET_FRAME_EXTENTS orders them.
struct FrameExtents {
    long left = 0, right = 0, top = 0, bottom = 0;
};

// One event as recorded, in the server's order.
struct Recorded {
    int type = 0;       // MapNotify, UnmapNotify, ConfigureNotify, ...
    Window window = 0;  // the window the event is about
    Window event = 0;   // the window whose selection reported it (root: a top-level)
    Window parent = 0;  // CreateNotify/ReparentNotify: the (new) parent
    Rect geometry;      // CreateNotify/ConfigureNotify: x, y relative to the parent
    bool override_redirect = false;
    Atom atom = 0;             // PropertyNotify: the property; ClientMessage: the message type
    long data[3] = {0, 0, 0};  // ClientMessage: its first three values; a key: keycode, state
};

// A top-level window of a watched process, as first seen mapped.
struct Toplevel {
    Window frame = 0;         // the child of the root: the outer frame (or the client itself)
    Window client = 0;        // the process's own window, carrying _NET_WM_PID
    std::string name;         // WM_NAME at its first mapping
    Rect frame_at_first_map;  // the frame's geometry when it was first mapped
    size_t first_map = 0;     // index of that MapNotify in the log
    bool destroyed = false;   // its frame is gone (the server may reuse the id)
};

class X11 {
public:
    // `cookie`: the MIT-MAGIC-COOKIE-1 of a server that asks for one.
    explicit X11(const std::string& display_name, const std::string& cookie = {});
    ~X11();
    X11(const X11&) = delete;
    X11& operator=(const X11&) = delete;

    [[nodiscard]] Display* XDisplay() const { return dpy_; }
    [[nodiscard]] Window Root() const { return root_; }
    Atom InternAtom(const char* name);

    // Records what the server has sent so far. Top-level maps of watched
    // processes become Toplevel entries at once, while their windows exist.
    void Pump();
    // Pumps until `done()` holds or the deadline passes; returns done().
    // `also_wake` is another descriptor (a pidfd) whose readiness ends a wait.
    // `recheck`, when not zero, re-tests a condition that no event of ours
    // announces at most that far apart.
    template <class Pred>
    bool WaitUntil(Pred done, const Deadline& deadline, int also_wake = -1,
                   std::chrono::milliseconds recheck = std::chrono::milliseconds(0)) {
        for (;;) {
            Pump();
            if (done()) return true;
            if (deadline.Expired()) return false;
            WaitForInput(deadline, also_wake, recheck);
        }
    }
    // Round trip to the server, then pump: everything the server did before
    // this call is in the log afterwards.
    void Sync();

    [[nodiscard]] const std::vector<Recorded>& Log() const { return log_; }
    [[nodiscard]] size_t Mark() const { return log_.size(); }
    // The log from `from` on, one event a line, for failure messages.
    [[nodiscard]] std::string DescribeLog(size_t from = 0) const;

    // Top-level windows of this process are recorded from now on.
    void WatchPid(pid_t pid) { watched_pids_.push_back(pid); }
    [[nodiscard]] std::vector<Toplevel> ToplevelsOf(pid_t pid) const;
    std::optional<Toplevel> FindToplevel(pid_t pid, const std::string& name) const;

    // Geometry as the server has it now.
    std::optional<Rect> Geometry(Window w);       // x, y relative to the parent; outer size
    std::optional<Point> RootPosition(Window w);  // the window's origin in root coordinates
    std::optional<Rect> ClientSize(Window w);     // inside size only (x, y unused)
    Window ToplevelOf(Window w);                  // the ancestor that is a child of the root
    std::vector<Window> Children(Window w);
    bool Viewable(Window w);
    bool Exists(Window w);

    // Properties; nothing when absent.
    // A text property in UTF-8, decoded by its type: STRING (Latin-1),
    // UTF8_STRING or COMPOUND_TEXT; nothing for any other type.
    std::optional<std::string> Text(Window w, const char* property);
    std::optional<std::string> TypeOf(Window w, const char* property);  // the type's atom name
    std::optional<std::vector<long>> Cardinals(Window w, const char* property);
    std::vector<Atom> Atoms(Window w, const char* property);
    std::optional<Window> WindowProperty(Window w, const char* property);
    std::optional<FrameExtents> FrameExtentsOf(Window client);
    std::optional<long> WmState(Window client);  // WithdrawnState, NormalState, IconicState
    bool HasNetState(Window client, const char* state_atom);

    Window FocusWindow();
    Window ActiveWindow();  // _NET_ACTIVE_WINDOW, 0 when unset
    // True when `w` is `ancestor` or lies inside it.
    bool Inside(Window w, Window ancestor);

    // _NET_WM_PING: true once the client has answered, which it does only
    // after handling every event sent to it before. A barrier, where waiting
    // for "nothing more happens" would otherwise be needed.
    bool Ping(Window client, const Deadline& deadline);

    // Whether another client holds the pointer or the keyboard grabbed now
    // (a manager between the press it intercepted and its replay; a menu
    // that reads the keys). Asked by trying to grab it ourselves.
    bool PointerHeld();
    bool KeyboardHeld();
    // Whether another client has grabbed `keysym` with exactly `modifiers`
    // on the root (a manager's key binding), asked by trying to grab it.
    bool KeyGrabbedOnRoot(const char* keysym, unsigned modifiers);

    // Sends the ICCCM close request, as a taskbar or pager does.
    void SendDeleteWindow(Window client);
    // Sets RESOURCE_MANAGER on the root as xrdb does.
    void SetResources(const std::string& resources);
    // Paints the root one plain colour (0xRRGGBB on a 24-bit screen).
    void SetRootColour(unsigned long rgb);
    // Raw pixels (0xRRGGBB) of an area of `from` (the root when 0), in its
    // own coordinates. A window under a compositor (XWayland's are all)
    // gives its own contents; the root there may give nothing.
    std::vector<unsigned long> Pixels(const Rect& area, Window from = 0);

    // Errors from requests on windows that vanished in the meantime are
    // expected here; they are counted, not fatal.
    static int ErrorCount();

private:
    void WaitForInput(const Deadline& deadline, int also_wake, std::chrono::milliseconds recheck);
    void Record(const XEvent& e);
    void NoteMap(Window w);
    bool Resolve(Window frame, const Rect& at_map, size_t index);
    pid_t PidOfSubtree(Window w, Window* client);

    Display* dpy_ = nullptr;
    Window root_ = 0;
    std::map<std::string, Atom> atoms_;
    std::vector<Recorded> log_;
    std::map<Window, Rect> tracked_;  // last known geometry of root children
    std::vector<pid_t> watched_pids_;
    std::vector<std::pair<pid_t, Toplevel>> toplevels_;
    // Mapped children of the root whose client was not inside yet (some
    // managers map the frame first and reparent the client into it after).
    struct Pending {
        Window frame;
        Rect at_map;
        size_t index;
    };
    std::vector<Pending> pending_;
};

}  // namespace e2e
