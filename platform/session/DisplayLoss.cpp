// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "DisplayLoss.h"

#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace session {
namespace {

// An atexit handler cannot be removed, so it is registered once and checks
// whether it is armed. The callback lives in a heap object that is never
// freed: static destructors may already have run when the hook is called.
struct Hook {
    std::atomic<xcb_connection_t*> connection{nullptr};
    std::function<void()> end_without_display;
};

Hook& TheHook() {
    static Hook* hook = new Hook;  // never freed, see above
    return *hook;
}

std::once_flag registered;

void OnExit() {
    Hook& hook = TheHook();
    xcb_connection_t* connection = hook.connection.exchange(nullptr);
    if (connection == nullptr || xcb_connection_has_error(connection) == 0) {
        return;
    }
    try {
        if (hook.end_without_display) {
            hook.end_without_display();
        }
    } catch (...) {
        // Nothing more can be reported here; the exit code stays 0.
    }
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace

void ArmDisplayLossExit(xcb_connection_t* connection, std::function<void()> end_without_display) {
    Hook& hook = TheHook();
    hook.connection.store(nullptr);
    hook.end_without_display = std::move(end_without_display);
    std::call_once(registered, [] { std::atexit(OnExit); });
    hook.connection.store(connection);
}

void DisarmDisplayLossExit() noexcept { TheHook().connection.store(nullptr); }

}  // namespace session
