#include "SessionLink.h"

#include "DisplayLoss.h"
#include "Forms.h"
#include "SessionEnd.h"
#include "X11.h"

namespace forms {

void PrepareSessionBeforeToolkit() { session::PrepareBeforeToolkit(); }

SessionLink::SessionLink(TApplication& App)
    : end_(std::make_unique<session::SessionEnd>(session::Handlers{
          // The log-out begins: the normal end, while the manager waits.
          [&App] { App.EndForLogOut(); },
          // The end of the log-on: the normal end at once, never back here.
          [&App] { App.EndSessionNow(); },
          // A cancelled log-out or Ctrl+C: the loop ends as for a close, also
          // when the end has already run during the log-out.
          [&App] { App.Terminate(); }})) {
    session::ArmDisplayLossExit(x11::Connection(), [&App] { App.EndWithoutDisplay(); });
}

SessionLink::~SessionLink() { session::DisarmDisplayLossExit(); }

bool SessionLink::MayShowErrorBox() { return end_->RequestErrorDialog() == session::ErrorDialog::kShow; }

void SessionLink::ErrorBoxClosed() { end_->ErrorDialogClosed(); }

}  // namespace forms
