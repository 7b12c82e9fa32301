// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The termination signals as the loop sees them: their handler only writes
// the signal's number into a pipe, and the loop reads it there and calls the
// owner's answer. Private to the session layer.
#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

#include "SessionEnd.h"

namespace session {

// Ignores SIGPIPE and routes SIGTERM, SIGHUP and SIGINT into the pipe. Call
// once, before any other thread exists; later calls do nothing. Without a
// pipe the signals keep their default action.
void PrepareSignalPipe();

// Reads the pipe while it lives: SIGINT becomes `close_request`, SIGTERM and
// SIGHUP `end_now`. Signals that come later stay in the pipe, unread.
class SignalReader {
public:
    // `handlers` must outlive the reader.
    explicit SignalReader(const Handlers& handlers);
    SignalReader(const SignalReader&) = delete;
    SignalReader& operator=(const SignalReader&) = delete;

private:
    void ReadSignals();

    const Handlers& handlers_;
    std::unique_ptr<QSocketNotifier> signals_;
};

}  // namespace session
