// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// What the start-up benchmark's two modes share: a private Xvfb, child
// processes, and the median.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// An Xvfb on the first free display number, which it reports through
// -displayfd; stopped when this goes.
class PrivateServer {
public:
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    [[nodiscard]] const std::string& Name() const { return name_; }  // ":<number>"

private:
    pid_t pid_ = -1;
    std::string name_;
};

// Starts `argv` with `environment` added to this process's own, its output
// sent to /dev/null (standard output to `stdout_fd` when that is not -1).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            int stdout_fd = -1, const std::string& folder = {});

// The display name (":<number>") that a starting server writes, as a line,
// to the pipe end `fd`, which this closes. Throws `failure` when the server
// ends before it writes one.
[[nodiscard]] std::string ReadDisplayName(int fd, const std::string& failure);

// Ends a child that this process started and waits for it.
void Stop(pid_t pid);

[[nodiscard]] double Median(std::vector<double> values);

[[nodiscard]] inline double Milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The latency mode (Latency.cpp): the exit code.
int RunLatencyMode(int pairs, const std::vector<double>& round_trips_ms);

}  // namespace bench
