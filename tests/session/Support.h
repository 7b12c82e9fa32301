// What the session tests add to the end-to-end harness's desktop: child
// processes whose output and end can be waited for together with a session
// manager's sockets (the waits and files are the shared test support's).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace sessiontest {

using namespace std::chrono_literals;
// The clock, the deadline, the wait, the folder and the whole-file helpers
// are the shared test support's.
using testsupport::Clock;
using testsupport::Deadline;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WaitUntil;
using testsupport::WriteFile;

// Whether a child runs as the caller or as the unprivileged "nobody".
enum class RunAs { Caller, Nobody };
// Whether a child's standard output comes back to the test through a pipe.
enum class Output { Inherit, Capture };

// A started child process. Killed and reaped when dropped while running.
class Process {
public:
    // Starts argv[0] (a path) with exactly `env` as its environment, in
    // `directory` when not empty. Throws std::runtime_error when it cannot.
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            RunAs run_as = RunAs::Caller, Output output = Output::Inherit, const std::string& directory = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    [[nodiscard]] pid_t Pid() const noexcept { return pid_; }
    // Descriptor that becomes readable when the process has ended.
    [[nodiscard]] int ExitDescriptor() const noexcept { return pidfd_; }
    // The read end of the captured standard output, -1 when not captured.
    [[nodiscard]] int OutputDescriptor() const noexcept { return out_; }
    void Signal(int signal_number) const;
    // Reaps the process if it has ended; true once it has.
    bool Reap();
    // Waits at most until `deadline` for the end; true when it ended.
    bool WaitExit(const Deadline& deadline);
    // The raw wait status once reaped.
    [[nodiscard]] std::optional<int> WaitStatus() const noexcept { return status_; }
    // "exit 0", "exit 1", "signal 9" or "running": readable in assertions.
    [[nodiscard]] std::string Describe() const;
    // Lines read so far from the captured output (each without its newline);
    // reads what is ready without waiting.
    const std::vector<std::string>& Lines();

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int out_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    std::optional<int> status_;
};

}  // namespace sessiontest
