// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// A throw-away X11 desktop for one test: its own Xvfb (display number chosen
// by the server), a real window manager, a watching connection, and the
// program under test copied alone into a fresh folder.
#pragma once

#include <sys/types.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Process.h"
#include "support/DeepFolder.h"
#include "support/TempDir.h"
#include "X11.h"

namespace e2e {

using namespace std::chrono_literals;

enum class Wm {
    kNoWm,
    kOpenbox,
    kXfwm4,
    kIcewm,
    kFluxbox,
    kMutter,           // GNOME's, on X11
    kKwin,             // KDE Plasma's, on X11
    kMarco,            // MATE's
    kMuffin,           // Cinnamon's
    kXfwm4Composited,  // xfwm4 with its compositor on, as Xfce starts it
    kEnlightenment,    // compositing always; its 'standard' profile
    kI3,               // every window floating
    kI3Tiled,          // i3 as it comes: the layout places and sizes every window
    kMutterWayland,    // GNOME on Wayland: a headless mutter, the program in its XWayland
    kKwinWayland,      // KDE Plasma on Wayland: a virtual kwin_wayland, the program in its XWayland
};
std::string ToString(Wm wm);
inline void PrintTo(Wm wm, std::ostream* os) { *os << ToString(wm); }
// The compositor is the display server, and the program runs through XWayland.
bool IsWayland(Wm wm);

// The root of every test desktop is this one plain colour, which nothing the
// program draws has: no wallpaper shows through a window not yet painted.
inline constexpr unsigned long kRootColour = 0x3a5f7d;

// A taskbar of its own, started after the manager: a panel along the bottom
// edge, 30 pixels high, holding its task list only, entries from the left.
enum class Panel { kNoPanel, kTint2, kLxpanel, kXfce4Panel };
std::string ToString(Panel panel);
inline void PrintTo(Panel panel, std::ostream* os) { *os << ToString(panel); }

// The RandR name of monitor `index` (from the left) of a desktop with
// randr_monitors: the dummy driver's outputs, DUMMY0, DUMMY1, ...
std::string MonitorName(int index);

struct DesktopOptions {
    Wm wm = Wm::kOpenbox;
    int width = 1280;  // of each screen
    int height = 1024;
    int dpi = 96;     // Xvfb's -dpi
    int screens = 1;  // more than one: monitors side by side (Xinerama; Xorg with its dummy driver, as root)
    // Monitors side by side as RandR outputs of one screen instead (named
    // by MonitorName), as a laptop's panel beside a monitor is: Qt can scale
    // each (QT_SCREEN_SCALE_FACTORS), where Xinerama screens are one screen
    // to it.
    bool randr_monitors = false;
    bool require_auth = false;   // clients without the server's cookie are refused
    std::optional<int> xft_dpi;  // Xft.dpi in RESOURCE_MANAGER, as a desktop's settings daemon sets it
    Panel panel = Panel::kNoPanel;
};

// The shared test support's folder, removed with everything in it at the
// end whatever its modes.
using testsupport::TempDir;

// A private D-Bus session bus in `dir`, running until the object goes.
// `env` is the daemon's environment, which services it starts inherit.
class SessionBus {
public:
    SessionBus(const std::filesystem::path& dir, std::vector<std::string> env);
    [[nodiscard]] const std::string& Address() const { return address_; }
    void Stop() { daemon_.Stop(); }

private:
    Child daemon_;
    std::string address_;
};

class Desktop {
public:
    explicit Desktop(DesktopOptions options = {});
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    [[nodiscard]] const DesktopOptions& Options() const { return options_; }
    [[nodiscard]] const std::string& DisplayName() const { return display_; }
    [[nodiscard]] X11& X() { return *x_; }
    [[nodiscard]] bool HasX() const { return x_ != nullptr; }
    [[nodiscard]] std::filesystem::path Scratch() const { return dir_.Path(); }
    // The environment a program of this desktop gets: DISPLAY, HOME, PATH,
    // the session bus when there is one.
    [[nodiscard]] std::vector<std::string> Environment() const;

    // Runs xdotool, wmctrl, ... against this display; throws on failure.
    std::string Tool(const std::vector<std::string>& argv);
    // What a person does with the mouse and keyboard, through XTEST.
    void Click(Point at, int button = 1);
    void Key(const std::string& keys);

    // The outer frame's top-left corner as the window system reports it:
    // the client's position minus _NET_FRAME_EXTENTS where the manager sets
    // them, else the corner of the child of the root that holds the client
    // (i3 frames its windows but sets no extents).
    std::optional<Point> FrameCorner(Window client);
    // The same corner read from the window tree: the position of the child
    // of the root that holds the client.
    std::optional<Point> FrameWindowCorner(Window client);
    // Waits until the frame stands at `where` (by both readings).
    bool WaitFrameAt(Window client, Point where, std::chrono::milliseconds timeout = 10s);
    // Waits until `client` has the keyboard focus (inside its subtree).
    bool WaitFocus(Window client, std::chrono::milliseconds timeout = 10s);

    // Kills the X server, for the tests of a display that went away.
    void StopServer();
    // Holds the window manager still (SIGSTOP): requests redirected to it
    // wait, unanswered.
    void FreezeWindowManager() { wm_.Kill(SIGSTOP); }
    // Lets a frozen window manager go on.
    void ThawWindowManager() { wm_.Kill(SIGCONT); }
    // Kills the window manager, as at the end of a session: the server maps
    // again the windows it had framed and not yet let go (its save-set).
    void KillWindowManager() {
        wm_.Kill(SIGKILL);
        wm_.Stop();
    }

private:
    void StartServer();
    // One try: the server on `display`, or on the lowest free one.
    void StartServerOn(std::optional<int> display);
    // Turns on options_.screens outputs side by side, each of the options' size.
    void SetMonitors();
    void StartWaylandCompositor();
    void StartSessionBus();
    void StartWindowManager();
    void WaitWindowManagerReady();
    void StartPanel();

    DesktopOptions options_;
    TempDir dir_;
    std::string display_;
    std::string auth_file_;
    std::string cookie_;
    Child server_;
    std::optional<SessionBus> bus_;
    Child wm_;
    Child panel_;
    std::unique_ptr<X11> x_;
};

// The program under test, copied alone into a folder of its own.
class App {
public:
    App(Desktop& desktop, const std::filesystem::path& executable, const std::string& file_name = "stayput");
    ~App();

    [[nodiscard]] const std::filesystem::path& Folder() const { return folder_; }
    [[nodiscard]] std::filesystem::path Exe() const { return folder_ / file_name_; }
    [[nodiscard]] std::filesystem::path Ini() const { return folder_ / "Ini.ini"; }
    // Moves the copy down into a folder whose absolute path is `length`
    // bytes long (see testsupport::DeepFolder). A copy whose own path is
    // then longer than the system takes (PATH_MAX) starts through a shell
    // that goes down one folder at a time and runs it as ./<name>.
    void GoDeep(std::size_t length);
    void WriteIni(const std::string& bytes);
    // The file's bytes; nothing when it does not exist.
    [[nodiscard]] std::optional<std::string> IniBytes() const;

    // Run the program as user and group 65534 (nobody) when the tests run
    // as root; as the current user otherwise.
    void RunAsNobody();
    [[nodiscard]] uid_t RunnerUid() const;
    [[nodiscard]] gid_t RunnerGid() const;

    // The program reads no command line; the stand-in takes its position so.
    void SetArguments(std::vector<std::string> args) { args_ = std::move(args); }
    void Start(const std::vector<std::string>& extra_env = {});
    // Same, with a given environment instead of the desktop's.
    void StartWithEnvironment(const std::vector<std::string>& env);
    [[nodiscard]] pid_t Pid() const { return process_.Pid(); }
    // Waits for the first mapping of a top-level window of this process
    // with this WM_NAME; fails the test when none comes.
    std::optional<Toplevel> WaitWindow(const std::string& name = "Form1",
                                       std::chrono::milliseconds timeout = 30s);
    std::optional<ExitStatus> WaitExit(std::chrono::milliseconds timeout = 30s);
    [[nodiscard]] std::string StderrText() const;
    [[nodiscard]] std::string StdoutText() const;
    void Kill();

private:
    Desktop& desktop_;
    TempDir dir_;
    std::unique_ptr<testsupport::DeepFolder> deep_;  // where the copy runs, after GoDeep
    std::filesystem::path folder_;
    std::string file_name_;
    bool as_nobody_ = false;
    std::vector<std::string> args_;
    Child process_;
};

}  // namespace e2e
