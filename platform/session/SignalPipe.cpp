// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "SignalPipe.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace session {
namespace {

// Written once by PrepareSignalPipe, before any other thread exists.
int pipe_read = -1;

// The handler's only state: the write end of the pipe.
volatile sig_atomic_t pipe_write = -1;

extern "C" void OnSignal(int signal_number) {
    const int saved_errno = errno;
    const auto byte = static_cast<unsigned char>(signal_number);
    if (pipe_write >= 0) {
        // A full pipe already holds unread signals; losing this one is fine.
        [[maybe_unused]] const ssize_t written = write(pipe_write, &byte, 1);
    }
    errno = saved_errno;
}

void Call(const std::function<void()>& handler) {
    if (handler) {
        handler();
    }
}

}  // namespace

void PrepareSignalPipe() {
    static bool prepared = false;
    if (std::exchange(prepared, true)) {
        return;
    }

    // A peer that goes away (the X server, the session manager) must show up
    // as a failed write that the caller handles, not as a silent death.
    std::signal(SIGPIPE, SIG_IGN);

    std::array<int, 2> fds{-1, -1};
    if (pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // Signals keep their default action: the process still ends.
    }
    pipe_read = fds[0];
    pipe_write = fds[1];

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
        sigaction(signal_number, &action, nullptr);
    }
}

SignalReader::SignalReader(const Handlers& handlers) : handlers_(handlers) {
    if (pipe_read >= 0) {
        signals_ = std::make_unique<QSocketNotifier>(pipe_read, QSocketNotifier::Read);
        QObject::connect(signals_.get(), &QSocketNotifier::activated, [this] { ReadSignals(); });
    }
}

void SignalReader::ReadSignals() {
    std::array<unsigned char, 16> bytes{};
    for (;;) {
        const ssize_t count = read(pipe_read, bytes.data(), bytes.size());
        if (count <= 0) {
            return;  // EAGAIN: nothing more for now
        }
        for (ssize_t i = 0; i < count; ++i) {
            const int signal_number = bytes[static_cast<std::size_t>(i)];
            if (signal_number == SIGINT) {
                Call(handlers_.close_request);
            } else {
                Call(handlers_.end_now);  // SIGTERM, SIGHUP
            }
        }
    }
}

}  // namespace session
