// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "SessionLink.h"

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
session::WindowState MainFormState(const TApplication& app, const FormWidget* widget) {
    if (app.MainForm() == nullptr || widget == nullptr || !app.MainForm()->Visible())
        return session::WindowState::kNormal;
    const Qt::WindowStates states = widget->windowState();
    if (states.testFlag(Qt::WindowMinimized)) return session::WindowState::kMinimised;
    if (states.testFlag(Qt::WindowMaximized)) return session::WindowState::kMaximised;
    return session::WindowState::kNormal;
}

}  // namespace

void PrepareSessionBeforeToolkit() { session::PrepareBeforeToolkit(); }

SessionLink::SessionLink(TApplication& app)
    : end_(std::make_unique<session::SessionEnd>(session::Handlers{
          // The log-out begins: the normal end, while the manager waits.
          [&app] { app.EndForLogOut(); },
          // The end of the log-on: the normal end at once, never back here.
          [&app] { app.EndSessionNow(); },
          // A cancelled log-out or Ctrl+C: the loop ends as for a close, also
          // when the end has already run during the log-out.
          [&app] { app.Terminate(); },
          // A save of the session: how the window stands, before the end
          // hides it.
          [&app] {
              TForm* form = app.MainForm();
              return MainFormState(app, form != nullptr ? &form->Native().widget : nullptr);
          }})) {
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

Qt::WindowState SessionLink::StartState() noexcept {
    switch (session::StartWindowState()) {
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
