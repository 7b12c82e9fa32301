// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "SessionLink.h"

#include "DisplayLoss.h"
#include "Forms.h"
#include "SessionEnd.h"
#include "WindowSystem.h"

namespace forms {

void PrepareSessionBeforeToolkit() { session::PrepareBeforeToolkit(); }

SessionLink::SessionLink(TApplication& app)
    : end_(std::make_unique<session::SessionEnd>(session::Handlers{
          // The log-out begins: the normal end, while the manager waits.
          [&app] { app.EndForLogOut(); },
          // The end of the log-on: the normal end at once, never back here.
          [&app] { app.EndSessionNow(); },
          // A cancelled log-out or Ctrl+C: the loop ends as for a close, also
          // when the end has already run during the log-out.
          [&app] { app.Terminate(); }})) {
    session::ArmDisplayLossExit(x11::Connection(), [&app] { app.EndWithoutDisplay(); });
}

SessionLink::~SessionLink() { session::DisarmDisplayLossExit(); }

bool SessionLink::MayShowErrorBox() { return end_->RequestErrorDialog() == session::ErrorDialog::kShow; }

void SessionLink::ErrorBoxClosed() { end_->ErrorDialogClosed(); }

}  // namespace forms
