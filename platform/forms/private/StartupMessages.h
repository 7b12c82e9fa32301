// Qt's messages while the toolkit connects to the display: a fatal one (no
// usable X server) becomes the program's start-up failure on standard error
// and exit code 1, never an abort with a core dump.
#pragma once

namespace forms {

// From here until RestoreMessageHandler, Qt's messages go through our handler.
void InstallStartupMessageHandler();
// Puts back the handler that was there before.
void RestoreMessageHandler();

}  // namespace forms
