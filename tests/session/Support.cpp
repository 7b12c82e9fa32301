/*
 * Starts child processes and follows them to their end, so that a test can wait for exit and
 * output beside other descriptors. The constructor forks and executes, then keeps the pid, a pidfd
 * and, for captured output, the pipe's read end. Reap stores the exit status that Signal and
 * Describe go by. Lines drains the pipe independently of that, so output can still be read after
 * reaping.
 */
#include "Support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "support/Users.h"

namespace sessiontest {
namespace {

// The pointers borrow the strings' buffers, so `strings` must stay alive and unchanged until
// execve; the null at the end tells execve where the list stops.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env, RunAs run_as,
                 Output output, const std::string& directory) {
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = env;
    // Built before the fork, because the allocations made here are not allowed in the child.
    std::vector<char*> arg_pointers = Pointers(args);
    std::vector<char*> env_pointers = Pointers(environment);
    std::array<int, 2> out{-1, -1};
    if (output == Output::Capture && pipe2(out.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (out[1] >= 0) {
            dup2(out[1], STDOUT_FILENO);
        }
        if (!directory.empty() && chdir(directory.c_str()) != 0) {
            _exit(126);
        }
        if (run_as == RunAs::Nobody &&
            !testsupport::BecomeUser(testsupport::kNobodyUid, testsupport::kNobodyGid)) {
            _exit(126);
        }
        execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        _exit(127);
    }
    if (out[1] >= 0) {
        // While the parent holds the write end, reading never reaches end of file, even after the
        // child's exit.
        close(out[1]);
        out_ = out[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
    }
    pidfd_ = testsupport::OpenPidfd(pid_);
    if (pidfd_ < 0) {
        kill(pid_, SIGKILL);
        throw std::runtime_error("pidfd_open failed");
    }
}

Process::~Process() {
    if (!Reap()) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    close(pidfd_);
    if (out_ >= 0) {
        close(out_);
    }
}

void Process::Signal(int signal_number) const {
    // Once reaped, the pid may belong to another process, so no signal goes out.
    if (!status_) {
        kill(pid_, signal_number);
    }
}

bool Process::Reap() {
    if (status_) {
        return true;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return true;
    }
    return false;
}

bool Process::WaitExit(const Deadline& deadline) {
    WaitUntil(deadline, [this] { return Reap(); }, {pidfd_});
    return Reap();
}

std::string Process::Describe() const {
    if (!status_) {
        return "running";
    }
    if (WIFEXITED(*status_)) {
        return "exit " + std::to_string(WEXITSTATUS(*status_));
    }
    if (WIFSIGNALED(*status_)) {
        return "signal " + std::to_string(WTERMSIG(*status_));
    }
    return "status " + std::to_string(*status_);
}

const std::vector<std::string>& Process::Lines() {
    if (out_ < 0) {
        return lines_;
    }
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = read(out_, buffer.data(), buffer.size());
        if (count <= 0) {
            break;
        }
        partial_.append(buffer.data(), static_cast<std::size_t>(count));
    }
    // Only complete lines move to lines_: from "ab\ncd", "ab" is stored and "cd" waits in partial_
    // for its newline in a later call.
    for (std::size_t end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
        lines_.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
    return lines_;
}

}  // namespace sessiontest
