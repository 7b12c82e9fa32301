// Connects the end of the user's session (platform/session: XSMP log-out,
// termination signals, the loss of the display) to TApplication's normal end.
#pragma once

namespace forms {

// Adds the platform hooks that take SESSION_MANAGER away before the toolkit
// starts and, once Application exists, listen for the end of the session
// until Application shuts down. RunProgram calls it once, first thing.
void InstallSessionHooks();

}  // namespace forms
