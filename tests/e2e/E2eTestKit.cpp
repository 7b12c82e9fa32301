// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "E2eTestKit.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "support/Files.h"

namespace e2e {

namespace {

std::string Hex(Window w) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lx", w);
    return buf;
}

std::string YesNo(bool b) { return b ? "yes" : "no"; }

// The first line of /proc/PID/`entry`, or "?" when it cannot be read.
std::string ProcEntry(pid_t pid, const char* entry) {
    const auto text = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/" + entry);
    if (!text) return "?";
    return text->substr(0, text->find('\n'));
}

Point ClientOrigin(Desktop& desktop, Window client) {
    auto p = desktop.X().RootPosition(client);
    if (!p) throw std::runtime_error("the window is gone");
    return *p;
}

// The top-level windows stacked above the client's own that overlap `area`
// (root coordinates), described for a failure message. Without a compositor
// the server keeps no pixels of a covered window: reading the client there
// reads whatever lies on top.
std::vector<std::string> Covers(X11& x, Window client, const Rect& area) {
    const Window own = x.ToplevelOf(client);
    const auto stack = x.Children(x.Root());  // bottom to top
    auto above = std::find(stack.begin(), stack.end(), own);
    std::vector<std::string> out;
    if (above == stack.end()) return out;
    for (++above; above != stack.end(); ++above) {
        XWindowAttributes a;
        // InputOnly windows (managers' edge and guard windows) have no pixels.
        if (!XGetWindowAttributes(x.XDisplay(), *above, &a) || a.map_state != IsViewable ||
            a.c_class == InputOnly)
            continue;
        const auto g = x.Geometry(*above);
        if (!g) continue;
        if (g->x >= area.x + area.width || area.x >= g->x + g->width || g->y >= area.y + area.height ||
            area.y >= g->y + g->height)
            continue;
        out.push_back(Hex(*above) + " " + ToString(*g) + " \"" + x.Text(*above, "WM_NAME").value_or("") +
                      "\"");
    }
    return out;
}

}  // namespace

std::string IniFileText(int x, int y, int boolean) {
    return "[Position]\nX=" + std::to_string(x) + "\nY=" + std::to_string(y) +
           "\n[Checked]\nBoolean=" + std::to_string(boolean) + "\n";
}

std::string IniFileText(Point place, int boolean) { return IniFileText(place.x, place.y, boolean); }

Point BoxPoint(Desktop& desktop, Window client) {
    const Point o = ClientOrigin(desktop, client);
    // The square sits at the box's left edge, centred on its height.
    return {o.x + kCheckBox.x + 7, o.y + kCheckBox.y + kCheckBox.height / 2};
}

Point CaptionPoint(Desktop& desktop, Window client) {
    const Point o = ClientOrigin(desktop, client);
    // Well inside the text "CheckBox1", right of the square.
    return {o.x + kCheckBox.x + 50, o.y + kCheckBox.y + kCheckBox.height / 2};
}

std::string ToString(CloseBy how) {
    switch (how) {
        case CloseBy::kDeleteWindow:
            return "WM_DELETE_WINDOW";
        case CloseBy::kCloseBox:
            return "close box";
        case CloseBy::kAltF4:
            return "Alt+F4";
        case CloseBy::kWindowMenu:
            return "window menu";
        case CloseBy::kWmctrl:
            return "wmctrl -c";
    }
    return "?";
}

Point CloseBoxPoint(Desktop& desktop, Window client) {
    // Offsets of the close button's middle from the frame's top-right
    // corner, read from each manager's frame windows with its default theme.
    Point from_right_top;
    switch (desktop.Options().wm) {
        case Wm::kOpenbox:
            from_right_top = {11, 10};
            break;  // Clearlooks, "NLIMC"
        case Wm::kXfwm4:
            from_right_top = {16, 14};
            break;
        case Wm::kIcewm:
            from_right_top = {19, 14};
            break;
        default:
            throw std::runtime_error("no known close button under " + ToString(desktop.Options().wm));
    }
    const Window frame = desktop.X().ToplevelOf(client);
    const auto g = desktop.X().Geometry(frame);
    if (!g) throw std::runtime_error("the frame is gone");
    return {g->x + g->width - from_right_top.x, g->y + from_right_top.y};
}

void CloseWindow(Desktop& desktop, const Toplevel& window, CloseBy how) {
    X11& x = desktop.X();
    switch (how) {
        case CloseBy::kDeleteWindow:
            x.SendDeleteWindow(window.client);
            return;
        case CloseBy::kCloseBox:
            desktop.Click(CloseBoxPoint(desktop, window.client));
            return;
        case CloseBy::kAltF4:
            if (!desktop.WaitFocus(window.client)) throw std::runtime_error("the window never got the focus");
            desktop.Key("alt+F4");
            return;
        case CloseBy::kWindowMenu: {
            if (!desktop.WaitFocus(window.client)) throw std::runtime_error("the window never got the focus");
            const size_t from = x.Mark();
            desktop.Key("alt+space");
            // The menu: a new top-level window of the manager's, ready for
            // its keys once it has grabbed the keyboard (it may map before).
            const bool shown = x.WaitUntil(
                [&] {
                    for (size_t i = from; i < x.Log().size(); ++i)
                        if (x.Log()[i].type == MapNotify && x.Log()[i].event == x.Root() &&
                            x.Log()[i].window != window.frame)
                            return x.KeyboardHeld();
                    return false;
                },
                Deadline(10s), -1, 20ms);
            if (!shown) throw std::runtime_error("no window menu took the keyboard");
            desktop.Key("c");  // the one item that begins with C: Close
            return;
        }
        case CloseBy::kWmctrl:
            desktop.Tool({"wmctrl", "-i", "-c", Hex(window.client)});
            return;
    }
}

std::string DescribeUnclosed(Desktop& desktop, App& app, const Toplevel& window, CloseBy how, size_t from) {
    X11& x = desktop.X();
    x.Sync();
    std::string out;
    const bool exists = x.Exists(window.client);
    out += "\n  window " + Hex(window.client) + " still there: " + YesNo(exists);
    if (const auto state = exists ? x.WmState(window.client) : std::nullopt)
        out += ", viewable: " + YesNo(x.Viewable(window.client)) + ", WM_STATE " + std::to_string(*state);
    const Window focus = x.FocusWindow();
    out += "\n  X focus: " + Hex(focus) + (x.Inside(focus, window.client) ? " (in the window)" : "") +
           ", _NET_ACTIVE_WINDOW: " + Hex(x.ActiveWindow());
    out += "\n  grabbed now: keyboard " + YesNo(x.KeyboardHeld()) + ", pointer " + YesNo(x.PointerHeld());
    if (how == CloseBy::kAltF4) out += ", Alt+F4 on the root " + YesNo(x.KeyGrabbedOnRoot("F4", Mod1Mask));
    // A program whose loop still runs answers: it never saw the close, or
    // ignored it.
    if (exists) out += "\n  the program answers a ping: " + YesNo(x.Ping(window.client, Deadline(5s)));
    out +=
        "\n  process: " + ProcEntry(app.Pid(), "stat") + "\n  waiting in: " + ProcEntry(app.Pid(), "wchan");
    out += "\n  since the close (keys the window got included):\n" + x.DescribeLog(from);
    out += "  stderr: " + app.StderrText();
    return out;
}

void PressKeys(Desktop& desktop, Window client, const std::string& keys) {
    if (!desktop.WaitFocus(client)) throw std::runtime_error("the window never got the focus");
    if (!desktop.X().Ping(client, Deadline(10s))) throw std::runtime_error("the program does not answer");
    desktop.Key(keys);
}

void ClickAndHandle(Desktop& desktop, Window client, Point at) {
    desktop.Click(at);
    // A manager that intercepts a press (to focus or raise the window, as
    // openbox does) holds the pointer until it has replayed the click to
    // the window; only then does a ping come after it.
    X11& x = desktop.X();
    if (!x.WaitUntil([&] { return !x.PointerHeld(); }, Deadline(10s), -1, 20ms))
        throw std::runtime_error("the pointer stayed grabbed after a click");
    if (!x.Ping(client, Deadline(10s))) throw std::runtime_error("the program does not answer");
}

Point Maximise(Desktop& desktop, Window client) {
    X11& x = desktop.X();
    desktop.Tool({"wmctrl", "-i", "-r", Hex(client), "-b", "add,maximized_vert,maximized_horz"});
    // The manager resizes the client, moves the frame and changes the frame
    // extents in separate steps; it is done when the state is set and the
    // frame, read either way, covers the work area.
    const bool done = x.WaitUntil(
        [&] {
            if (!x.HasNetState(client, "_NET_WM_STATE_MAXIMIZED_VERT") ||
                !x.HasNetState(client, "_NET_WM_STATE_MAXIMIZED_HORZ"))
                return false;
            // Without a work area (KWin with no panel) the screen is the area.
            const auto screen = x.Geometry(x.Root());
            const auto area = x.Cardinals(x.Root(), "_NET_WORKAREA")
                                  .value_or(std::vector<long>{0, 0, screen ? screen->width : 0,
                                                              screen ? screen->height : 0});
            const auto frame = x.Geometry(x.ToplevelOf(client));
            if (area.size() < 4 || !frame) return false;
            const long ax = area[0], ay = area[1], aw = area[2], ah = area[3];
            return desktop.FrameCorner(client) == frame->Corner() && frame->x <= ax && frame->y <= ay &&
                   frame->x + frame->width >= ax + aw && frame->y + frame->height >= ay + ah;
        },
        Deadline(10s));
    if (!done) throw std::runtime_error("the window did not become maximised");
    return *desktop.FrameCorner(client);
}

void Minimise(Desktop& desktop, Window client) {
    X11& x = desktop.X();
    desktop.Tool({"xdotool", "windowminimize", Hex(client)});
    if (!x.WaitUntil([&] { return x.WmState(client) == IconicState; }, Deadline(10s)))
        throw std::runtime_error("the window did not become minimised");
}

Point MoveFrame(Desktop& desktop, Window client, Point to, MoveBy how) {
    X11& x = desktop.X();
    const Window frame = x.ToplevelOf(client);
    const size_t from = x.Mark();
    const auto start = desktop.FrameCorner(client);
    switch (how) {
        case MoveBy::kWmctrl:
            desktop.Tool({"wmctrl", "-i", "-r", Hex(client), "-e",
                          "0," + std::to_string(to.x) + "," + std::to_string(to.y) + ",-1,-1"});
            break;
        case MoveBy::kXdotool:
            desktop.Tool({"xdotool", "windowmove", Hex(client), std::to_string(to.x), std::to_string(to.y)});
            break;
        case MoveBy::kDrag: {
            const auto corner = desktop.FrameCorner(client);
            if (!corner) throw std::runtime_error("the window is gone");
            // A point on the title bar, clear of the buttons at either end.
            const Point grab{corner->x + 200, corner->y + 8};
            const Point drop{grab.x + to.x - corner->x, grab.y + to.y - corner->y};
            desktop.Tool(
                {"xdotool", "mousemove", std::to_string(grab.x), std::to_string(grab.y), "mousedown", "1"});
            // The hand moves in steps, each one its own burst of events, as a
            // manager that starts a move only past a drag threshold expects.
            for (int step = 1; step <= 4; ++step) {
                desktop.Tool({"xdotool", "mousemove", std::to_string(grab.x + (drop.x - grab.x) * step / 4),
                              std::to_string(grab.y + (drop.y - grab.y) * step / 4)});
            }
            // Let go once the frame has followed the hand (fluxbox moves it a
            // little behind the pointer).
            const bool followed = desktop.WaitFrameAt(client, to, 5s);
            desktop.Tool({"xdotool", "mouseup", "1"});
            if (!followed) throw std::runtime_error("the frame did not follow the drag to " + ToString(to));
            break;
        }
    }
    // Done when the frame stands where asked (a manager that puts it
    // elsewhere has answered once its frame has moved at all), and the
    // client has been told where it now is: the ConfigureNotify the manager
    // sends it (ICCCM), or the real one when there is no manager.
    const bool done = x.WaitUntil(
        [&] {
            const auto now = desktop.FrameCorner(client);
            if (now != to && (FrameMoves(x, frame, from, x.Mark()).empty() || now == start)) return false;
            const auto origin = x.RootPosition(client);
            for (size_t i = from; i < x.Log().size(); ++i) {
                const auto& r = x.Log()[i];
                if (r.type == ConfigureNotify && r.window == client && r.event == client &&
                    r.geometry.Corner() == origin)
                    return true;
            }
            return false;
        },
        Deadline(10s));
    if (!done) throw std::runtime_error("the manager did not move the frame towards " + ToString(to));
    x.Sync();
    return *desktop.FrameCorner(client);
}

std::vector<Point> FrameMoves(const X11& x, Window frame, size_t from, size_t to) {
    std::vector<Point> out;
    const auto& log = x.Log();
    for (size_t i = from; i < to && i < log.size(); ++i)
        if (log[i].type == ConfigureNotify && log[i].window == frame && log[i].event == x.Root())
            out.push_back(log[i].geometry.Corner());
    return out;
}

bool LooksPainted(const Picture& p) {
    if (p.width < 2 || p.height < 2) return false;
    const unsigned long corner = p.At(0, 0);
    if (corner == kRootColour || p.At(p.width - 1, 0) != corner || p.At(0, p.height - 1) != corner ||
        p.At(p.width - 1, p.height - 1) != corner)
        return false;
    return std::set<unsigned long>(p.pixels.begin(), p.pixels.end()).size() > 2;
}

Painted FormPainted(double scale) {
    return [scale](const Picture& p) {
        if (p.pixels.empty()) return false;
        const unsigned long background = p.At(0, 0);
        if (background == kRootColour) return false;
        // One pixel either way: the scaled box need not start on a whole pixel.
        const int left = static_cast<int>(std::floor(kCheckBox.x * scale)) - 1;
        const int top = static_cast<int>(std::floor(kCheckBox.y * scale)) - 1;
        const int right = static_cast<int>(std::ceil((kCheckBox.x + kCheckBox.width) * scale)) + 1;
        const int bottom = static_cast<int>(std::ceil((kCheckBox.y + kCheckBox.height) * scale)) + 1;
        size_t inside = 0;
        for (int py = 0; py < p.height; ++py) {
            for (int px = 0; px < p.width; ++px) {
                if (p.At(px, py) == background) continue;
                const int cx = p.left + px, cy = p.top + py;  // client coordinates
                if (cx < left || cx >= right || cy < top || cy >= bottom) return false;
                ++inside;
            }
        }
        return inside > static_cast<size_t>(100 * scale * scale);
    };
}

std::optional<Picture> PictureOf(Desktop& desktop, Window client, const Painted& painted,
                                 std::chrono::milliseconds timeout) {
    X11& x = desktop.X();
    Picture p;
    Rect area;  // root coordinates of the last picture
    const bool drawn = x.WaitUntil(
        [&] {
            const auto origin = x.RootPosition(client);
            const auto size = x.ClientSize(client);
            const auto screen = x.Geometry(x.Root());
            if (!origin || !size || !screen) return false;
            const int x0 = std::max(origin->x, 0), y0 = std::max(origin->y, 0);
            const int x1 = std::min(origin->x + size->width, screen->width);
            const int y1 = std::min(origin->y + size->height, screen->height);
            if (x1 <= x0 || y1 <= y0) return false;
            p.left = x0 - origin->x;
            p.top = y0 - origin->y;
            p.width = x1 - x0;
            p.height = y1 - y0;
            area = {x0, y0, x1 - x0, y1 - y0};
            p.pixels = x.Pixels({p.left, p.top, p.width, p.height}, client);
            return p.pixels.size() == static_cast<size_t>(p.width) * static_cast<size_t>(p.height) &&
                   painted(p);
        },
        Deadline(timeout), -1, 50ms);
    if (drawn) return p;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "picture";
    std::replace(name.begin(), name.end(), '/', '-');
    // Under a compositor the client's own pixels are read even when covered;
    // without one, a window named here may be what the picture shows.
    std::string over;
    for (const auto& c : Covers(x, client, area)) over += "\n  stacked over it: " + c;
    ADD_FAILURE() << "never drawn as expected; the last picture: "
                  << (p.pixels.empty() ? std::string("none") : KeepPicture(p, name + "-never-drawn")) << over;
    return std::nullopt;
}

::testing::AssertionResult SamePicture(const Picture& a, const Picture& b, int skip_bottom_rows) {
    if (a.width != b.width || a.height != b.height)
        return ::testing::AssertionFailure()
               << "sizes differ: " << a.width << "x" << a.height << " and " << b.width << "x" << b.height;
    size_t differing = 0;
    const size_t compared =
        static_cast<size_t>(a.width) * static_cast<size_t>(std::max(0, a.height - skip_bottom_rows));
    for (size_t i = 0; i < compared && i < a.pixels.size(); ++i)
        if (a.pixels[i] != b.pixels[i]) ++differing;
    if (differing != 0) return ::testing::AssertionFailure() << differing << " pixels differ";
    return ::testing::AssertionSuccess();
}

std::string KeepPicture(const Picture& p, const std::string& name) {
    const std::string dir = E2E_ARTIFACTS;
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name + ".ppm";
    std::string bytes = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    for (unsigned long px : p.pixels) {
        bytes += static_cast<char>((px >> 16) & 0xff);
        bytes += static_cast<char>((px >> 8) & 0xff);
        bytes += static_cast<char>(px & 0xff);
    }
    testsupport::WriteFile(path, bytes);
    return path;
}

}  // namespace e2e
