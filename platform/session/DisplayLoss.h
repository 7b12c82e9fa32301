// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The loss of the X display. Qt's xcb plugin, on a broken connection to the
// X server, prints "The X11 connection broke" and calls exit(1); this turns
// that exit into the program's own end without the display, with exit code 0.
#pragma once

#include <functional>

struct xcb_connection_t;

namespace session {

// From now until DisarmDisplayLossExit, an exit() made while `connection` is
// broken first runs `end_without_display` (which must not touch the display:
// no window requests, no message boxes) and then ends the process with code 0
// at once, skipping the rest of the exit. An exit() on a healthy connection is
// left as it is. Exceptions from the callback are swallowed. Arm again to
// replace the connection or the callback.
void ArmDisplayLossExit(xcb_connection_t* connection, std::function<void()> end_without_display);

// Stops the above; call before the connection is closed (before the
// QApplication goes). Never throws.
void DisarmDisplayLossExit() noexcept;

}  // namespace session
