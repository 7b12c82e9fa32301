// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "Desktop.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <utility>

#include "support/Files.h"
#include "support/Users.h"

namespace fs = std::filesystem;

namespace e2e {

std::string ToString(Wm wm) {
    switch (wm) {
        case Wm::kNoWm:
            return "none";
        case Wm::kOpenbox:
            return "openbox";
        case Wm::kXfwm4:
            return "xfwm4";
        case Wm::kIcewm:
            return "icewm";
        case Wm::kFluxbox:
            return "fluxbox";
        case Wm::kMutter:
            return "mutter";
        case Wm::kKwin:
            return "kwin";
        case Wm::kMarco:
            return "marco";
        case Wm::kMuffin:
            return "muffin";
        case Wm::kXfwm4Composited:
            return "xfwm4 --compositor=on";
        case Wm::kEnlightenment:
            return "enlightenment";
        case Wm::kI3:
            return "i3";
        case Wm::kI3Tiled:
            return "i3 (tiling)";
        case Wm::kMutterWayland:
            return "mutter --wayland";
        case Wm::kKwinWayland:
            return "kwin_wayland";
    }
    return "?";
}

std::string ToString(Panel panel) {
    switch (panel) {
        case Panel::kNoPanel:
            return "none";
        case Panel::kTint2:
            return "tint2";
        case Panel::kLxpanel:
            return "lxpanel";
        case Panel::kXfce4Panel:
            return "xfce4-panel";
    }
    return "?";
}

bool IsWayland(Wm wm) { return wm == Wm::kMutterWayland || wm == Wm::kKwinWayland; }

namespace {

// Reads one line from a pipe that a starting server or bus writes to.
std::string ReadLine(int fd, const Deadline& deadline, const std::string& what) {
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, deadline.RemainingMs()) <= 0)
            throw std::runtime_error(what + " did not report in time");
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0) throw std::runtime_error(what + " ended before it was ready");
        if (c == '\n') return line;
        line += c;
    }
}

// The desktops' own managers read their settings over a session bus (dconf,
// xfconf, KConfig's notifications); each test gets a bus of its own.
bool NeedsSessionBus(Wm wm) {
    switch (wm) {
        case Wm::kNoWm:
        case Wm::kOpenbox:
        case Wm::kIcewm:
        case Wm::kFluxbox:
        case Wm::kI3:
        case Wm::kI3Tiled:
            return false;
        default:
            return true;
    }
}

// The cookie of the first MIT-MAGIC-COOKIE-1 entry of an Xauthority file.
std::string CookieFromXauthority(const std::string& path) {
    const std::string bytes = testsupport::ReadFile(path).value_or("");
    size_t at = 2;  // past the family
    auto field = [&]() -> std::optional<std::string> {
        if (at + 2 > bytes.size()) return std::nullopt;
        const size_t n =
            (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
        if (at + 2 + n > bytes.size()) return std::nullopt;
        std::string out = bytes.substr(at + 2, n);
        at += 2 + n;
        return out;
    };
    while (at < bytes.size()) {
        const auto address = field(), number = field(), name = field(), data = field();
        if (!data) break;
        if (*name == "MIT-MAGIC-COOKIE-1") return *data;
        at += 2;
    }
    throw std::runtime_error("no cookie in " + path);
}

std::string RandomCookie() {
    std::random_device rd;
    std::string cookie(16, '\0');
    for (auto& c : cookie) c = static_cast<char>(rd() & 0xff);
    return cookie;
}

// One Xauthority entry that the server takes whatever display it gets.
std::string XauthorityEntry(const std::string& cookie) {
    auto field = [](const std::string& s) {
        std::string out;
        out += static_cast<char>((s.size() >> 8) & 0xff);
        out += static_cast<char>(s.size() & 0xff);
        return out + s;
    };
    std::string entry("\xff\xff", 2);  // FamilyWild
    entry += field("") + field("") + field("MIT-MAGIC-COOKIE-1") + field(cookie);
    return entry;
}

}  // namespace

Desktop::Desktop(DesktopOptions options) : options_(std::move(options)) {
    BecomeSubreaper();
    fs::create_directories(dir_ / "home");
    if (IsWayland(options_.wm)) {
        StartSessionBus();
        StartWaylandCompositor();
        x_ = std::make_unique<X11>(display_, cookie_);
        if (options_.xft_dpi) x_->SetResources("Xft.dpi:\t" + std::to_string(*options_.xft_dpi) + "\n");
        WaitWindowManagerReady();
        return;
    }
    StartServer();
    if (options_.randr_monitors) SetMonitors();
    x_ = std::make_unique<X11>(display_, cookie_);
    x_->SetRootColour(kRootColour);
    if (options_.xft_dpi) x_->SetResources("Xft.dpi:\t" + std::to_string(*options_.xft_dpi) + "\n");
    if (NeedsSessionBus(options_.wm) || options_.panel == Panel::kXfce4Panel) StartSessionBus();
    if (options_.wm != Wm::kNoWm) StartWindowManager();
    if (options_.panel != Panel::kNoPanel) StartPanel();
}

Desktop::~Desktop() {
    x_.reset();
    panel_.Stop();
    wm_.Stop();
    if (bus_) bus_->Stop();
    server_.Stop();
    ReapLeftovers();
}

namespace {

// Xvfb stacks Xinerama screens all at 0,0; side by side needs the real
// server with its dummy video driver, one device per monitor.
// With `randr`, one device whose one screen holds them all, on outputs
// that SetMonitors turns on (Xinerama would turn RandR off).
std::string XorgConfig(int screens, int width, int height, bool randr) {
    std::string c =
        "Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\n"
        "  Option \"AutoEnableDevices\" \"false\"\n  Option \"DontVTSwitch\" \"true\"\n"
        "  Option \"Xinerama\" \"" +
        std::string(randr ? "false" : "true") +
        "\"\nEndSection\n"
        "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0-1000.0\n  VertRefresh "
        "5.0-200.0\nEndSection\n";
    if (randr) {
        width *= screens;
        screens = 1;
    }
    std::string layout = "Section \"ServerLayout\"\n  Identifier \"layout\"\n";
    for (int s = 0; s < screens; ++s) {
        const std::string n = std::to_string(s);
        c += "Section \"Device\"\n  Identifier \"card" + n +
             "\"\n  Driver \"dummy\"\n  VideoRam 256000\nEndSection\n";
        c += "Section \"Screen\"\n  Identifier \"screen" + n + "\"\n  Device \"card" + n +
             "\"\n  Monitor \"monitor\"\n  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n"
             "    Virtual " +
             std::to_string(width) + " " + std::to_string(height) + "\n  EndSubSection\nEndSection\n";
        layout += "  Screen " + n + " \"screen" + n + "\"" +
                  (s == 0 ? std::string() : " RightOf \"screen" + std::to_string(s - 1) + "\"") + "\n";
    }
    return c + layout + "EndSection\n";
}

// The display numbers the servers may take: STAYPUT_E2E_DISPLAYS="100-199"
// keeps them to that range, beside X servers of other users or tests that
// expect the low numbers. Without it the server takes the lowest free one.
std::optional<std::pair<int, int>> DisplayRange() {
    const char* value = std::getenv("STAYPUT_E2E_DISPLAYS");
    if (value == nullptr || *value == '\0') return std::nullopt;
    int first = -1;
    int last = -1;
    char end = 0;
    if (std::sscanf(value, "%d-%d%c", &first, &last, &end) != 2 || first < 0 || last < first) {
        throw std::runtime_error(std::string("STAYPUT_E2E_DISPLAYS must be first-last, as 100-199: ") +
                                 value);
    }
    return std::pair{first, last};
}

}  // namespace

void Desktop::StartServer() {
    const std::optional<std::pair<int, int>> range = DisplayRange();
    if (!range) {
        StartServerOn(std::nullopt);
        return;
    }
    // Another server may hold a number of the range, or take it first: the
    // server then exits at once, and the next number is tried.
    std::string failures;
    for (int n = range->first; n <= range->second; ++n) {
        try {
            StartServerOn(n);
            return;
        } catch (const std::runtime_error& e) {
            failures = e.what();
        }
    }
    throw std::runtime_error("no free display in STAYPUT_E2E_DISPLAYS=" + std::to_string(range->first) + "-" +
                             std::to_string(range->second) + "; the last said: " + failures);
}

void Desktop::StartServerOn(std::optional<int> display) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ChildOptions o = QuietOptions();
    if (options_.screens > 1) {
        if (geteuid() != 0) throw std::runtime_error("monitors side by side need Xorg, which needs root");
        const std::string config = dir_ / "xorg.conf";
        testsupport::WriteFile(
            config, XorgConfig(options_.screens, options_.width, options_.height, options_.randr_monitors));
        o.argv = {"Xorg",     "-config",         config,        "-configdir", dir_ / "xorg.conf.d",
                  "-logfile", dir_ / "xorg.log", "-novtswitch", "-sharevts"};
    } else {
        o.argv = {"Xvfb", "-screen", "0",
                  std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24"};
    }
    // With a number given the server still writes it to the descriptor,
    // once it holds the display.
    if (display) o.argv.insert(o.argv.begin() + 1, ":" + std::to_string(*display));
    o.argv.insert(o.argv.end(), {"-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-noreset", "-dpi",
                                 std::to_string(options_.dpi)});
    if (options_.require_auth) {
        auth_file_ = dir_ / "server.auth";
        cookie_ = RandomCookie();
        testsupport::WriteFile(auth_file_, XauthorityEntry(cookie_));
        o.argv.insert(o.argv.end(), {"-auth", auth_file_});
    } else {
        // Any local client may connect, so that the program can run as
        // another user; TCP stays closed.
        o.argv.push_back("-ac");
    }
    o.env = {"PATH=/usr/local/bin:/usr/bin:/bin"};
    o.cwd = dir_.Path();
    o.err = Stream::File(dir_ / "server.log");
    o.pass_fd = fds[1];
    server_ = Child::Spawn(o);
    close(fds[1]);
    std::string number;
    try {
        number = ReadLine(fds[0], Deadline(20s), o.argv[0]);
    } catch (const std::exception& e) {
        close(fds[0]);
        throw std::runtime_error(std::string(e.what()) + ": " +
                                 testsupport::ReadFile(dir_ / "server.log").value_or(""));
    }
    close(fds[0]);
    display_ = ":" + number;
}

SessionBus::SessionBus(const fs::path& dir, std::vector<std::string> env) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ChildOptions o = QuietOptions();
    o.argv = {"dbus-daemon",
              "--session",
              "--nofork",
              "--nopidfile",
              "--address=unix:tmpdir=" + dir.string(),
              "--print-address=" + std::to_string(fds[1])};
    o.env = std::move(env);
    o.err = Stream::File(dir / "bus.log");
    o.pass_fd = fds[1];
    daemon_ = Child::Spawn(o);
    close(fds[1]);
    address_ = ReadLine(fds[0], Deadline(20s), "dbus-daemon");
    close(fds[0]);
}

void Desktop::StartSessionBus() {
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + (dir_ / "home")};
    if (!display_.empty()) env.push_back("DISPLAY=" + display_);
    bus_.emplace(dir_.Path(), std::move(env));
}

std::vector<std::string> Desktop::Environment() const {
    std::vector<std::string> env = {
        "DISPLAY=" + display_,
        "HOME=" + (dir_ / "home"),
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "LANG=C.UTF-8",
    };
    // Without a bus of its own, none: libdbus would otherwise start one through
    // dbus-launch --autolaunch, which takes seconds.
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + (bus_ ? bus_->Address() : std::string("disabled:")));
    // The server's cookie file serves its clients too (any display number).
    if (!auth_file_.empty()) env.push_back("XAUTHORITY=" + auth_file_);
    // No accessibility bus is running here; spare the clients from looking for one.
    env.push_back("NO_AT_BRIDGE=1");
    return env;
}

// A headless compositor starts its own XWayland on a free display and then
// runs a command of ours with DISPLAY and XAUTHORITY set: that command tells
// us both through a pipe. mutter ends its session when that command ends,
// so the command then waits for the desktop to be stopped.
void Desktop::StartWaylandCompositor() {
    const std::string runtime = dir_ / "compositor-runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string fifo = dir_ / "display.fifo";
    if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + fifo);
    const std::string report =
        "printf '%s %s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > " + fifo + "; exec sleep infinity";
    const std::string size = std::to_string(options_.width) + "x" + std::to_string(options_.height);
    ChildOptions o = QuietOptions();
    if (options_.wm == Wm::kMutterWayland) {
        o.argv = {"mutter",       "--wayland",
                  "--headless",   "--virtual-monitor",
                  size,           "--wayland-display",
                  "stayput-test", "--",
                  "sh",           "-c",
                  report};
    } else {
        // kwin_wayland carries file capabilities that a container may refuse
        // to grant (EPERM at exec); a copy has none. It must keep its name:
        // its own Qt platform plugin loads only into a "kwin_wayland".
        fs::create_directories(dir_ / "kwin");
        const fs::path copy = dir_ / "kwin/kwin_wayland";
        fs::copy_file("/usr/bin/kwin_wayland", copy);
        o.argv = {copy.string(),
                  "--virtual",
                  "--xwayland",
                  "--width",
                  std::to_string(options_.width),
                  "--height",
                  std::to_string(options_.height),
                  "--socket",
                  "stayput-test",
                  "sh -c \"" + report + "\""};
    }
    o.env = {"PATH=/usr/local/bin:/usr/bin:/bin",
             "HOME=" + (dir_ / "home"),
             "XDG_RUNTIME_DIR=" + runtime,
             "DBUS_SESSION_BUS_ADDRESS=" + bus_->Address(),
             "LANG=C.UTF-8",
             "NO_AT_BRIDGE=1"};
    o.cwd = dir_.Path();
    o.out = Stream::File(dir_ / "wm.log");
    o.err = Stream::File(dir_ / "wm.log.err");
    wm_ = Child::Spawn(o);
    std::string line;
    const Deadline deadline(60s);
    while (line.empty() || line.back() != '\n') {
        pollfd p[2] = {{fd, POLLIN, 0}, {wm_.Pidfd(), POLLIN, 0}};
        if (poll(p, 2, deadline.RemainingMs()) <= 0 || (p[1].revents & POLLIN) != 0) {
            close(fd);
            throw std::runtime_error(ToString(options_.wm) + " started no XWayland: " +
                                     testsupport::ReadFile(dir_ / "wm.log.err").value_or(""));
        }
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) line.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    line.pop_back();
    const auto space = line.find(' ');
    display_ = line.substr(0, space);
    if (space != std::string::npos && space + 1 < line.size()) {
        auth_file_ = line.substr(space + 1);
        cookie_ = CookieFromXauthority(auth_file_);
    }
}

void Desktop::StartWindowManager() {
    ChildOptions o = QuietOptions();
    const fs::path home = dir_ / "home";
    switch (options_.wm) {
        case Wm::kOpenbox:
            o.argv = {"openbox", "--sm-disable"};
            break;
        case Wm::kXfwm4:
            o.argv = {"xfwm4", "--sm-client-disable"};
            break;
        case Wm::kXfwm4Composited:
            o.argv = {"xfwm4", "--sm-client-disable", "--compositor=on"};
            break;
        case Wm::kIcewm:
            o.argv = {"icewm"};
            break;
        case Wm::kFluxbox:
            // Its styles set a wallpaper (fbsetbg); the overlay keeps the root plain.
            fs::create_directories(home / ".fluxbox");
            testsupport::WriteFile(home / ".fluxbox/overlay", "background: none\n");
            o.argv = {"fluxbox"};
            break;
        case Wm::kMutter:
            o.argv = {"mutter", "--x11", "--replace", "--sm-disable"};
            break;
        case Wm::kKwin:
            o.argv = {"kwin_x11", "--replace"};
            break;
        case Wm::kMarco:
            o.argv = {"marco", "--replace", "--sm-disable"};
            break;
        case Wm::kMuffin:
            o.argv = {"muffin", "--replace", "--sm-disable"};
            break;
        case Wm::kEnlightenment:
            // Without a profile of its own it opens its first-run wizard.
            fs::create_directories(home / ".e/e/config");
            fs::copy("/usr/share/enlightenment/data/config/standard", home / ".e/e/config/standard",
                     fs::copy_options::recursive);
            o.argv = {"enlightenment_start"};
            break;
        case Wm::kI3:
        case Wm::kI3Tiled:
            testsupport::WriteFile(dir_ / "i3.config",
                                   options_.wm == Wm::kI3
                                       ? "# i3 config file (v4)\nfor_window [class=\".*\"] floating enable\n"
                                       : "# i3 config file (v4)\n");
            o.argv = {"i3", "-c", dir_ / "i3.config"};
            break;
        case Wm::kMutterWayland:
        case Wm::kKwinWayland:
        case Wm::kNoWm:
            return;
    }
    o.env = Environment();
    if (options_.wm == Wm::kEnlightenment) o.env.push_back("E_CONF_PROFILE=standard");
    o.env.push_back("XDG_CONFIG_HOME=" + (dir_ / "home/.config"));
    o.out = Stream::File(dir_ / "wm.log");
    o.err = Stream::File(dir_ / "wm.log.err");
    wm_ = Child::Spawn(o);
    WaitWindowManagerReady();
}

// The manager is ready when it advertises itself (_NET_SUPPORTING_WM_CHECK,
// pointing at a window that points at itself), has published the work area
// (so its panels have taken their room), and has taken charge of a window of
// ours: a probe that it gives WM_STATE.
void Desktop::WaitWindowManagerReady() {
    const Deadline deadline(60s);
    X11& x = *x_;
    // i3 leaves the work area unset on purpose; KWin sets it only once a
    // panel or a second screen changes it; Enlightenment never does.
    const bool publishes_workarea = options_.wm != Wm::kI3 && options_.wm != Wm::kI3Tiled &&
                                    options_.wm != Wm::kKwin && options_.wm != Wm::kKwinWayland &&
                                    options_.wm != Wm::kEnlightenment;
    auto died = [&] {
        if (wm_.HasExited())
            throw std::runtime_error(ToString(options_.wm) + " ended at start-up: " +
                                     testsupport::ReadFile(dir_ / "wm.log.err").value_or(""));
    };
    const bool advertised = x.WaitUntil(
        [&] {
            died();
            auto check = x.WindowProperty(x.Root(), "_NET_SUPPORTING_WM_CHECK");
            return check && x.WindowProperty(*check, "_NET_SUPPORTING_WM_CHECK") == check &&
                   (!publishes_workarea || x.Cardinals(x.Root(), "_NET_WORKAREA"));
        },
        deadline, wm_.Pidfd(), publishes_workarea ? std::chrono::milliseconds(0) : 100ms);
    if (!advertised) throw std::runtime_error(ToString(options_.wm) + " did not start in time");
    // At the first key typed through XTEST after a client connected, the
    // server tells that client the key map changed (the XTEST keyboard's
    // own). A manager answers by grabbing its key bindings again, and a key
    // that arrives meanwhile reaches the focused window instead: Alt+F4
    // typed into the program, which nothing then closes. So the manager
    // gets that notice now, from a key that nothing binds, and the window
    // framed below proves it handled the notice (it reads its events in
    // order) before a test types.
    if (!IsWayland(options_.wm)) Key("shift");

    XSetWindowAttributes a{};
    a.event_mask = PropertyChangeMask | StructureNotifyMask;
    const Window probe = XCreateWindow(x.XDisplay(), x.Root(), 0, 0, 64, 48, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWEventMask, &a);
    XStoreName(x.XDisplay(), probe, "e2e-probe");
    Window frame = 0;
    const bool managed = x.WaitUntil(
        [&] {
            died();
            if (x.WmState(probe) == 1 && x.Viewable(probe)) {
                frame = x.ToplevelOf(probe);
                return true;
            }
            // openbox reads a map request that comes while it starts into
            // its queue and then waits on its socket without looking there:
            // it handles it only when something else arrives. Asking again
            // is that something.
            XMapWindow(x.XDisplay(), probe);
            return false;
        },
        deadline, wm_.Pidfd(), 100ms);
    XDestroyWindow(x.XDisplay(), probe);
    if (!managed)
        throw std::runtime_error(ToString(options_.wm) + " did not manage a window in time:\n" +
                                 x.DescribeLog() + testsupport::ReadFile(dir_ / "wm.log").value_or("") +
                                 testsupport::ReadFile(dir_ / "wm.log.err").value_or(""));
    if (frame != probe) x.WaitUntil([&] { return !x.Exists(frame); }, deadline);
    x.Sync();
}

namespace {

// Each panel's own settings: a task list only (no clock, menu or tray, so its
// pixels change with its entries alone), entries at most 200 pixels wide.
// tint2: a click on an entry minimises or restores, a middle click closes.
constexpr const char* kTint2Config = R"(panel_items = T
panel_size = 100% 30
panel_position = bottom left horizontal
panel_dock = 0
strut_policy = follow_size
taskbar_mode = single_desktop
task_text = 1
task_icon = 0
task_centered = 0
task_maximum_size = 200 30
task_font = sans 10
task_font_color = #ffffff 100
task_iconified_font_color = #888888 100
mouse_left = toggle_iconify
mouse_middle = close
)";

constexpr const char* kLxpanelConfig = R"(Global {
    edge=bottom
    align=left
    widthtype=percent
    width=100
    height=30
    setdocktype=1
    setpartialstrut=1
}
Plugin {
    type=taskbar
    expand=1
    Config {
        MaxTaskWidth=200
        GroupedTasks=0
    }
}
)";

// xfconf's file: panel at the bottom, centred, the whole width.
constexpr const char* kXfce4PanelConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="tasklist">
      <property name="grouping" type="uint" value="0"/>
    </property>
  </property>
</channel>
)";

}  // namespace

// The panel is ready when it shows its dock window and the manager has taken
// the panel's room out of the work area (so a maximised window ends above it).
void Desktop::StartPanel() {
    const fs::path config = dir_ / "home/.config";
    ChildOptions o = QuietOptions();
    switch (options_.panel) {
        case Panel::kTint2:
            testsupport::WriteFile(dir_ / "tint2rc", kTint2Config);
            o.argv = {"tint2", "-c", dir_ / "tint2rc"};
            break;
        case Panel::kLxpanel:
            fs::create_directories(config / "lxpanel/e2e/panels");
            testsupport::WriteFile(config / "lxpanel/e2e/panels/panel", kLxpanelConfig);
            o.argv = {"lxpanel", "--profile", "e2e"};
            break;
        case Panel::kXfce4Panel:
            fs::create_directories(config / "xfce4/xfconf/xfce-perchannel-xml");
            testsupport::WriteFile(config / "xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
                                   kXfce4PanelConfig);
            o.argv = {"xfce4-panel"};
            break;
        case Panel::kNoPanel:
            return;
    }
    o.env = Environment();
    o.env.push_back("XDG_CONFIG_HOME=" + config.string());
    o.out = Stream::File(dir_ / "panel.log");
    o.err = Stream::File(dir_ / "panel.log.err");
    panel_ = Child::Spawn(o);
    X11& x = *x_;
    const Atom dock_type = x.InternAtom("_NET_WM_WINDOW_TYPE_DOCK");
    auto is_dock = [&](Window w) {
        const auto types = x.Atoms(w, "_NET_WM_WINDOW_TYPE");
        return x.Viewable(w) && std::find(types.begin(), types.end(), dock_type) != types.end();
    };
    const bool ready = x.WaitUntil(
        [&] {
            if (panel_.HasExited())
                throw std::runtime_error(ToString(options_.panel) + " ended at start-up: " +
                                         testsupport::ReadFile(dir_ / "panel.log.err").value_or(""));
            bool dock = false;
            for (Window top : x.Children(x.Root())) {
                for (Window w : x.Children(top)) dock = dock || is_dock(w);
                dock = dock || is_dock(top);
            }
            const auto area = x.Cardinals(x.Root(), "_NET_WORKAREA");
            return dock && area && area->size() >= 4 && (*area)[1] + (*area)[3] < options_.height;
        },
        Deadline(30s), panel_.Pidfd(), 100ms);
    if (!ready) throw std::runtime_error(ToString(options_.panel) + " did not show in time");
    x.Sync();
}

std::string MonitorName(int index) { return "DUMMY" + std::to_string(index); }

void Desktop::SetMonitors() {
    const int w = options_.width;
    const int h = options_.height;
    // A mode of the monitors' size, at a refresh rate of 10 Hz, well inside
    // what the dummy driver's clock allows.
    const std::string mode = "stayput" + std::to_string(w) + "x" + std::to_string(h);
    const auto n = [](int v) { return std::to_string(v); };
    const double clock_mhz = (w + 140) * (h + 20) * 10 / 1e6;
    char clock[32];
    std::snprintf(clock, sizeof clock, "%.2f", clock_mhz);
    Tool({"xrandr", "--newmode", mode, clock, n(w), n(w + 40), n(w + 80), n(w + 140), n(h), n(h + 3),
          n(h + 8), n(h + 20), "-hsync", "+vsync"});
    std::vector<std::string> layout = {"xrandr", "--fb", n(w * options_.screens) + "x" + n(h)};
    for (int s = 0; s < options_.screens; ++s) {
        Tool({"xrandr", "--addmode", MonitorName(s), mode});
        layout.insert(layout.end(), {"--output", MonitorName(s), "--mode", mode, "--pos", n(w * s) + "x0"});
    }
    Tool(layout);
}

std::string Desktop::Tool(const std::vector<std::string>& argv) {
    return RunTool(argv, Environment(), dir_.Path());
}

void Desktop::Click(Point at, int button) {
    Tool({"xdotool", "mousemove", std::to_string(at.x), std::to_string(at.y), "click",
          std::to_string(button)});
}

void Desktop::Key(const std::string& keys) { Tool({"xdotool", "key", keys}); }

std::optional<Point> Desktop::FrameCorner(Window client) {
    const auto e = x_->FrameExtentsOf(client);
    if (!e) return FrameWindowCorner(client);
    auto p = x_->RootPosition(client);
    if (!p) return std::nullopt;
    p->x -= static_cast<int>(e->left);
    p->y -= static_cast<int>(e->top);
    return p;
}

std::optional<Point> Desktop::FrameWindowCorner(Window client) {
    const Window top = x_->ToplevelOf(client);
    if (!top) return std::nullopt;
    auto g = x_->Geometry(top);
    if (!g) return std::nullopt;
    return g->Corner();
}

bool Desktop::WaitFrameAt(Window client, Point where, std::chrono::milliseconds timeout) {
    return x_->WaitUntil([&] { return FrameCorner(client) == where; }, Deadline(timeout));
}

bool Desktop::WaitFocus(Window client, std::chrono::milliseconds timeout) {
    return x_->WaitUntil([&] { return x_->Inside(x_->FocusWindow(), client); }, Deadline(timeout));
}

void Desktop::StopServer() {
    x_.reset();
    wm_.Stop();
    if (bus_) bus_->Stop();
    server_.Stop();
}

App::App(Desktop& desktop, const fs::path& executable, const std::string& file_name)
    : desktop_(desktop), folder_(dir_ / "bin"), file_name_(file_name) {
    fs::create_directories(folder_);
    fs::create_directories(dir_ / "home");
    // What a desktop session gives each user; Qt warns without it.
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
    fs::copy_file(executable, Exe());
    fs::permissions(Exe(), fs::perms(0755));
}

App::~App() { process_.Stop(); }

void App::GoDeep(std::size_t length) {
    deep_ = std::make_unique<testsupport::DeepFolder>(folder_.string(), length);
    const auto program = testsupport::ReadFile((folder_ / file_name_).string());
    if (!program) throw std::runtime_error("cannot read " + (folder_ / file_name_).string());
    deep_->WriteFile(file_name_, *program, 0755);
    fs::remove(folder_ / file_name_);
    folder_ = deep_->Path();
}

void App::WriteIni(const std::string& bytes) {
    if (deep_) {
        deep_->WriteFile("Ini.ini", bytes);
        return;
    }
    testsupport::WriteFile(Ini().string(), bytes);
}

std::optional<std::string> App::IniBytes() const {
    if (deep_) return deep_->ReadFile("Ini.ini");
    if (!fs::exists(fs::symlink_status(Ini()))) return std::nullopt;
    return testsupport::ReadFile(Ini().string()).value_or("");
}

void App::RunAsNobody() {
    as_nobody_ = geteuid() == 0;
    if (as_nobody_) {
        if (chown((dir_ / "home").c_str(), testsupport::kNobodyUid, testsupport::kNobodyGid) != 0 ||
            chown((dir_ / "runtime").c_str(), testsupport::kNobodyUid, testsupport::kNobodyGid) != 0)
            throw std::runtime_error("cannot hand the home folder to nobody");
    }
}

uid_t App::RunnerUid() const { return as_nobody_ ? testsupport::kNobodyUid : geteuid(); }
gid_t App::RunnerGid() const { return as_nobody_ ? testsupport::kNobodyGid : getegid(); }

void App::Start(const std::vector<std::string>& extra_env) {
    std::vector<std::string> env = desktop_.Environment();
    for (auto& e : env)
        if (e.rfind("HOME=", 0) == 0) e = "HOME=" + (dir_ / "home");
    env.push_back("XDG_RUNTIME_DIR=" + (dir_ / "runtime"));
    for (const auto& extra : extra_env) {
        const auto key = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
        env.push_back(extra);
    }
    StartWithEnvironment(env);
}

void App::StartWithEnvironment(const std::vector<std::string>& env) {
    ChildOptions o = QuietOptions();
    o.argv = {Exe().string()};
    if (deep_ && Exe().string().size() >= PATH_MAX) {
        // Past the limit no path reaches it, but relative steps do; exec keeps the pid.
        std::string steps;
        for (const auto& step : deep_->Steps()) steps += "cd -P '" + step + "' && ";
        o.argv = {"/bin/sh", "-c", steps + "exec './" + file_name_ + "' \"$@\"", "sh"};
        o.cwd = dir_ / "bin";  // where the steps start
    }
    o.argv.insert(o.argv.end(), args_.begin(), args_.end());
    o.env = env;
    // Not the program's own folder: it must find Ini.ini beside itself, not here.
    if (o.cwd.empty()) o.cwd = dir_ / "home";
    o.out = Stream::File(dir_ / "stdout.log");
    o.err = Stream::File(dir_ / "stderr.log");
    if (as_nobody_) {
        o.user = testsupport::kNobody;
    }
    process_ = Child::Spawn(o);
    if (desktop_.HasX()) desktop_.X().WatchPid(process_.Pid());
}

std::optional<Toplevel> App::WaitWindow(const std::string& name, std::chrono::milliseconds timeout) {
    std::optional<Toplevel> found;
    desktop_.X().WaitUntil(
        [&] {
            found = desktop_.X().FindToplevel(process_.Pid(), name);
            return found.has_value() || process_.HasExited();
        },
        Deadline(timeout), process_.Pidfd());
    return found;
}

std::optional<ExitStatus> App::WaitExit(std::chrono::milliseconds timeout) {
    auto status = process_.Wait(Deadline(timeout));
    if (status && desktop_.HasX()) desktop_.X().Sync();
    return status;
}

std::string App::StderrText() const { return testsupport::ReadFile(dir_ / "stderr.log").value_or(""); }
std::string App::StdoutText() const { return testsupport::ReadFile(dir_ / "stdout.log").value_or(""); }

void App::Kill() { process_.Stop(); }

}  // namespace e2e
