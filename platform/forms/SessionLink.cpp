// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "SessionLink.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <optional>

#include "DisplayLoss.h"
#include "Forms.h"
#include "FormsPrivate.h"
#include "SessionEnd.h"
#include "WindowSystem.h"

namespace forms {
namespace {

// The one link, while Application lives.
SessionLink* current_link = nullptr;

// How MainForm stands for a save of the session. Minimised counts before
// maximised: a maximised window that is minimised comes back minimised.
session::WindowState MainFormState(const FormWidget& widget) {
    const Qt::WindowStates states = widget.windowState();
    if (states.testFlag(Qt::WindowMinimized)) return session::WindowState::kMinimised;
    if (states.testFlag(Qt::WindowMaximized)) return session::WindowState::kMaximised;
    return session::WindowState::kNormal;
}

}  // namespace

FormWidget* SessionLink::MainFormWidget(const TApplication& app) {
    TForm* form = app.MainForm();
    return form != nullptr ? &form->Native().widget : nullptr;
}

// Follows the main window's workspace and layer as the window manager
// writes them: each change is asked about at once and read at the next
// save, whose answer has come by then; nothing waits for the server.
class SessionLink::WorkspaceWatcher final : public QAbstractNativeEventFilter {
public:
    explicit WorkspaceWatcher(const TApplication& app) : app_(app) { qApp->installNativeEventFilter(this); }
    ~WorkspaceWatcher() override { qApp->removeNativeEventFilter(this); }
    WorkspaceWatcher(const WorkspaceWatcher&) = delete;
    WorkspaceWatcher& operator=(const WorkspaceWatcher&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const FormWidget* widget = MainFormWidget(app_);
        if (type != "xcb_generic_event_t" || widget == nullptr) return false;
        const auto window = static_cast<xcb_window_t>(widget->internalWinId());
        if (window != XCB_WINDOW_NONE &&
            x11::WorkspaceOrLayerChanged(*static_cast<const xcb_generic_event_t*>(message), window)) {
            pending_.reset();  // before the next question: its answer is not wanted
            pending_.emplace(window);
        }
        return false;
    }

    // How the main window stands now; a normal window on no workspace while
    // it is hidden or gone.
    session::WindowPlacement Placement() {
        const FormWidget* widget = MainFormWidget(app_);
        if (widget == nullptr || !app_.MainForm()->Visible()) return {};
        if (pending_) {
            known_ = pending_->Result();
            pending_.reset();
        }
        session::WindowPlacement placement = known_;
        placement.state = MainFormState(*widget);
        return placement;
    }

private:
    const TApplication& app_;
    std::optional<x11::WorkspaceQuery> pending_;
    x11::WorkspaceAndLayer known_;
};

void PrepareSessionBeforeToolkit() { session::PrepareBeforeToolkit(); }

SessionLink::SessionLink(TApplication& app)
    : watcher_(std::make_unique<WorkspaceWatcher>(app)),
      end_(std::make_unique<session::SessionEnd>(session::Handlers{
          // The log-out begins: the normal end, while the manager waits.
          [&app] { app.EndForLogOut(); },
          // The end of the log-on: the normal end at once, never back here.
          [&app] { app.EndSessionNow(); },
          // A cancelled log-out or Ctrl+C: the loop ends as for a close, also
          // when the end has already run during the log-out.
          [&app] { app.Terminate(); },
          // A save of the session: how the window stands, before the end
          // hides it.
          [this] { return watcher_->Placement(); }})) {
    session::ArmDisplayLossExit(x11::Connection(), [&app] { app.EndWithoutDisplay(); });
    current_link = this;
}

SessionLink::~SessionLink() {
    current_link = nullptr;
    session::DisarmDisplayLossExit();
}

bool SessionLink::MayShowErrorBox() { return end_->RequestErrorDialog() == session::ErrorDialog::kShow; }

void SessionLink::ErrorBoxClosed() { end_->ErrorDialogClosed(); }

std::string SessionLink::ClientId() {
    return current_link != nullptr ? current_link->end_->ClientId() : std::string();
}

void SessionLink::PlaceAtStart(TForm& form) {
    const session::WindowPlacement& start = session::StartWindowPlacement();
    x11::SetStartWorkspaceAndLayer(static_cast<xcb_window_t>(form.Native().widget.winId()), start);
    form.Native().first_state = StartState(start.state);
}

Qt::WindowState SessionLink::StartState(session::WindowState state) noexcept {
    switch (state) {
        case session::WindowState::kMaximised:
            return Qt::WindowMaximized;
        case session::WindowState::kMinimised:
            return Qt::WindowMinimized;
        case session::WindowState::kNormal:
            break;
    }
    return Qt::WindowNoState;
}

}  // namespace forms
