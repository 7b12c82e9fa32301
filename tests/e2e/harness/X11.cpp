// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "X11.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace e2e {

namespace {

// Watches one X display and answers questions about its windows. Pump drains the event queue
// through Record, which appends to log_ and keeps in tracked_ the latest geometry of the root's
// children. A MapNotify reported through the root goes on to NoteMap, and Resolve turns it into a
// Toplevel once a process id is found below the frame; until then it waits in pending_ for a later
// Pump. The queries ask the server directly, so they can be newer than the log. Xlib has one error
// handler per process, hence one error count for all connections.
int g_errors = 0;

// Xlib's default handler ends the process on a protocol error. Here a window may vanish between an
// event and the query about it, so the error is only counted and the failed call's return value
// tells the caller.
int CountError(Display*, XErrorEvent*) {
    ++g_errors;
    return 0;
}

}  // namespace

std::string ToString(const Point& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

std::string ToString(const Rect& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + " at " + ToString(r.Corner());
}

int X11::ErrorCount() { return g_errors; }

X11::X11(const std::string& display_name, const std::string& cookie) {
    XSetErrorHandler(CountError);
    if (!cookie.empty()) {
        // XSetAuthorization takes non-const pointers, so both the name and the cookie are kept in
        // writable memory; the length leaves out the terminating zero.
        static char name[] = "MIT-MAGIC-COOKIE-1";
        std::string data = cookie;
        XSetAuthorization(name, static_cast<int>(sizeof name - 1), data.data(),
                          static_cast<int>(data.size()));
    }
    dpy_ = XOpenDisplay(display_name.c_str());
    // The authorization is process-wide and applies to connections opened later, so it is cleared
    // before the failure check; otherwise another display would be offered this cookie.
    if (!cookie.empty()) XSetAuthorization(nullptr, 0, nullptr, 0);
    if (!dpy_) throw std::runtime_error("cannot open display " + display_name);
    root_ = XDefaultRootWindow(dpy_);
    // StructureNotify too: answers to _NET_WM_PING come to the root with that mask.
    XSelectInput(dpy_, root_, SubstructureNotifyMask | StructureNotifyMask | PropertyChangeMask);
    Sync();
}

X11::~X11() {
    if (dpy_) XCloseDisplay(dpy_);
}

// An atom keeps its value as long as the server runs, so each name costs one round trip. Passing
// False creates an atom that does not exist yet, so the result can be compared even when no client
// has used the name.
Atom X11::InternAtom(const char* name) {
    auto it = atoms_.find(name);
    if (it != atoms_.end()) return it->second;
    const Atom a = XInternAtom(dpy_, name, False);
    atoms_.emplace(name, a);
    return a;
}

// Returns when the display has input, when `also_wake` becomes readable, or when the time is up,
// without saying which. It takes nothing off the queue; the caller has to pump and check its
// condition again.
void X11::WaitForInput(const Deadline& deadline, int also_wake, std::chrono::milliseconds recheck) {
    // Events may already sit in Xlib's own queue, where poll() on the socket cannot see them.
    // XPending also flushes requests still buffered, whose answers may be what the caller waits
    // for.
    if (XPending(dpy_) > 0) return;
    pollfd p[2] = {{XConnectionNumber(dpy_), POLLIN, 0}, {also_wake, POLLIN, 0}};
    int timeout = deadline.RemainingMs();
    // Caps one sleep for conditions that no event announces: with 5000 ms left and a recheck of
    // 50, poll() returns after at most 50 ms. Zero leaves the deadline alone.
    if (recheck.count() > 0) timeout = std::min(timeout, static_cast<int>(recheck.count()));
    poll(p, also_wake >= 0 ? 2 : 1, timeout);
}

void X11::Pump() {
    bool any = false;
    while (XPending(dpy_) > 0) {
        XEvent e;
        XNextEvent(dpy_, &e);
        Record(e);
        any = true;
    }
    // A frame is often mapped before the client or its process id can be found in it, so waiting
    // frames are tried again after each batch of events. An entry goes when its frame no longer
    // exists or Resolve has settled it.
    if (any && !pending_.empty()) {
        std::erase_if(pending_, [&](const Pending& p) {
            return !Exists(p.frame) || Resolve(p.frame, p.at_map, p.index);
        });
    }
}

void X11::Sync() {
    XSync(dpy_, False);
    Pump();
}

void X11::Record(const XEvent& e) {
    Recorded r;
    r.type = e.type;
    switch (e.type) {
        case CreateNotify: {
            const auto& c = e.xcreatewindow;
            r.window = c.window;
            r.event = c.parent;
            r.parent = c.parent;
            // The outer size counts the border on both sides: a 100 pixel wide window with a 1
            // pixel border is 102 wide.
            r.geometry = {c.x, c.y, c.width + 2 * c.border_width, c.height + 2 * c.border_width};
            r.override_redirect = c.override_redirect;
            if (c.parent == root_) tracked_[c.window] = r.geometry;
            break;
        }
        case ConfigureNotify: {
            const auto& c = e.xconfigure;
            r.window = c.window;
            r.event = c.event;
            r.geometry = {c.x, c.y, c.width + 2 * c.border_width, c.height + 2 * c.border_width};
            r.override_redirect = c.override_redirect;
            // The same change can be reported through the window itself as well. Only the report
            // through the root is kept here, because a client inside a frame may have coordinates
            // relative to that frame.
            if (c.event == root_) tracked_[c.window] = r.geometry;
            break;
        }
        case ReparentNotify: {
            const auto& c = e.xreparent;
            r.window = c.window;
            r.event = c.event;
            r.parent = c.parent;
            // This event carries no size, so the log shows 0x0; for a window that became a child
            // of the root the full geometry is asked from the server below.
            r.geometry = {c.x, c.y, 0, 0};
            r.override_redirect = c.override_redirect;
            if (c.parent == root_ && c.event == root_) {
                if (auto g = Geometry(c.window)) tracked_[c.window] = *g;
            }
            break;
        }
        case MapNotify:
            r.window = e.xmap.window;
            r.event = e.xmap.event;
            r.override_redirect = e.xmap.override_redirect;
            break;
        case UnmapNotify:
            r.window = e.xunmap.window;
            r.event = e.xunmap.event;
            break;
        case DestroyNotify:
            r.window = e.xdestroywindow.window;
            r.event = e.xdestroywindow.event;
            // Dropping the entry matters because the server may reuse a window id, and a new
            // window must not inherit the old geometry. The destroyed mark likewise lets NoteMap
            // accept that id as a new toplevel.
            if (r.event == root_) {
                for (auto& [pid, t] : toplevels_)
                    if (t.frame == r.window) t.destroyed = true;
                tracked_.erase(r.window);
            }
            break;
        case PropertyNotify:
            r.window = e.xproperty.window;
            r.event = e.xproperty.window;
            r.atom = e.xproperty.atom;
            break;
        case ClientMessage:
            r.window = e.xclient.window;
            r.event = e.xclient.window;
            r.atom = e.xclient.message_type;
            // Only 32-bit messages are stored as longs; the first three of the five values are
            // kept, which covers the atom, stamp and window that Ping sends.
            if (e.xclient.format == 32)
                for (int i = 0; i < 3; ++i) r.data[i] = e.xclient.data.l[i];
            break;
        case KeyPress:
        case KeyRelease:
            r.window = e.xkey.window;
            r.event = e.xkey.window;
            r.data[0] = e.xkey.keycode;
            r.data[1] = e.xkey.state;
            break;
        default:
            r.window = e.xany.window;
            r.event = e.xany.window;
            break;
    }
    // The entry is appended before NoteMap runs, which takes log_.size() - 1 as the index of this
    // very map event.
    log_.push_back(r);
    if (e.type == MapNotify && e.xmap.event == root_) NoteMap(e.xmap.window);
}

// Searches breadth first through `w` and three levels below it, and the first window with a
// non-empty _NET_WM_PID wins. In a frame holding a container holding the client, the client is
// found on the third level. `client` is written only on success; -1 means no process id was found.
pid_t X11::PidOfSubtree(Window w, Window* client) {
    std::vector<Window> level{w};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<Window> next;
        for (Window c : level) {
            if (auto pid = Cardinals(c, "_NET_WM_PID"); pid && !pid->empty()) {
                *client = c;
                return static_cast<pid_t>((*pid)[0]);
            }
            for (Window k : Children(c)) next.push_back(k);
        }
        level = std::move(next);
    }
    return -1;
}

void X11::NoteMap(Window w) {
    // Not only normal windows: icewm makes its frames override-redirect.
    if (watched_pids_.empty()) return;
    // A toplevel keeps its first map: mapping a known, living frame again adds no second entry and
    // does not move first_map.
    for (const auto& [pid, t] : toplevels_)
        if (t.frame == w && !t.destroyed) return;  // shown again, e.g. after being restored
    Rect at_map;
    // The tracked geometry comes from events up to this map, while the server would answer with
    // the position at this moment, perhaps after a later move. It is asked only for windows with
    // no tracked entry, such as those older than this connection.
    auto it = tracked_.find(w);
    if (it != tracked_.end()) {
        at_map = it->second;
    } else if (auto g = Geometry(w)) {
        at_map = *g;
    }
    if (!Resolve(w, at_map, log_.size() - 1)) pending_.push_back({w, at_map, log_.size() - 1});
}

// True means the frame is settled, not that it was recorded: a window of an unwatched process also
// returns true and is forgotten. False means no process id yet, so the caller keeps the frame for
// another try. `index` and `at_map` still describe the original map, however late this succeeds.
bool X11::Resolve(Window frame, const Rect& at_map, size_t index) {
    Window client = 0;
    const pid_t pid = PidOfSubtree(frame, &client);
    if (pid < 0) return false;
    if (std::find(watched_pids_.begin(), watched_pids_.end(), pid) == watched_pids_.end()) return true;
    Toplevel t;
    t.frame = frame;
    t.client = client;
    // A snapshot of the title as it stands when the frame is resolved, empty if it cannot be read;
    // FindToplevel compares against this, not against the live property.
    t.name = Text(client, "WM_NAME").value_or("");
    t.frame_at_first_map = at_map;
    t.first_map = index;
    toplevels_.emplace_back(pid, t);
    // The keys it gets too: a key binding of the manager's that reached the
    // window instead shows there.
    XSelectInput(dpy_, client,
                 StructureNotifyMask | PropertyChangeMask | FocusChangeMask | KeyPressMask | KeyReleaseMask);
    return true;
}

std::string X11::DescribeLog(size_t from) const {
    // Indexed by the core protocol's event number. Events start at 2, because 0 and 1 mark errors
    // and replies, and the last is MappingNotify at 34; higher numbers print as "other".
    static const char* const names[] = {"",
                                        "",
                                        "KeyPress",
                                        "KeyRelease",
                                        "ButtonPress",
                                        "ButtonRelease",
                                        "MotionNotify",
                                        "EnterNotify",
                                        "LeaveNotify",
                                        "FocusIn",
                                        "FocusOut",
                                        "KeymapNotify",
                                        "Expose",
                                        "GraphicsExpose",
                                        "NoExpose",
                                        "VisibilityNotify",
                                        "CreateNotify",
                                        "DestroyNotify",
                                        "UnmapNotify",
                                        "MapNotify",
                                        "MapRequest",
                                        "ReparentNotify",
                                        "ConfigureNotify",
                                        "ConfigureRequest",
                                        "GravityNotify",
                                        "ResizeRequest",
                                        "CirculateNotify",
                                        "CirculateRequest",
                                        "PropertyNotify",
                                        "SelectionClear",
                                        "SelectionRequest",
                                        "SelectionNotify",
                                        "ColormapNotify",
                                        "ClientMessage",
                                        "MappingNotify"};
    std::string out;
    for (size_t i = from; i < log_.size(); ++i) {
        const auto& r = log_[i];
        char line[300];
        char* atom_name = r.atom ? XGetAtomName(dpy_, r.atom) : nullptr;
        std::snprintf(line, sizeof line, "#%zu %s win=0x%lx ev=0x%lx parent=0x%lx %s%s %s\n", i,
                      r.type >= 0 && r.type < 35 ? names[r.type] : "other", r.window, r.event, r.parent,
                      ToString(r.geometry).c_str(), r.override_redirect ? " override" : "",
                      atom_name ? atom_name : "");
        if (atom_name) XFree(atom_name);
        out += line;
        if (r.type == KeyPress || r.type == KeyRelease) {
            // Takes the newline off again so that the key details end up on the same line as their
            // event.
            out.pop_back();
            std::snprintf(line, sizeof line, " keycode %ld state 0x%lx\n", r.data[0], r.data[1]);
            out += line;
        }
    }
    return out;
}

// Returns copies, including toplevels already marked destroyed; a copy does not change when the
// window is destroyed later.
std::vector<Toplevel> X11::ToplevelsOf(pid_t pid) const {
    std::vector<Toplevel> out;
    for (const auto& [p, t] : toplevels_)
        if (p == pid) out.push_back(t);
    return out;
}

std::optional<Toplevel> X11::FindToplevel(pid_t pid, const std::string& name) const {
    for (const auto& [p, t] : toplevels_)
        if (p == pid && t.name == name) return t;
    return std::nullopt;
}

// The position is relative to the parent, so it is a screen position only for a child of the root.
// The size includes the border, matching what Record stores in tracked_.
std::optional<Rect> X11::Geometry(Window w) {
    Window r;
    int x, y;
    unsigned width, height, border, depth;
    if (!XGetGeometry(dpy_, w, &r, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
    return Rect{x, y, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border)};
}

// Translates the window's inner origin, inside its border, to root coordinates, however many
// frames lie between.
std::optional<Point> X11::RootPosition(Window w) {
    int x = 0, y = 0;
    Window child;
    if (!XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child)) return std::nullopt;
    return Point{x, y};
}

// Unlike Geometry, the size leaves out the border; the position is still relative to the parent.
std::optional<Rect> X11::ClientSize(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a)) return std::nullopt;
    return Rect{a.x, a.y, a.width, a.height};
}

// Lists direct children only, bottom of the stack first. A window that has gone gives the same
// empty list as one without children.
std::vector<Window> X11::Children(Window w) {
    Window r, parent;
    Window* kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(dpy_, w, &r, &parent, &kids, &n)) {
        out.assign(kids, kids + n);
        if (kids) XFree(kids);
    }
    return out;
}

// Climbs until the parent is the root, which yields the manager's frame for a framed client and
// the window itself for an unframed one. Returns 0 if a window on the way vanishes.
Window X11::ToplevelOf(Window w) {
    for (;;) {
        Window r, parent;
        Window* kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, w, &r, &parent, &kids, &n)) return 0;
        if (kids) XFree(kids);
        if (parent == root_ || parent == 0) return w;
        w = parent;
    }
}

// IsViewable requires the ancestors to be mapped too, so a mapped client inside an unmapped frame
// gives false.
bool X11::Viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
}

bool X11::Exists(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy_, w, &a) != 0;
}

namespace {

// Owns the buffer Xlib allocated and frees it on every return path of the readers below. It must
// not be copied, since both copies would free the same data.
struct Property {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned char* data = nullptr;
    ~Property() {
        if (data) XFree(data);
    }
};

// The length is counted in 32-bit units, so up to 4 MiB is read and anything beyond is left out. A
// missing property still returns Success, with type None, which is why the type is checked as
// well.
bool GetProperty(Display* d, Window w, Atom property, Property& out) {
    unsigned long after = 0;
    return XGetWindowProperty(d, w, property, 0, 1 << 20, False, AnyPropertyType, &out.type, &out.format,
                              &out.items, &after, &out.data) == Success &&
           out.type != None;
}

}  // namespace

std::optional<std::string> X11::Text(Window w, const char* property) {
    Property p;
    if (!GetProperty(dpy_, w, InternAtom(property), p) || p.format != 8) return std::nullopt;
    const std::string bytes(reinterpret_cast<const char*>(p.data), p.items);
    if (p.type == InternAtom("UTF8_STRING")) return bytes;
    if (p.type == XA_STRING) {  // ISO Latin-1
        std::string utf8;
        for (const char byte : bytes) {
            const auto c = static_cast<unsigned char>(byte);
            if (c < 0x80) {
                utf8 += static_cast<char>(c);
            } else {
                // Latin-1 codes equal the Unicode code points, so two bytes are enough: 0xE9 (e
                // acute) becomes 0xC3 0xA9.
                utf8 += static_cast<char>(0xC0 | (c >> 6));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return utf8;
    }
    if (p.type != InternAtom("COMPOUND_TEXT")) return std::nullopt;
    // Decoded as every Xlib reader of the property decodes it.
    XTextProperty encoded{p.data, p.type, p.format, p.items};
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(dpy_, &encoded, &list, &count) != Success) return std::nullopt;
    std::string utf8;
    for (int i = 0; i < count; ++i) utf8 += list[i];
    XFreeStringList(list);
    return utf8;
}

std::optional<std::string> X11::TypeOf(Window w, const char* property) {
    Property p;
    if (!GetProperty(dpy_, w, InternAtom(property), p)) return std::nullopt;
    char* name = XGetAtomName(dpy_, p.type);
    if (name == nullptr) return std::nullopt;
    std::string type(name);
    XFree(name);
    return type;
}

// Xlib hands out 32-bit items as an array of C long, 8 bytes each on 64-bit Linux, so they must
// not be read as int32_t. The property's type is not checked, which lets atom and window lists
// come through here too. An existing but empty property gives an empty vector, not nothing.
std::optional<std::vector<long>> X11::Cardinals(Window w, const char* property) {
    Property p;
    if (!GetProperty(dpy_, w, InternAtom(property), p) || p.format != 32) return std::nullopt;
    const long* values = reinterpret_cast<const long*>(p.data);
    return std::vector<long>(values, values + p.items);
}

std::vector<Atom> X11::Atoms(Window w, const char* property) {
    std::vector<Atom> out;
    if (auto v = Cardinals(w, property))
        for (long a : *v) out.push_back(static_cast<Atom>(a));
    return out;
}

std::optional<Window> X11::WindowProperty(Window w, const char* property) {
    auto v = Cardinals(w, property);
    if (!v || v->empty()) return std::nullopt;
    return static_cast<Window>((*v)[0]);
}

// The property lists left, right, top and bottom, in that order; any other number of values counts
// as not set.
std::optional<FrameExtents> X11::FrameExtentsOf(Window client) {
    auto v = Cardinals(client, "_NET_FRAME_EXTENTS");
    if (!v || v->size() != 4) return std::nullopt;
    return FrameExtents{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
}

// The first value is the ICCCM state: 0 withdrawn, 1 normal, 3 iconic. The icon window that may
// follow is ignored.
std::optional<long> X11::WmState(Window client) {
    auto v = Cardinals(client, "WM_STATE");
    if (!v || v->empty()) return std::nullopt;
    return (*v)[0];
}

bool X11::HasNetState(Window client, const char* state_atom) {
    const auto states = Atoms(client, "_NET_WM_STATE");
    return std::find(states.begin(), states.end(), InternAtom(state_atom)) != states.end();
}

// The result need not be a window: 0 means no focus and 1 means PointerRoot, where the focus
// follows the pointer.
Window X11::FocusWindow() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    return focus;
}

Window X11::ActiveWindow() { return WindowProperty(root_, "_NET_ACTIVE_WINDOW").value_or(0); }

// A window counts as inside itself. The climb stops at the root before comparing, so asking with
// the root as `ancestor` gives false.
bool X11::Inside(Window w, Window ancestor) {
    while (w != 0 && w != root_) {
        if (w == ancestor) return true;
        Window r, parent;
        Window* kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, w, &r, &parent, &kids, &n)) return false;
        if (kids) XFree(kids);
        w = parent;
    }
    return false;
}

bool X11::Ping(Window client, const Deadline& deadline) {
    static long serial = 1000;
    // A fresh stamp for each ping keeps a late answer to an earlier one from being taken for this
    // one.
    const long stamp = ++serial;
    const Atom ping_atom = InternAtom("_NET_WM_PING");
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = client;
    e.xclient.message_type = InternAtom("WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(ping_atom);
    e.xclient.data.l[1] = stamp;
    e.xclient.data.l[2] = static_cast<long>(client);
    // The mark is taken before sending, so the search covers whatever is logged from here on and
    // skips older messages.
    const size_t from = Mark();
    XSendEvent(dpy_, client, False, NoEventMask, &e);
    XFlush(dpy_);
    // The answer goes to the root window, where we listen.
    return WaitUntil(
        [&] {
            for (size_t i = from; i < log_.size(); ++i)
                if (log_[i].type == ClientMessage && log_[i].window == root_ &&
                    log_[i].data[0] == static_cast<long>(ping_atom) && log_[i].data[1] == stamp)
                    return true;
            return false;
        },
        deadline);
}

// Tests by trying: the server refuses the grab while another client holds the pointer. A grab that
// succeeds is given back at once, and XSync makes sure the server has processed the release before
// this returns. Any refusal counts as held.
bool X11::PointerHeld() {
    const int result =
        XGrabPointer(dpy_, root_, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (result == GrabSuccess) XUngrabPointer(dpy_, CurrentTime);
    XSync(dpy_, False);
    return result != GrabSuccess;
}

// Works like PointerHeld, but a successful try is not invisible: the server sends focus events for
// the grab and its release, which can appear in the log of a watched window that has the focus.
bool X11::KeyboardHeld() {
    const int result = XGrabKeyboard(dpy_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess) XUngrabKeyboard(dpy_, CurrentTime);
    XSync(dpy_, False);
    return result != GrabSuccess;
}

bool X11::KeyGrabbedOnRoot(const char* keysym, unsigned modifiers) {
    const KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(keysym));
    // The current keyboard layout has no key for this symbol, so there is nothing to grab.
    if (code == 0) return false;
    // Brings in errors from earlier requests first, so that a rise in the count after the next
    // XSync comes from the grab alone.
    XSync(dpy_, False);
    const int errors = g_errors;
    XGrabKey(dpy_, code, modifiers, root_, False, GrabModeAsync, GrabModeAsync);
    XSync(dpy_, False);
    const bool taken = g_errors != errors;  // BadAccess: another client has it
    if (!taken) XUngrabKey(dpy_, code, modifiers, root_);
    XSync(dpy_, False);
    return taken;
}

// Asks the client to close as a window manager's close button does. It only sends the message and
// does not wait; whether and when the window goes is up to the client.
void X11::SendDeleteWindow(Window client) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = client;
    e.xclient.message_type = InternAtom("WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(InternAtom("WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, client, False, NoEventMask, &e);
    XFlush(dpy_);
}

// Replaces the whole property, so resources set earlier are lost. Xlib reads it when a client
// opens its display, so a program has to start after this call to get the values that way.
void X11::SetResources(const std::string& resources) {
    XChangeProperty(dpy_, root_, InternAtom("RESOURCE_MANAGER"), XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    Sync();
}

void X11::SetRootColour(unsigned long rgb) {
    XSetWindowBackground(dpy_, root_, rgb);
    // Setting the background does not repaint what is already on screen; clearing the window does.
    XClearWindow(dpy_, root_);
    Sync();
}

// Returns the pixels row by row, so (x, y) within the area is at y * width + x: with a width of
// 10, the point (3, 2) is entry 23. The result is empty when the server refuses, for example when
// the area reaches outside the screen. The mask keeps the low 24 bits and drops any padding or
// alpha above them.
std::vector<unsigned long> X11::Pixels(const Rect& area, Window from) {
    std::vector<unsigned long> out;
    XImage* image =
        XGetImage(dpy_, from != 0 ? from : root_, area.x, area.y, static_cast<unsigned>(area.width),
                  static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    if (!image) return out;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) out.push_back(XGetPixel(image, x, y) & 0xffffffUL);
    XDestroyImage(image);
    return out;
}

}  // namespace e2e
