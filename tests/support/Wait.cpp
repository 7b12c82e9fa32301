// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "Wait.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace testsupport {

// Repeats work, check and a short poll until the condition holds or the deadline passes; the
// deadline is looked at last, so work and check run at least once.
int Deadline::RemainingMs() const {
    // The cast drops part milliseconds, so 0.4 ms left gives 0; WaitUntil adds 1 to its timeout
    // and so does not spin.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool WaitUntil(const Deadline& deadline, const std::function<bool()>& done, const std::vector<int>& fds,
               const std::function<void()>& work) {
    constexpr int kRecheckMs = 20;
    for (;;) {
        if (work) work();
        if (done()) return true;
        if (deadline.Expired()) return false;
        std::vector<pollfd> polled;
        for (const int fd : fds) polled.push_back({fd, POLLIN, 0});
        ::poll(polled.data(), polled.size(), std::min(deadline.RemainingMs(), kRecheckMs) + 1);
    }
}

int OpenPidfd(pid_t pid) noexcept { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace testsupport
