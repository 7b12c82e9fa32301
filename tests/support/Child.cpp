// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "Child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace testsupport {

std::string ExitStatus::Describe() const {
    if (exited) return "exit " + std::to_string(code);
    return "signal " + std::to_string(signal) + (core_dumped ? " (core dumped)" : "");
}

namespace {

// Exactly one of code and signal is filled in, and exited says which; exit code 3 gives exited
// true and code 3.
ExitStatus FromWaitStatus(int status) {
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

[[noreturn]] void Throw(const std::string& what, int err) {
    throw std::runtime_error(what + ": " + std::strerror(err));
}

// Resolves the program in the parent, since execve does no PATH search. The PATH comes from the
// child's environment, not the parent's, and the last such entry wins. With "PATH=/a:/b" the name
// "ls" is tried as /a/ls, then /b/ls. Without a match the bare name is returned and is left for
// execve to judge.
std::string FindInPath(const std::string& name, const std::vector<std::string>& env) {
    if (name.find('/') != std::string::npos) return name;
    std::string path = "/usr/local/bin:/usr/bin:/bin";
    for (const auto& e : env) {
        if (e.rfind("PATH=", 0) == 0) path = e.substr(5);
    }
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

// The descriptors the child's standard streams come from, opened before the
// fork so that the child only duplicates them; -1 where it inherits.
class Streams {
public:
    explicit Streams(const ChildOptions& o) {
        in_ = Open(o.in, O_RDONLY);
        out_ = Open(o.out, O_WRONLY | O_CREAT | O_TRUNC);
        err_ = Open(o.err, O_WRONLY | O_CREAT | O_TRUNC);
    }
    ~Streams() {
        // After the fork these are the parent's copies. Closing its write end of the capture pipe
        // lets the reader see the end of output once the child's side is closed too.
        for (const int fd : {in_, out_, err_, capture_}) {
            if (fd >= 0) ::close(fd);
        }
    }
    Streams(const Streams&) = delete;
    Streams& operator=(const Streams&) = delete;

    // In the child: only async-signal-safe calls.
    [[nodiscard]] bool Install() const noexcept {
        // A copy made by dup2 does not inherit close-on-exec, so the standard streams survive an
        // exec while the descriptors they came from close.
        return (in_ < 0 || ::dup2(in_, STDIN_FILENO) >= 0) &&
               (out_ < 0 || ::dup2(out_, STDOUT_FILENO) >= 0) &&
               (err_ < 0 || ::dup2(err_, STDERR_FILENO) >= 0);
    }
    // In the parent after the fork: the read end of the captured output.
    int TakeCapture() { return std::exchange(capture_, -1); }

private:
    int Open(const Stream& s, int flags) {
        switch (s.to) {
            case Stream::To::kInherit:
                return -1;
            case Stream::To::kNull:
            case Stream::To::kFile: {
                const char* path = s.to == Stream::To::kNull ? "/dev/null" : s.path.c_str();
                const int fd = ::open(path, flags | O_CLOEXEC, 0644);
                if (fd < 0) Throw("open " + std::string(path), errno);
                return fd;
            }
            case Stream::To::kCapture: {
                std::array<int, 2> ends{-1, -1};
                if (::pipe2(ends.data(), O_CLOEXEC) != 0) Throw("pipe", errno);
                // The read end is kept here for TakeCapture; the write end is returned and becomes
                // the child's stream.
                capture_ = ends[0];
                // The reads never block; the child's writes do.
                ::fcntl(capture_, F_SETFL, O_NONBLOCK);
                return ends[1];
            }
        }
        return -1;
    }

    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    int capture_ = -1;
};

// In the child, before it runs what it was started for: its own group, the
// death signal, a clear signal mask, the streams, the folder, the user. Only
// async-signal-safe calls; on failure the errno goes to `report`.
void SetUp(const ChildOptions& o, const Streams& streams, pid_t parent, int report) {
    // Saves errno before the write can change it. Start reads the same int from the other end of
    // the pipe.
    auto fail = [report] {
        const int err = errno;
        (void)!::write(report, &err, sizeof err);
        ::_exit(127);
    };
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the test process died before the line above
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!streams.Install()) fail();
    // Clears close-on-exec so that this one descriptor stays open in the program that is started.
    if (o.pass_fd >= 0) {
        const int flags = ::fcntl(o.pass_fd, F_GETFD);
        if (flags < 0 || ::fcntl(o.pass_fd, F_SETFD, flags & ~FD_CLOEXEC) < 0) fail();
    }
    if (!o.cwd.empty() && ::chdir(o.cwd.c_str()) != 0) fail();
    // The change of user comes last, so the streams and the folder are set up with the rights the
    // child was forked with.
    if (o.user) {
        if (!BecomeUser(o.user->uid, o.user->gid)) fail();
        // A change of user clears the death signal; set it again.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    }
}

// Forks; the child runs SetUp and then `run`, which must not return. The
// parent learns of a failed SetUp or exec through a pipe that closes when
// the child gets past them.
pid_t Start(const ChildOptions& o, Streams& streams, const std::string& what,
            const std::function<void(int)>& run) {
    // Close-on-exec is what signals success: a working execve closes the child's write end and the
    // parent reads zero bytes. A forked function closes it by hand instead.
    std::array<int, 2> report{-1, -1};
    if (::pipe2(report.data(), O_CLOEXEC) != 0) Throw("pipe", errno);
    // Taken before the fork, so that the child can compare it with getppid and notice a parent
    // that has already died.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        Throw("fork", err);
    }
    if (pid == 0) {
        ::close(report[0]);
        SetUp(o, streams, parent, report[1]);
        run(report[1]);
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // either side may win the race; both ask for the same
    ::close(report[1]);
    // The read blocks until the child reports or closes its end. For a missing program execve
    // fails with ENOENT, the child writes that number, n is positive and the parent throws with
    // the matching text.
    int child_errno = 0;
    ssize_t n = 0;
    do {
        n = ::read(report[0], &child_errno, sizeof child_errno);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n > 0) {
        // The failed child is reaped before the throw, because no Child object exists yet that
        // could do it.
        int status = 0;
        ::waitpid(pid, &status, 0);
        Throw("cannot start " + what, child_errno);
    }
    return pid;
}

}  // namespace

// Takes ownership of the process and the descriptor. If no pidfd can be opened the constructor
// stops the child itself, since the destructor does not run for an object whose constructor
// throws; errno is saved first because Stop makes calls that can change it.
Child::Child(pid_t pid, int output_fd, std::chrono::milliseconds grace)
    : pid_(pid), out_(output_fd), grace_(grace) {
    pidfd_ = OpenPidfd(pid_);
    if (pidfd_ < 0) {
        const int err = errno;
        Stop();
        Throw("pidfd_open", err);
    }
}

Child Child::Spawn(const ChildOptions& options) {
    if (options.argv.empty()) throw std::runtime_error("spawn: empty argv");
    const std::string file = FindInPath(options.argv[0], options.env);
    // Both pointer arrays are built before the fork, so the child needs no allocation to reach
    // execve. They borrow the strings in options, which outlive the call to Start.
    std::vector<char*> argv;
    for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : options.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    Streams streams(options);
    const pid_t pid = Start(options, streams, file, [&](int report) {
        ::execve(file.c_str(), argv.data(), envp.data());
        const int err = errno;
        (void)!::write(report, &err, sizeof err);
    });
    return Child(pid, streams.TakeCapture(), options.grace);
}

// Runs body in a copy of the test process. Its text goes to standard output only after it returns,
// so the parent sees it through Output only when options capture that stream. Leaving through
// _exit skips the atexit handlers and the stdio buffers copied from the parent.
Child Child::Fork(const std::function<int(std::string& out)>& body, const ChildOptions& options) {
    Streams streams(options);
    const pid_t pid = Start(options, streams, "a forked function", [&](int report) {
        ::close(report);
        int code = 97;
        std::string out;
        try {
            code = body(out);
        } catch (...) {
            code = 97;
        }
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(code);
    });
    return Child(pid, streams.TakeCapture(), options.grace);
}

// The source is left with pid -1, which makes its Stop return at once, so only one object ever
// signals and reaps the process.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      out_(std::exchange(other.out_, -1)),
      grace_(other.grace_),
      output_(std::move(other.output_)),
      status_(std::exchange(other.status_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended and reaped before its pid and descriptors are
        // overwritten.
        Stop();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        out_ = std::exchange(other.out_, -1);
        grace_ = other.grace_;
        output_ = std::move(other.output_);
        status_ = std::exchange(other.status_, std::nullopt);
    }
    return *this;
}

Child::~Child() { Stop(); }

// Returns the stored status once the child has been reaped, because its pid may then belong to
// another process. Nullopt means the deadline passed or waitpid failed.
std::optional<ExitStatus> Child::Wait(const Deadline& deadline) {
    if (status_ || pid_ <= 0) return status_;
    // A pidfd becomes readable when its process ends, so the wait can watch for the exit and for
    // output together. Drain is passed along to empty the pipe, as a child that fills it blocks
    // and would never exit.
    std::vector<int> fds{pidfd_};
    if (out_ >= 0) fds.push_back(out_);
    bool failed = false;
    WaitUntil(
        deadline,
        [&] {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                status_ = FromWaitStatus(status);
                // The group may outlive its leader (a helper it forked): end it too.
                ::kill(-pid_, SIGKILL);
                return true;
            }
            // An interrupted waitpid is tried again; another error, such as ECHILD, ends the wait
            // without a status.
            failed = r < 0 && errno != EINTR;
            return failed;
        },
        fds, [this] { Drain(); });
    // Picks up what the child wrote just before it exited.
    Drain();
    return status_;
}

// A zero deadline turns the wait into a poll. It still drains output and reaps the child if it has
// ended.
bool Child::HasExited() { return Wait(Deadline(std::chrono::milliseconds(0))).has_value(); }

void Child::Kill(int signal) const {
    // Signals the child alone, not its group, and does nothing after the reaping, when the number
    // could name a stranger.
    if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

// Asks with SIGTERM first when a grace period is set, then forces the end with SIGKILL. Signals go
// to the group to reach helpers, and to the pid in case the child has moved to another group.
// Status and collected output stay readable afterwards.
void Child::Stop() {
    if (pid_ <= 0) return;
    if (!status_ && grace_.count() > 0) {
        ::kill(-pid_, SIGTERM);
        ::kill(pid_, SIGTERM);
        Wait(Deadline(grace_));
    }
    if (!status_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status = 0;
        // Waits without a deadline, which is acceptable only because SIGKILL cannot be caught or
        // ignored.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = FromWaitStatus(status);
    }
    ::kill(-pid_, SIGKILL);
    Close();
}

void Child::Close() noexcept {
    if (pidfd_ >= 0) ::close(pidfd_);
    if (out_ >= 0) ::close(out_);
    pidfd_ = -1;
    out_ = -1;
    // Makes a second Stop, such as the destructor's after an explicit one, return at once.
    pid_ = -1;
}

std::string Child::Describe() const { return status_ ? status_->Describe() : "running"; }

void Child::Drain() {
    if (out_ < 0) return;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(out_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the output, and a negative result includes EAGAIN from an empty pipe.
        // Both just end this round; the descriptor stays open for later calls.
        if (n <= 0) break;
        output_.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

// Returns everything collected so far, not just the new part; the reference sees text added by
// later calls.
const std::string& Child::Output() {
    Drain();
    return output_;
}

// Gives complete lines only. For "one\ntw" the newline is at 3, so "one" is added and start
// becomes 4; "tw" is held back until its newline arrives. Each call starts again from the first
// line.
std::vector<std::string> Child::Lines() {
    Drain();
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = output_.find('\n'); end != std::string::npos; end = output_.find('\n', start)) {
        lines.push_back(output_.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace testsupport
