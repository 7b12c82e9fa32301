// Child processes for the end-to-end tests: each one runs in its own process
// group, dies with the test process, and is waited for through a pidfd so that
// nothing here ever sleeps for a fixed time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/Wait.h"

namespace e2e {

// The clock and the deadline are the shared test support's.
using testsupport::Clock;
using testsupport::Deadline;

struct SpawnOptions {
    std::vector<std::string> argv;  // argv[0] is looked up in PATH of `env`
    std::vector<std::string> env;   // the whole environment of the child
    std::string cwd;                // empty: inherit
    std::string stdout_path;        // empty: /dev/null
    std::string stderr_path;        // empty: /dev/null
    int pass_fd = -1;               // kept open in the child under the same number
    std::optional<uid_t> uid;       // run as this user (needs root) ...
    std::optional<gid_t> gid;       // ... and group, with no supplementary groups
};

// How a process ended.
struct ExitStatus {
    bool exited = false;  // ended by exit(), not by a signal
    int code = -1;        // exit code when `exited`
    int signal = 0;       // terminating signal otherwise
    bool core_dumped = false;
    [[nodiscard]] std::string describe() const;
};

class Process {
public:
    Process() = default;
    explicit Process(const SpawnOptions& options);  // throws std::runtime_error
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    [[nodiscard]] pid_t pid() const { return pid_; }
    // Readable once the process has ended; for waits on several things at once.
    [[nodiscard]] int pidfd() const { return pidfd_; }
    [[nodiscard]] bool started() const { return pid_ > 0; }
    // The exit status once the process has ended, or nothing when the deadline
    // passes first.
    std::optional<ExitStatus> wait(const Deadline& deadline);
    [[nodiscard]] bool has_exited();
    // Ends the whole process group: SIGTERM, then SIGKILL if it lingers.
    void stop();

private:
    void reset();
    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<ExitStatus> status_;
};

// Runs a short-lived helper (xdotool, wmctrl, ...) to its end. Throws when it
// cannot start, outlives the deadline, or fails; the message carries its stderr.
std::string run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& scratch_dir,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Ends every process that this test process started and that is still alive,
// including orphans reparented to us (we are a child subreaper). Returns how
// many there were, so a test can tell that nothing was left behind.
int reap_leftovers();

// The processes that are children of this one right now.
std::vector<pid_t> child_pids();

// Makes orphaned descendants come back to this process instead of init, so
// that reap_leftovers() sees them.
void become_subreaper();

}  // namespace e2e
