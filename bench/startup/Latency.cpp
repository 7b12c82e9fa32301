// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The latency mode: stayput and a bare Qt 6 program, in interleaved pairs,
// each talking to Xvfb through the delay proxy (an `ssh -X` link of a given
// round-trip time) while openbox and a probe client talk to Xvfb directly.
// Per run it takes the time from exec to the window being viewable, the
// blocking round trips the program waits for in each phase (from the wait
// log that WaitLog.cpp writes into the program), and the longest time the
// probe, another client of the same display, waits for one reply: a server
// grab shows there.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr auto kDeadline = std::chrono::seconds(60);

// From exec to viewable, and from the close request, sent as soon as the
// window is viewable, to the exit.
enum Phase { kStart, kClose, kPhases };

struct Subject {
    const char* label;
    std::string path;
};

struct RunFigures {
    double viewable_ms = 0;
    double close_to_exit_ms = 0;
    double start_to_exit_ms = 0;
    std::array<double, kPhases> waits{};    // blocking calls
    std::array<double, kPhases> blocked{};  // of them, those that waited a quarter of the round trip or more
    double stall_ms = 0;
};

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }  // a window may go before we look at it

// Another client of the display, asking the server something trivial in a
// loop about once a millisecond, directly (not through the proxy): the
// longest wait for one answer is the longest the server kept it waiting.
class StallProbe {
public:
    explicit StallProbe(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_) != 0) throw std::runtime_error("probe cannot connect");
        thread_ = std::thread([this] { Loop(); });
    }
    ~StallProbe() {
        stop_ = true;
        thread_.join();
        xcb_disconnect(connection_);
    }
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

    void Reset() { longest_ns_ = 0; }
    [[nodiscard]] double LongestMs() const { return static_cast<double>(longest_ns_.load()) / 1e6; }

private:
    void Loop() {
        while (!stop_) {
            const auto start = Clock::now();
            std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
            const auto ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            auto longest = longest_ns_.load();
            while (ns > longest && !longest_ns_.compare_exchange_weak(longest, ns)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    xcb_connection_t* connection_;
    std::atomic<bool> stop_ = false;
    std::atomic<std::int64_t> longest_ns_ = 0;
    std::thread thread_;
};

// The delay proxy in front of `server`; its own display for the programs.
class Proxy {
public:
    Proxy(const std::string& server, double round_trip_ms) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = Spawn({DELAY_EXE, server, std::to_string(round_trip_ms)}, {}, fds[1]);
        ::close(fds[1]);
        name_ = ReadDisplayName(fds[0], "the delay proxy did not start");
    }
    ~Proxy() { Stop(pid_); }
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    [[nodiscard]] const std::string& Name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// The bench's own direct connection: sees windows appear and map, and asks
// the program to close.
class Watcher {
public:
    explicit Watcher(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (display_ == nullptr) throw std::runtime_error("cannot open " + display);
        XSetErrorHandler(IgnoreXErrors);
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask | PropertyChangeMask);
        net_close_window_ = XInternAtom(display_, "_NET_CLOSE_WINDOW", False);
        wm_check_ = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    }
    ~Watcher() { XCloseDisplay(display_); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Until a window manager advertises itself on the root.
    void WaitForWindowManager() {
        WaitFor([&](const XEvent&) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XGetWindowProperty(display_, DefaultRootWindow(display_), wm_check_, 0, 1, False, XA_WINDOW,
                               &type, &format, &count, &after, &data);
            if (data != nullptr) XFree(data);
            return count == 1;
        });
    }

    // Until a top-level window named "Form1" is viewable; that window.
    Window WaitForViewableForm1() {
        candidates_.clear();
        Window found = None;
        WaitFor([&](const XEvent& event) {
            if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(display_)) {
                candidates_.push_back(event.xcreatewindow.window);
                XSelectInput(display_, event.xcreatewindow.window, StructureNotifyMask);
            }
            if (event.type != MapNotify) return false;
            for (const Window window : candidates_) {
                XWindowAttributes attributes{};
                if (IsForm1(window) && XGetWindowAttributes(display_, window, &attributes) != 0 &&
                    attributes.map_state == IsViewable) {
                    found = window;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // As a user's click on the close box does: through the window manager.
    void AskToClose(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = net_close_window_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2;  // from a pager, so the manager does as asked
        XSendEvent(display_, DefaultRootWindow(display_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(display_);
    }

private:
    bool IsForm1(Window window) {
        char* name = nullptr;
        const bool named = XFetchName(display_, window, &name) != 0 && name != nullptr;
        const bool match = named && std::strcmp(name, "Form1") == 0;
        if (name != nullptr) XFree(name);
        return match;
    }

    // Handles events until `done` says so (checked once before any event).
    template <class Done>
    void WaitFor(Done done) {
        const auto deadline = Clock::now() + kDeadline;
        XEvent none{};
        if (done(none)) return;
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (done(event)) return;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) < 0)
                throw std::runtime_error("nothing within 60 s");
        }
    }

    Display* display_;
    Atom net_close_window_, wm_check_;
    std::vector<Window> candidates_;
};

// The program's own blocking calls from its wait log, counted per phase.
void CountWaits(const fs::path& log, pid_t pid, const std::array<Clock::time_point, kPhases + 1>& bounds,
                double round_trip_ms, RunFigures& figures) {
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        char kind[16];
        int process = 0;
        long long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%15s %d %lld %lld", kind, &process, &start, &end) != 4) continue;
        if (process != pid) continue;
        const Clock::time_point at{std::chrono::nanoseconds(start)};
        for (std::size_t phase = kPhases; phase-- > 0;) {
            if (at < bounds[phase]) continue;
            figures.waits[phase] += 1;
            if (round_trip_ms > 0 && static_cast<double>(end - start) / 1e6 >= round_trip_ms / 4)
                figures.blocked[phase] += 1;
            break;
        }
    }
}

RunFigures RunOnce(Watcher& watcher, StallProbe& probe, const Subject& subject, const std::string& display,
                   const fs::path& folder, double round_trip_ms) {
    const fs::path log = folder / "waits.log";
    fs::remove(log);
    std::array<Clock::time_point, kPhases + 1> bounds;
    probe.Reset();
    bounds[kStart] = Clock::now();
    const pid_t pid = Spawn({subject.path},
                            // Over a real remote link Qt finds shared memory unusable and
                            // does without; the proxy is local and cannot pass on the file
                            // descriptors that shared memory brings.
                            {"DISPLAY=" + display, "QT_XCB_NO_MITSHM=1", "LD_PRELOAD=" WAITLOG_LIBRARY,
                             "STAYPUT_BENCH_WAIT_LOG=" + log.string()},
                            -1, folder.string());
    const Window window = watcher.WaitForViewableForm1();
    bounds[kClose] = Clock::now();
    watcher.AskToClose(window);
    int status = 0;
    ::waitpid(pid, &status, 0);
    bounds[kPhases] = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string(subject.label) + " did not end normally");

    RunFigures figures;
    figures.viewable_ms = Milliseconds(bounds[kClose] - bounds[kStart]);
    figures.close_to_exit_ms = Milliseconds(bounds[kPhases] - bounds[kClose]);
    figures.start_to_exit_ms = Milliseconds(bounds[kPhases] - bounds[kStart]);
    figures.stall_ms = probe.LongestMs();
    CountWaits(log, pid, bounds, round_trip_ms, figures);
    return figures;
}

// Medians of each figure over the runs.
RunFigures Medians(const std::vector<RunFigures>& runs) {
    auto median = [&](auto member) {
        std::vector<double> values;
        for (const RunFigures& run : runs) values.push_back(member(run));
        return Median(values);
    };
    RunFigures m;
    m.viewable_ms = median([](const RunFigures& r) { return r.viewable_ms; });
    m.close_to_exit_ms = median([](const RunFigures& r) { return r.close_to_exit_ms; });
    m.start_to_exit_ms = median([](const RunFigures& r) { return r.start_to_exit_ms; });
    m.stall_ms = median([](const RunFigures& r) { return r.stall_ms; });
    for (std::size_t p = 0; p < kPhases; ++p) {
        m.waits[p] = median([p](const RunFigures& r) { return r.waits[p]; });
        m.blocked[p] = median([p](const RunFigures& r) { return r.blocked[p]; });
    }
    return m;
}

double Longest(const std::vector<RunFigures>& runs) {
    double longest = 0;
    for (const RunFigures& run : runs) longest = std::max(longest, run.stall_ms);
    return longest;
}

void PrintRow(const char* label, const RunFigures& m, double longest_stall) {
    std::printf("  %-9s %9.1f %10.1f %9.1f   %3.0f/%2.0f     %3.0f/%2.0f    %6.1f %6.1f\n", label,
                m.viewable_ms, m.close_to_exit_ms, m.start_to_exit_ms, m.waits[kStart], m.waits[kClose],
                m.blocked[kStart], m.blocked[kClose], m.stall_ms, longest_stall);
}

}  // namespace

int RunLatencyMode(int pairs, const std::vector<double>& round_trips_ms) {
    const fs::path folder = fs::temp_directory_path() / ("stayput-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    fs::copy_file(STAYPUT_EXE, folder / "stayput", fs::copy_options::overwrite_existing);
    const std::vector<Subject> subjects = {{"bare Qt 6", BAREQT_EXE},
                                           {"stayput", (folder / "stayput").string()}};

    PrivateServer server;
    Watcher watcher(server.Name());
    const pid_t openbox = Spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + server.Name()});
    watcher.WaitForWindowManager();
    StallProbe probe(server.Name());

    std::printf(
        "Latency: Xvfb %s with openbox; the programs through a delay proxy; %d interleaved pairs per "
        "round trip; medians\n",
        server.Name().c_str(), pairs);
    std::printf(
        "  times in ms from exec; the close is asked for once the window is viewable; waits: blocking\n"
        "  calls before viewable/after the close; blocked: of them, those that waited >= RTT/4; stall:\n"
        "  the longest a direct client waited for one reply (median, worst)\n");
    for (const double rtt : round_trips_ms) {
        Proxy proxy(server.Name(), rtt);
        std::vector<std::vector<RunFigures>> runs(subjects.size());
        for (const Subject& subject : subjects)  // warm the file cache
            RunOnce(watcher, probe, subject, proxy.Name(), folder, rtt);
        for (int pair = 0; pair < pairs; ++pair)
            for (std::size_t i = 0; i < subjects.size(); ++i) {
                const std::size_t which =
                    pair % 2 == 0 ? i : subjects.size() - 1 - i;  // ABBA: drift hits both
                runs[which].push_back(RunOnce(watcher, probe, subjects[which], proxy.Name(), folder, rtt));
            }
        std::printf("RTT %g ms\n  %-9s %9s %10s %9s   %-9s %-9s %6s %6s\n", rtt, "program", "viewable",
                    "close>exit", "exit", "waits", "blocked", "stall", "worst");
        std::vector<RunFigures> medians;
        for (std::size_t i = 0; i < subjects.size(); ++i) {
            medians.push_back(Medians(runs[i]));
            PrintRow(subjects[i].label, medians.back(), Longest(runs[i]));
        }
        const RunFigures& qt = medians[0];
        const RunFigures& stayput = medians[1];
        std::printf(
            "  stayput / bare Qt 6: viewable %.3fx (%+.0f ms), close>exit %.3fx (%+.0f ms), exit %.3fx "
            "(%+.0f ms); waits %+.0f/%+.0f\n",
            stayput.viewable_ms / qt.viewable_ms, stayput.viewable_ms - qt.viewable_ms,
            stayput.close_to_exit_ms / qt.close_to_exit_ms, stayput.close_to_exit_ms - qt.close_to_exit_ms,
            stayput.start_to_exit_ms / qt.start_to_exit_ms, stayput.start_to_exit_ms - qt.start_to_exit_ms,
            stayput.waits[kStart] - qt.waits[kStart], stayput.waits[kClose] - qt.waits[kClose]);
        std::fflush(stdout);
    }
    Stop(openbox);
    fs::remove_all(folder);
    return 0;
}

}  // namespace bench
