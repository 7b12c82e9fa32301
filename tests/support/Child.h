// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The one way the tests run a child process: a program started with exactly
// the environment it is given, or a function run in a fork. Each child leads
// its own process group, dies with the test process, and is waited for
// through a pidfd, so that nothing here sleeps for a fixed time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/Users.h"
#include "support/Wait.h"

namespace testsupport {

// Where one of the child's standard streams goes.
struct Stream {
    enum class To { kInherit, kNull, kFile, kCapture };
    To to = To::kInherit;
    std::string path;  // for To::kFile: created or truncated

    static Stream Null() { return {To::kNull, {}}; }
    static Stream File(std::string path) { return {To::kFile, std::move(path)}; }
    // Only for standard output: read back with Child::Output() and Lines().
    static Stream Capture() { return {To::kCapture, {}}; }
};

struct ChildOptions {
    std::vector<std::string> argv;  // Spawn: argv[0] is looked up in the PATH of `env` unless it has a '/'
    std::vector<std::string> env;   // Spawn: the whole environment of the child
    std::string cwd;                // empty: the caller's
    Stream in;                      // Inherit or Null
    Stream out;
    Stream err;
    int pass_fd = -1;          // kept open in the child under the same number
    std::optional<User> user;  // run as this user, with no supplementary groups (needs root)
    // How long Stop() lets the child end on SIGTERM before SIGKILL; zero
    // kills at once.
    std::chrono::milliseconds grace = std::chrono::seconds(3);
};

// How a process ended.
struct ExitStatus {
    bool exited = false;  // ended by exit(), not by a signal
    int code = -1;        // exit code when `exited`
    int signal = 0;       // terminating signal otherwise
    bool core_dumped = false;
    // "exit 0", "signal 9", "signal 11 (core dumped)": readable in assertions.
    [[nodiscard]] std::string Describe() const;
};

class Child {
public:
    Child() = default;  // no process; Started() is false
    // Starts options.argv. Throws std::runtime_error when the program cannot
    // be started (the message carries the reason the child saw).
    static Child Spawn(const ChildOptions& options);
    // Runs `body` in a fork; its result is the exit code, an exception in it
    // gives 97. What it leaves in `out` is written to its standard output.
    // argv and env are not used. Throws std::runtime_error like Spawn.
    static Child Fork(const std::function<int(std::string& out)>& body, const ChildOptions& options);

    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();  // Stop()

    [[nodiscard]] bool Started() const noexcept { return pid_ > 0; }
    [[nodiscard]] pid_t Pid() const noexcept { return pid_; }
    // Readable once the process has ended; for waits on several things at once.
    [[nodiscard]] int Pidfd() const noexcept { return pidfd_; }
    // The read end of the captured output, -1 when not captured.
    [[nodiscard]] int OutputFd() const noexcept { return out_; }

    // The exit status once the process has ended, or nothing when the
    // deadline passes first. Ending the leader ends the rest of its group.
    std::optional<ExitStatus> Wait(const Deadline& deadline);
    // Whether it has ended, without waiting.
    [[nodiscard]] bool HasExited();
    // Sends `signal` to the child alone while it runs.
    void Kill(int signal) const;
    // Ends the whole process group (see ChildOptions::grace) and reaps the child.
    void Stop();

    [[nodiscard]] const std::optional<ExitStatus>& Result() const noexcept { return status_; }
    // The exit status described, or "running".
    [[nodiscard]] std::string Describe() const;
    // The captured output so far; reads what is ready without waiting.
    const std::string& Output();
    // The complete lines of the captured output so far, without their newlines.
    [[nodiscard]] std::vector<std::string> Lines();

private:
    Child(pid_t pid, int output_fd, std::chrono::milliseconds grace);
    void Drain();
    void Close() noexcept;

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int out_ = -1;
    std::chrono::milliseconds grace_{0};
    std::string output_;
    std::optional<ExitStatus> status_;
};

}  // namespace testsupport
