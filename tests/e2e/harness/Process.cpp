#include "Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/Files.h"

namespace e2e {

std::string ExitStatus::describe() const {
    if (exited) return "exit code " + std::to_string(code);
    return "signal " + std::to_string(signal) + (core_dumped ? " (core dumped)" : "");
}

namespace {

ExitStatus from_wait_status(int status) {
    ExitStatus s;
    if (WIFEXITED(status)) {
        s.exited = true;
        s.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        s.signal = WTERMSIG(status);
        s.core_dumped = WCOREDUMP(status);
    }
    return s;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void child_fail(int report_fd) {
    const int err = errno;
    (void)!write(report_fd, &err, sizeof err);
    _exit(127);
}

int open_or_null(const std::string& path, int flags) {
    return open(path.empty() ? "/dev/null" : path.c_str(), flags | O_CLOEXEC, 0644);
}

std::string find_in_path(const std::string& name, const std::vector<std::string>& env) {
    if (name.find('/') != std::string::npos) return name;
    std::string path = "/usr/local/bin:/usr/bin:/bin";
    for (const auto& e : env)
        if (e.rfind("PATH=", 0) == 0) path = e.substr(5);
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

}  // namespace

Process::Process(const SpawnOptions& options) {
    if (options.argv.empty()) throw std::runtime_error("spawn: empty argv");
    const std::string file = find_in_path(options.argv[0], options.env);
    std::vector<char*> argv;
    for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : options.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const int out = open_or_null(options.stdout_path, O_WRONLY | O_CREAT | O_TRUNC);
    const int err = open_or_null(options.stderr_path, O_WRONLY | O_CREAT | O_TRUNC);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int report[2];
    if (out < 0 || err < 0 || in < 0 || pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error("spawn " + file + ": cannot open its files: " + std::strerror(errno));
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        setpgid(0, 0);
        // Dies with the test process, even when that one is killed outright.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) child_fail(report[1]);
        if (options.pass_fd >= 0) {
            const int flags = fcntl(options.pass_fd, F_GETFD);
            if (flags < 0 || fcntl(options.pass_fd, F_SETFD, flags & ~FD_CLOEXEC) < 0) child_fail(report[1]);
        }
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) child_fail(report[1]);
        if (options.gid) {
            if (setgroups(0, nullptr) != 0 || setresgid(*options.gid, *options.gid, *options.gid) != 0)
                child_fail(report[1]);
        }
        if (options.uid) {
            if (setresuid(*options.uid, *options.uid, *options.uid) != 0) child_fail(report[1]);
            // setresuid clears the death signal; set it again.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
        }
        execve(file.c_str(), argv.data(), envp.data());
        child_fail(report[1]);
    }
    setpgid(pid, pid);  // either side may win the race; both ask for the same
    close(report[1]);
    close(out);
    close(err);
    close(in);
    int child_errno = 0;
    ssize_t n;
    do n = read(report[0], &child_errno, sizeof child_errno);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    pid_ = pid;
    if (n > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        pid_ = -1;
        throw std::runtime_error("cannot start " + file + ": " + std::strerror(child_errno));
    }
    pidfd_ = testsupport::OpenPidfd(pid);
    if (pidfd_ < 0) {
        stop();
        throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(errno));
    }
}

Process::Process(Process&& other) noexcept : pid_(other.pid_), pidfd_(other.pidfd_), status_(other.status_) {
    other.pid_ = -1;
    other.pidfd_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = other.pid_;
        pidfd_ = other.pidfd_;
        status_ = other.status_;
        other.pid_ = -1;
        other.pidfd_ = -1;
    }
    return *this;
}

Process::~Process() { stop(); }

std::optional<ExitStatus> Process::wait(const Deadline& deadline) {
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    bool failed = false;
    testsupport::WaitUntil(deadline,
                           [&] {
                               int status = 0;
                               const pid_t r = waitpid(pid_, &status, WNOHANG);
                               if (r == pid_) {
                                   status_ = from_wait_status(status);
                                   // The group may outlive its leader (a helper it forked): end it too.
                                   kill(-pid_, SIGKILL);
                                   return true;
                               }
                               failed = r < 0 && errno != EINTR;
                               return failed;
                           },
                           {pidfd_});
    return status_;
}

bool Process::has_exited() { return wait(Deadline(std::chrono::milliseconds(0))).has_value(); }

void Process::stop() {
    if (pid_ <= 0) return;
    if (!status_) {
        kill(-pid_, SIGTERM);
        kill(pid_, SIGTERM);
        if (!wait(Deadline(std::chrono::seconds(3)))) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            status_ = from_wait_status(status);
        }
    }
    kill(-pid_, SIGKILL);
    reset();
}

void Process::reset() {
    if (pidfd_ >= 0) close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
}

std::string run_tool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& scratch_dir, std::chrono::milliseconds timeout) {
    static int counter = 0;
    const std::string base = scratch_dir + "/tool" + std::to_string(++counter);
    SpawnOptions o;
    o.argv = argv;
    o.env = env;
    o.stdout_path = base + ".out";
    o.stderr_path = base + ".err";
    Process p(o);
    const auto status = p.wait(Deadline(timeout));
    std::string what;
    for (const auto& a : argv) what += a + " ";
    if (!status) throw std::runtime_error(what + "did not finish in time");
    const std::string out = testsupport::ReadFile(o.stdout_path).value_or("");
    if (!status->exited || status->code != 0)
        throw std::runtime_error(what + "failed (" + status->describe() +
                                 "): " + testsupport::ReadFile(o.stderr_path).value_or(""));
    return out;
}

void become_subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::vector<pid_t> child_pids() {
    std::vector<pid_t> children;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* t = readdir(tasks)) {
            if (t->d_name[0] == '.') continue;
            std::ifstream in(std::string("/proc/self/task/") + t->d_name + "/children");
            for (pid_t c; in >> c;) children.push_back(c);
        }
        closedir(tasks);
    }
    return children;
}

int reap_leftovers() {
    int found = 0;
    for (;;) {
        int status = 0;
        while (waitpid(-1, &status, WNOHANG) > 0) {
        }
        const std::vector<pid_t> children = child_pids();
        if (children.empty()) return found;
        for (pid_t c : children) {
            ++found;
            kill(c, SIGKILL);
            waitpid(c, &status, 0);
        }
    }
}

}  // namespace e2e
