/*
 * Runs a private X session for tests: a virtual X server, the openbox window manager and programs
 * under test are child processes, and windows are observed and asked to close over the test's own
 * X connection. Process forks and execs a child, then tracks it through a pidfd and an optional
 * output pipe. WaitUntil is the shared polling loop behind both start-up and exit waits. Desktop
 * starts the server, learns its display number, connects, and then starts openbox, since each step
 * needs the one before. The remaining helpers manage temporary directories and whole-file reads
 * and writes.
 */
#include "Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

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

// The pointers refer into the caller's strings, so that vector must outlive them and stay
// unmodified. The closing null is the terminator execve expects.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Xlib's default handler ends the process on a protocol error. With this one, a request for a
// window that has just disappeared merely fails, and the caller sees that in its result.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& env, RunAs run_as,
                 Output output, const std::string& directory) {
    // The copies give execve writable strings, and all allocation happens before the fork because
    // the child must not allocate.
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
        // dup2 leaves close-on-exec clear on the new stdout, while both original pipe ends close
        // at exec.
        if (out[1] >= 0) {
            dup2(out[1], STDOUT_FILENO);
        }
        // Done before the user changes, so the directory need not be accessible to the
        // unprivileged user. Exit code 126 marks failed preparation, 127 a failed exec.
        if (!directory.empty() && chdir(directory.c_str()) != 0) {
            _exit(126);
        }
        // Groups go first and the user id last: once the uid is given up, the process no longer
        // has the privilege to change its groups. The parent must have that privilege to begin
        // with.
        if (run_as == RunAs::Nobody &&
            (setgroups(0, nullptr) != 0 || setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
             setresuid(kNobody, kNobody, kNobody) != 0)) {
            _exit(126);
        }
        // execve does not search PATH, so the first argument has to be a path to the executable.
        execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        _exit(127);
    }
    if (out[1] >= 0) {
        // While the parent held a write end, reading could never reach end of file. The read end
        // is non-blocking so that Lines() can drain it and return.
        close(out[1]);
        out_ = out[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
    }
    // A pidfd polls as readable once the process terminates, which lets WaitUntil wake on an exit.
    // The pid cannot have been reused yet, because the child has not been reaped.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) {
        kill(pid_, SIGKILL);
        throw std::runtime_error("pidfd_open failed");
    }
}

Process::~Process() {
    // Reaping is tried first so that a child that has already ended is not signalled. After
    // SIGKILL the blocking wait leaves no zombie.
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
    // Once reaped, the pid may belong to an unrelated process, so nothing is sent.
    if (!status_) {
        kill(pid_, signal_number);
    }
}

// Collects the exit status without blocking and keeps it, because the kernel hands it out just
// once and a second waitpid would fail.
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

// Reports the stored status without reaping, so an ended child still reads "running" until Reap()
// or WaitExit() has collected it. An exit(1) gives "exit 1", a SIGKILL gives "signal 9".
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
    // Stops at end of file (0) or when the pipe is empty for now (-1).
    for (;;) {
        const ssize_t count = read(out_, buffer.data(), buffer.size());
        if (count <= 0) {
            break;
        }
        partial_.append(buffer.data(), static_cast<std::size_t>(count));
    }
    // Only complete lines are moved out. Reading "ab\ncd" adds "ab" and keeps "cd" in partial_
    // until its newline arrives in a later call.
    for (std::size_t end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
        lines_.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
    }
    return lines_;
}

bool WaitUntil(Clock::time_point deadline, const std::function<bool()>& done, const std::vector<int>& fds,
               const std::function<void()>& work) {
    // work runs before done, so the condition sees fresh state, and both run at least once even if
    // the deadline has passed.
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
        // The timeout below is cut to whole milliseconds, so one is added: with 0.4 ms left, poll
        // waits 1 ms instead of spinning on 0.
        std::vector<pollfd> polled;
        for (const int fd : fds) {
            polled.push_back({fd, POLLIN, 0});
        }
        ::poll(polled.data(), polled.size(),
               static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1);
    }
}

Desktop::Desktop(const std::string& home, Access access) {
    std::array<int, 2> fds{-1, -1};
    if (pipe(fds.data()) != 0) {  // the write end must reach Xvfb
        throw std::runtime_error("pipe failed");
    }
    // Only the read end is kept from the children; the write end's number is passed on the command
    // line and must stay valid across exec.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> argv{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                  "-screen", "0", "1280x1024x24", "-dpi", "96"};
    if (access == Access::Open) {
        argv.emplace_back("-ac");
    }
    server_.emplace(argv, std::vector<std::string>{"HOME=" + home, "PATH=/usr/bin:/bin"});
    close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + 20s;
    // Xvfb writes its chosen display number followed by a newline, so the newline marks a complete
    // number. The zero-timeout poll keeps each one-byte read from blocking. "99\n" becomes ":99".
    WaitUntil(
        deadline, [&] { return !number.empty() && number.back() == '\n'; }, {fds[0], server_->ExitDescriptor()},
        [&] {
            pollfd p{fds[0], POLLIN, 0};
            char c = 0;
            while (::poll(&p, 1, 0) > 0 && read(fds[0], &c, 1) == 1) {
                number.push_back(c);
            }
        });
    close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        throw std::runtime_error("Xvfb did not start");
    }
    number.pop_back();
    display_name_ = ":" + number;
    XSetErrorHandler(IgnoreXErrors);
    display_ = XOpenDisplay(display_name_.c_str());
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open " + display_name_);
    }
    manager_.emplace(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
                     std::vector<std::string>{"DISPLAY=" + display_name_, "HOME=" + home, "PATH=/usr/bin:/bin"});
    // A window manager that follows EWMH sets this root property to a window id, so one item there
    // shows that openbox has taken over.
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    const bool managed = WaitUntil(Clock::now() + 20s, [&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data);
        if (data != nullptr) {
            XFree(data);
        }
        return count == 1;
    });
    if (!managed) {
        throw std::runtime_error("openbox did not start");
    }
}

// The connection closes while the server still runs, then the window manager stops, and the server
// goes last because both depend on it.
Desktop::~Desktop() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
    manager_.reset();
    server_.reset();
}

// Afterwards display_ is null, so the window queries and RequestClose must not be called any more.
void Desktop::KillServer() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);  // the test's own connection would break too
        display_ = nullptr;
    }
    server_->Signal(SIGTERM);
    server_->WaitExit(Clock::now() + 20s);
}

// Relies on the window manager's client list and on clients announcing their pid; windows without
// _NET_WM_PID are left out.
std::vector<Window> Desktop::WindowsOf(pid_t pid) const {
    std::vector<Window> result;
    const Atom list = XInternAtom(display_, "_NET_CLIENT_LIST", False);
    const Atom wm_pid = XInternAtom(display_, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), list, 0, 4096, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
        return result;
    }
    // Xlib returns 32-bit property items as an array of long, even where long has 64 bits.
    const auto* windows = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) {
        unsigned char* pid_data = nullptr;
        unsigned long pid_count = 0;
        if (XGetWindowProperty(display_, windows[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &pid_count,
                               &after, &pid_data) == Success &&
            pid_data != nullptr) {
            if (pid_count == 1 && *reinterpret_cast<const unsigned long*>(pid_data) == static_cast<unsigned long>(pid)) {
                result.push_back(windows[i]);
            }
            XFree(pid_data);
        }
    }
    XFree(data);
    return result;
}

// Prefers the UTF-8 EWMH name and falls back to WM_NAME when that is absent or empty. The result
// is empty if neither is set.
std::string Desktop::Title(Window window) const {
    const Atom net_name = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display_, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
        if (!title.empty()) {
            return title;
        }
    }
    char* name = nullptr;
    if (XFetchName(display_, window, &name) != 0 && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

// False also for a window that no longer exists, since the attribute request then fails.
bool Desktop::Viewable(Window window) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

void Desktop::RequestClose(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // from a pager or taskbar, as a user's click there
    // Sent to the root window with the substructure masks, so it reaches the window manager, which
    // decides how to close the window.
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    // No reply is read here, so without the flush the request could stay in Xlib's buffer. The
    // window may still be open on return.
    XFlush(display_);
}

TempDir::TempDir() {
    std::string pattern = "/tmp/stayput-session-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Distinguishes a file that cannot be opened (nullopt) from an empty one (an empty string).
std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Replaces existing content. The parent directory must exist, or the open fails and this throws.
void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace sessiontest
