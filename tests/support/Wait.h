// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Waiting without fixed sleeps: a deadline, and a wait for a condition that
// wakes on descriptors (a pidfd, a socket, an X connection) or, at the
// latest, every few milliseconds.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <vector>

namespace testsupport {

using Clock = std::chrono::steady_clock;

// A point in time a wait must not pass, fixed when it is made.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds span) : end_(Clock::now() + span) {}
    // Milliseconds left, never negative; what poll() takes.
    [[nodiscard]] int RemainingMs() const;
    [[nodiscard]] bool Expired() const { return Clock::now() >= end_; }

private:
    Clock::time_point end_;
};

// Waits until `done()` holds or `deadline` passes, waking when one of `fds`
// is readable or at the latest every 20 ms (which bounds how stale a
// condition without a descriptor may get), and calling `work()` each time
// before checking. Returns done().
bool WaitUntil(const Deadline& deadline, const std::function<bool()>& done, const std::vector<int>& fds = {},
               const std::function<void()>& work = {});

// A descriptor that becomes readable once process `pid` has ended (a
// pidfd), for WaitUntil; -1 when the kernel refuses.
int OpenPidfd(pid_t pid) noexcept;

}  // namespace testsupport
