// The end of the user's session as this program sees it: the X session
// manager's log-out (XSMP over ICE), the termination signals, and what each of
// them asks of the application. Knows nothing of windows; its owner decides.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace session {

// Whether the program is a client of a session manager at the moment.
enum class Registration { kRegistered, kNotRegistered };

// The owner's two answers to the session ending.
struct Handlers {
    // The session is ending now: run the program's normal end at once and end
    // the process. Called from inside the session manager's Die, or for
    // SIGTERM / SIGHUP. Expected not to return.
    std::function<void()> end_now;
    // End the program through the message loop, as a close of the main window
    // does. Called for the manager's ShutdownCancelled, or for SIGINT.
    std::function<void()> close_request;
};

// Takes SESSION_MANAGER out of the environment, ignores SIGPIPE and routes
// SIGTERM, SIGHUP and SIGINT into a pipe that SessionEnd later reads. Call once,
// before the toolkit (the QApplication) is built: the toolkit's own session client registers
// only when it finds SESSION_MANAGER then, and a signal that comes during the
// start-up must wait for the loop instead of killing the process unsaved.
// Later calls do nothing.
void PrepareBeforeToolkit();

// Listens for the end of the session while the Qt event loop runs. Needs the
// QCoreApplication; at most one exists per process, so only one session
// client is ever registered.
class SessionEnd {
public:
    // Starts reading the signal pipe and, when PrepareBeforeToolkit took an
    // address, registers with that session manager (blocking until it answers
    // or refuses). A manager that cannot be reached is left alone quietly.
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

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace session
