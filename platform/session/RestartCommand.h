// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The words of the restart command, by which a session manager starts the
// program again in a restored session: what a restored start reads from its
// command line, and what each save announces. Each word is checked before
// anything trusts it; one that is malformed is dropped, with a line saying so.
// Pure logic: no libSM, no X.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SessionEnd.h"

namespace session {

// The longest client id that is handed to libSM. libSM writes the id of its
// RegisterClient message into libICE's output buffer of 1,024 bytes without
// checking that it fits (8 bytes of header, then the id as an ARRAY8: a
// 4-byte length and the bytes, padded to 8): a longer id makes it write
// through a null pointer. Ids that managers give are far shorter: libSM's
// own are 37 bytes (version "2", a UUID) or at most 61 (version "1").
inline constexpr std::size_t kLongestClientId = 1012;

// Whether `id` has the form of an XSMP client id as managers give them: a
// version digit "1" or "2", then printable ASCII without blanks, at most
// kLongestClientId bytes in all.
[[nodiscard]] bool IsClientId(std::string_view id) noexcept;

// What a restored session's command line asks for.
struct RestartRequest {
    // The id after "-session", when it has the form of one.
    std::optional<std::string> client_id;
    // The window's state, workspace and layer, when the command carries the
    // id: without it the start is no restart, and the window opens plainly.
    WindowPlacement window;
    // One line for each word dropped (a malformed id, an unknown or
    // malformed value, a flag without its value), for standard error,
    // without the program's name.
    std::vector<std::string> dropped;
};

// Reads the program's command line `arguments` (the program itself first):
// "-session ID", "-window-state normal|maximised|minimised", "-workspace
// N|all" and "-layer above|below|normal", in any order, each counted once
// (its first occurrence). Every other argument is ignored.
[[nodiscard]] RestartRequest ReadRestartCommand(const std::vector<std::string>& arguments);

// The restart command for `program` registered as `client_id`; with
// `window`, as a save noted it, also its state, its workspace where it is
// known and its layer where it is not the normal one.
[[nodiscard]] std::vector<std::string> RestartCommandFor(const std::string& program,
                                                         const std::string& client_id,
                                                         const std::optional<WindowPlacement>& window);

}  // namespace session
