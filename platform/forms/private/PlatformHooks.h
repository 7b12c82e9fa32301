// Where the platform start lets other parts of the platform (the handling of
// the end of the session) hook in, before and after the toolkit starts.
#pragma once

#include <functional>

namespace forms {

enum class TPlatformStage {
    BeforeToolkit,     // the toolkit does not exist yet: edit the environment here
    ApplicationReady,  // Application exists; the main block has not started
};

// Adds a hook for RunProgram to run at Stage, in the order added. An
// exception from a hook is a start-up failure.
void AddPlatformHook(TPlatformStage Stage, std::function<void()> Hook);

// Runs the hooks of `stage` in the order added; passes their exceptions on.
void RunPlatformHooks(TPlatformStage stage);

}  // namespace forms
