// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Connects the end of the user's session (platform/session: the session
// manager's log-out, the termination signals, the loss of the display) to
// TApplication's normal end. Application owns the one link.
#pragma once

#include <QtCore/qnamespace.h>

#include <memory>
#include <string>

namespace session {
class SessionEnd;
enum class WindowState;
}  // namespace session

namespace forms {

class FormWidget;
class TApplication;
class TForm;

// Takes SESSION_MANAGER out of the environment, so that the toolkit's own
// session client never registers, and holds the termination signals until
// the loop runs. RunProgram calls it once, before the toolkit starts.
void PrepareSessionBeforeToolkit();

// Listens for the end of the session from Application's creation until it
// is freed, after its shutdown; the toolkit must be running.
class SessionLink {
public:
    explicit SessionLink(TApplication& app);
    ~SessionLink();
    SessionLink(const SessionLink&) = delete;
    SessionLink& operator=(const SessionLink&) = delete;

    // Whether an error box may be shown now. During the session manager's
    // log-out this waits (running the loop) for its leave to interact; after
    // its Die, or without its leave, false: the text goes elsewhere.
    [[nodiscard]] bool MayShowErrorBox();
    // The box that MayShowErrorBox allowed has been closed.
    void ErrorBoxClosed();

    // Readies `form`, not shown yet, to show first as a restored session
    // asks: maximised or minimised, on the workspace and in the layer it
    // had; for every other start, nothing.
    static void PlaceAtStart(TForm& form);

    // The id the session manager knows the program by; empty while no link
    // is registered with one.
    [[nodiscard]] static std::string ClientId();

private:
    class WorkspaceWatcher;
    // MainForm's widget, or null before it exists.
    [[nodiscard]] static FormWidget* MainFormWidget(const TApplication& app);
    // Qt's state for the window state of a restored session.
    [[nodiscard]] static Qt::WindowState StartState(session::WindowState state) noexcept;

    std::unique_ptr<WorkspaceWatcher> watcher_;
    std::unique_ptr<session::SessionEnd> end_;
};

}  // namespace forms
