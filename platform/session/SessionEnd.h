// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The end of the user's session as this program sees it: the X session
// manager's log-out (XSMP over ICE), the termination signals, and what each of
// them asks of the application; and the window state that a restored session
// carries. Knows nothing of windows: its owner says how the window stands,
// and decides.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace session {

// Whether the program is a client of a session manager at the moment.
enum class Registration { kRegistered, kNotRegistered };

// Whether the program may put an error in front of the user now.
enum class ErrorDialog { kShow, kDoNotShow };

// How the main window stands: what a save of the session notes, and what a
// program that the session manager restarts shows its window in first.
enum class WindowState { kNormal, kMaximised, kMinimised };

// Whether the window is kept above or below the others (EWMH's
// _NET_WM_STATE_ABOVE, _NET_WM_STATE_BELOW), or in the normal layer.
enum class Layer { kNormal, kAbove, kBelow };

// The workspace of a window pinned to every one (EWMH's _NET_WM_DESKTOP).
inline constexpr std::uint32_t kAllWorkspaces = 0xFFFFFFFF;

// What a save of the session notes of the main window, and what a program
// that the session manager restarts sets on it before its first map.
struct WindowPlacement {
    WindowState state = WindowState::kNormal;
    // The window's workspace, from 0, or kAllWorkspaces; none where the
    // window manager gave it none.
    std::optional<std::uint32_t> workspace;
    Layer layer = Layer::kNormal;

    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The owner's answers to the session ending.
struct Handlers {
    // The session manager's log-out has begun (a SaveYourself that announces
    // the shutdown): run the program's normal end now, with its save. Called
    // from the event loop just after the request; the manager hears that
    // the save is done when it returns. An error of the end asks
    // RequestErrorDialog before it is shown.
    std::function<void()> end_for_log_out;
    // The session is ending now: run the program's normal end at once and end
    // the process. Called from inside the session manager's Die, or for
    // SIGTERM / SIGHUP. Expected not to return.
    std::function<void()> end_now;
    // End the program through the message loop, as a close of the main window
    // does. Called for the manager's ShutdownCancelled, for SIGINT, and when
    // the manager goes away after the end of its log-out has run.
    std::function<void()> close_request;
    // How the main window stands now. Asked when the manager saves the
    // session, before anything of the end runs, so that the restart command
    // carries it; unset, the window counts as normal, on no workspace.
    std::function<WindowPlacement()> window_placement;
};

// Takes SESSION_MANAGER out of the environment (and, with it, what a
// restored session's command line asks for: the client id, "-session ID",
// and the window's state, workspace and layer, RestartCommand.h), ignores
// SIGPIPE and routes
// SIGTERM, SIGHUP and SIGINT into a pipe that SessionEnd later reads. Call
// once, before the toolkit (the QApplication) is built: the toolkit's own
// session client registers only when it finds SESSION_MANAGER then, and a
// signal that comes during the start-up must wait for the loop instead of
// killing the process unsaved. Later calls do nothing.
void PrepareBeforeToolkit();

// How a restored session asks the main window to start: the state,
// workspace and layer on the command line that also has "-session ID", as
// the restart command that a save announced has them; a normal window on no
// workspace in particular for a start without them or without a session
// manager, and each malformed word counts as absent. Valid after
// PrepareBeforeToolkit.
[[nodiscard]] const WindowPlacement& StartWindowPlacement() noexcept;

// Listens for the end of the session while the Qt event loop runs. Needs the
// QCoreApplication; at most one exists per process, so only one session
// client is ever registered.
class SessionEnd {
public:
    // Starts reading the signal pipe and, when PrepareBeforeToolkit took an
    // address, registers with that session manager (blocking until it answers
    // or refuses, for 3 seconds at most). A manager that cannot be reached is
    // left alone quietly; one that takes the connection and then says
    // nothing for those seconds is left too, with a line on standard error.
    explicit SessionEnd(Handlers handlers);
    // Says goodbye to the session manager, if still connected, and stops
    // watching. Signals that come later stay in the pipe, unread. Never throws.
    ~SessionEnd();

    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    // Whether a session manager connection is open right now.
    [[nodiscard]] Registration Registered() const noexcept;

    // The client id that the manager gave; empty when not registered.
    [[nodiscard]] std::string ClientId() const;

    // Whether an error may be shown to the user now. During a log-out's save
    // this asks the manager for a turn to interact (an error dialog) and runs
    // the event loop until it answers: kShow once it lets the program
    // interact; kDoNotShow when it allows no interaction, ends the session
    // (Die) or goes away meanwhile; kShow when it cancels the log-out
    // meanwhile, as the session then goes on. After the manager's Die,
    // kDoNotShow; at any other time kShow.
    [[nodiscard]] ErrorDialog RequestErrorDialog();
    // The error shown after kShow has been closed: the manager may go on.
    void ErrorDialogClosed();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace session
