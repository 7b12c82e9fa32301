#include "SessionHooks.h"

#include "DisplayLoss.h"
#include "Forms.h"
#include "PlatformHooks.h"
#include "SessionEnd.h"
#include "X11.h"

namespace forms {
namespace {

// Lives as a component of Application, created before the main form, so it
// is freed in Application's shutdown after the form (and its save), while
// the toolkit still runs.
class TSessionWatch final : public TComponent {
public:
    explicit TSessionWatch(TApplication& app)
        : TComponent(&app),
          end_({// The end of the log-on: the normal end at once, never back here.
                [&app] { app.EndSessionNow(); },
                // A cancelled log-out or Ctrl+C: the loop ends as for a close.
                // Already ending: nothing to add (a box of the end may be open).
                [&app] {
                    if (!app.Terminated()) app.Terminate();
                }}) {
        session::ArmDisplayLossExit(x11::Connection(), [&app] { app.EndWithoutDisplay(); });
    }

    ~TSessionWatch() override { session::DisarmDisplayLossExit(); }

private:
    session::SessionEnd end_;
};

}  // namespace

void InstallSessionHooks() {
    AddPlatformHook(TPlatformStage::BeforeToolkit, [] { session::PrepareBeforeApplication(); });
    AddPlatformHook(TPlatformStage::ApplicationReady, [] { new TSessionWatch(*Application); });
}

}  // namespace forms
