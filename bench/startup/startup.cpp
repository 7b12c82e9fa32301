// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Start-up benchmark (a program to run by hand, not a test): the time from
// the start of the process to the first mapping of its window "Form1", and
// the peak resident memory over the whole run, for stayput, for a bare Qt 6
// program (the toolkit's floor) and for a raw Xlib window (the display's
// floor). It starts an Xvfb of its own, with no window manager, so that the
// figures are of the programs alone; each program is closed through
// WM_DELETE_WINDOW once mapped, and its peak memory read from wait4().
// With --latency, the same over a slow link instead (Latency.cpp).
// Usage: stayput_bench_startup [runs per program, default 15]
//        stayput_bench_startup --latency [pairs, default 10] [round trips in ms, default 0 10 40]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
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
#include <string_view>
#include <vector>

#include "BenchSupport.h"

namespace {

using bench::Clock;
namespace fs = std::filesystem;

struct Program {
    const char* label;
    std::string path;
};

struct Sample {
    double milliseconds;
    double mebibytes;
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
    const pid_t pid = bench::Spawn({program.path}, {}, -1, folder.string());
    const Window window = WaitForForm1(display);
    const auto mapped = Clock::now();
    AskToClose(display, window);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(std::string(program.label) + " did not end normally");
    return {bench::Milliseconds(mapped - start), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

struct Result {
    double milliseconds;
    double mebibytes;
};

}  // namespace

int main(int argc, char* argv[]) {
    try {
        if (argc > 1 && std::string_view(argv[1]) == "--latency") {
            const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
            std::vector<double> round_trips;
            for (int i = 3; i < argc; ++i) round_trips.push_back(std::atof(argv[i]));
            if (round_trips.empty()) round_trips = {0, 10, 40};
            return bench::RunLatencyMode(pairs, round_trips);
        }
        const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
        // stayput runs from a folder of its own, where it keeps its Ini.ini.
        const fs::path folder = fs::temp_directory_path() / ("stayput-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        fs::copy_file(STAYPUT_EXE, folder / "stayput", fs::copy_options::overwrite_existing);
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        const std::vector<Program> programs = {
            {"raw Xlib", XLIB_EXE}, {"bare Qt 6", BAREQT_EXE}, {"stayput", (folder / "stayput").string()}};

        bench::PrivateServer server;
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
            results.push_back({bench::Median(times[i]), bench::Median(memory[i])});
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
