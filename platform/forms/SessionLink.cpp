#include "SessionLink.h"

#include "DisplayLoss.h"
#include "Forms.h"
#include "SessionEnd.h"
#include "X11.h"

namespace forms {

void PrepareSessionBeforeToolkit() { session::PrepareBeforeToolkit(); }

SessionLink::SessionLink(TApplication& App)
    : end_(std::make_unique<session::SessionEnd>(session::Handlers{
          // The end of the log-on: the normal end at once, never back here.
          [&App] { App.EndSessionNow(); },
          // A cancelled log-out or Ctrl+C: the loop ends as for a close.
          // Already ending: nothing to add (a box of the end may be open).
          [&App] {
              if (!App.Terminated()) App.Terminate();
          }})) {
    session::ArmDisplayLossExit(x11::Connection(), [&App] { App.EndWithoutDisplay(); });
}

SessionLink::~SessionLink() { session::DisarmDisplayLossExit(); }

}  // namespace forms
