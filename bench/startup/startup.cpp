// Start-up benchmark (a program to run by hand, not a test): the time from
// the start of the process to the first mapping of its window "Form1", and
// the peak resident memory over the whole run, for stayput, for a bare Qt 6
// program (the toolkit's floor) and for a raw Xlib window (the display's
// floor). It starts an Xvfb of its own, with no window manager, so that the
// figures are of the programs alone; each program is closed through
// WM_DELETE_WINDOW once mapped, and its peak memory read from wait4().
// Usage: stayput_bench_startup [runs per program, default 15]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Program {
    const char* label;
    std::string path;
};

struct Sample {
    double milliseconds;
    double mebibytes;
};

// Sends the child's standard output and error to /dev/null.
void Silence() {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0) return;
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
}

// An Xvfb on the first free display number, which it reports through -displayfd.
class PrivateServer {
public:
    PrivateServer() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            Silence();
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-dpi", "96",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb did not start (is it installed?)");
        name_ = ":" + number;
    }
    ~PrivateServer() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    [[nodiscard]] const std::string& Name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }  // a window may go before we ask its name

bool IsForm1(Display* display, Window window) {
    char* name = nullptr;
    const bool named = XFetchName(display, window, &name) != 0 && name != nullptr;
    const bool match = named && std::strcmp(name, "Form1") == 0;
    if (name != nullptr) XFree(name);
    return match;
}

// Waits for the first MapNotify of a top-level window named "Form1".
Window WaitForForm1(Display* display) {
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && IsForm1(display, event.xmap.window)) return event.xmap.window;
        }
        if (::poll(&fd, 1, 30000) <= 0) throw std::runtime_error("no window \"Form1\" within 30 s");
    }
}

void AskToClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

Sample RunOnce(Display* display, const Program& program, const fs::path& folder) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        Silence();
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        ::execl(program.path.c_str(), program.path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const Window window = WaitForForm1(display);
    const auto mapped = Clock::now();
    AskToClose(display, window);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string(program.label) + " did not end normally");
    return {std::chrono::duration<double, std::milli>(mapped - start).count(),
            static_cast<double>(usage.ru_maxrss) / 1024.0};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Result {
    double milliseconds;
    double mebibytes;
};

}  // namespace

int main(int argc, char* argv[]) {
    try {
        const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
        // stayput runs from a folder of its own, where it keeps its Ini.ini.
        const fs::path folder = fs::temp_directory_path() / ("stayput-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        fs::copy_file(STAYPUT_EXE, folder / "stayput", fs::copy_options::overwrite_existing);
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        const std::vector<Program> programs = {
            {"raw Xlib", XLIB_EXE}, {"bare Qt 6", BAREQT_EXE}, {"stayput", (folder / "stayput").string()}};

        PrivateServer server;
        ::setenv("DISPLAY", server.Name().c_str(), 1);
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) throw std::runtime_error("cannot open " + server.Name());
        XSetErrorHandler(IgnoreXErrors);
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

        std::vector<std::vector<double>> times(programs.size()), memory(programs.size());
        for (const auto& program : programs) RunOnce(display, program, folder);  // warm the file cache
        for (int run = 0; run < runs; ++run) {
            for (std::size_t i = 0; i < programs.size(); ++i) {  // interleaved: drift hits all alike
                const Sample sample = RunOnce(display, programs[i], folder);
                times[i].push_back(sample.milliseconds);
                memory[i].push_back(sample.mebibytes);
            }
        }
        XCloseDisplay(display);
        fs::remove_all(folder);

        std::vector<Result> results;
        std::printf(
            "Start-up to first map of \"Form1\", %d runs each, medians (Xvfb %s, no window manager)\n", runs,
            server.Name().c_str());
        std::printf("  %-10s %10s %14s\n", "program", "time (ms)", "peak RSS (MiB)");
        for (std::size_t i = 0; i < programs.size(); ++i) {
            results.push_back({Median(times[i]), Median(memory[i])});
            std::printf("  %-10s %10.1f %14.1f\n", programs[i].label, results[i].milliseconds,
                        results[i].mebibytes);
        }
        const Result& xlib = results[0];
        const Result& qt = results[1];
        const Result& stayput = results[2];
        std::printf("  bare Qt 6 / raw Xlib: time %.2fx, memory %.2fx\n", qt.milliseconds / xlib.milliseconds,
                    qt.mebibytes / xlib.mebibytes);
        std::printf("  stayput / bare Qt 6:  time %.2fx, memory %.2fx   (goal: <= 1.10x each)\n",
                    stayput.milliseconds / qt.milliseconds, stayput.mebibytes / qt.mebibytes);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stayput_bench_startup: %s\n", error.what());
        return 1;
    }
}
