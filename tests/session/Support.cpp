#include "Support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sessiontest {
namespace {

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env, RunAs run_as,
                 Output output, const std::string& directory) {
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = env;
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
            (setgroups(0, nullptr) != 0 || setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
             setresuid(kNobody, kNobody, kNobody) != 0)) {
            _exit(126);
        }
        execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        _exit(127);
    }
    if (out[1] >= 0) {
        close(out[1]);
        out_ = out[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
    }
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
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

bool Process::WaitExit(Clock::time_point deadline) {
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
    for (std::size_t end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
        lines_.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
    return lines_;
}

bool WaitUntil(Clock::time_point deadline, const std::function<bool()>& done, const std::vector<int>& fds,
               const std::function<void()>& work) {
    for (;;) {
        if (work) {
            work();
        }
        if (done()) {
            return true;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        // Woken by any of the descriptors; the cap only bounds how stale a
        // condition that has no descriptor (an X property) may get.
        const auto wait = std::min<Clock::duration>(deadline - now, 20ms);
        std::vector<pollfd> polled;
        for (const int fd : fds) {
            polled.push_back({fd, POLLIN, 0});
        }
        ::poll(polled.data(), polled.size(),
               static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1);
    }
}

TempDir::TempDir() {
    std::string pattern = "/tmp/stayput-session-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace sessiontest
