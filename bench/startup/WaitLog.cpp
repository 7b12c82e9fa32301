// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The latency benchmark's count of blocking X round trips: a library loaded
// into the program under test with LD_PRELOAD. Every libxcb call that waits
// for the server's answer (xcb_wait_for_reply, xcb_wait_for_reply64,
// xcb_request_check; Xlib's replies go through the second) or opens a
// connection (xcb_connect, and the call behind it that Xlib makes) is written
// to the file named by STAYPUT_BENCH_WAIT_LOG, one line per call:
//   <kind> <process id> <start ns> <end ns>        (CLOCK_MONOTONIC)
// Children inherit the library (dbus-launch, which Qt may start): the
// process id tells their lines apart.
// With STAYPUT_BENCH_WAIT_STACKS=1 each line is followed by the caller's
// frames as "  <module>+0x<offset>", for addr2line -e <module> <offset>.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

int LogFile() {
    static const int fd = [] {
        const char* path = std::getenv("STAYPUT_BENCH_WAIT_LOG");
        return path != nullptr ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }();
    return fd;
}

bool WithStacks() {
    static const bool stacks = [] {
        const char* value = std::getenv("STAYPUT_BENCH_WAIT_STACKS");
        return value != nullptr && value[0] == '1';
    }();
    return stacks;
}

std::int64_t Now() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// xcb_connect opens its connection through the call Xlib uses: count once.
thread_local int connect_depth = 0;

void Write(const char* text, int length) {
    if (length > 0) (void)!::write(LogFile(), text, static_cast<std::size_t>(length));
}

void Log(const char* kind, std::int64_t start) {
    if (LogFile() < 0) return;
    char line[4096];
    int length = std::snprintf(line, sizeof line, "%s %d %lld %lld\n", kind, static_cast<int>(::getpid()),
                               static_cast<long long>(start), static_cast<long long>(Now()));
    if (WithStacks()) {
        void* frames[24];
        const int count = ::backtrace(frames, 24);
        for (int i = 1; i < count && length < static_cast<int>(sizeof line) - 300; ++i) {
            Dl_info info{};
            if (::dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr) continue;
            const auto offset = reinterpret_cast<std::uintptr_t>(frames[i]) -
                                reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 1;
            length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                                    "  %s+0x%lx\n", info.dli_fname, static_cast<unsigned long>(offset));
        }
    }
    Write(line, length);
}

template <class Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e) {
    static const auto next =
        Next<void* (*)(xcb_connection_t*, unsigned int, xcb_generic_error_t**)>(__func__);
    const std::int64_t start = Now();
    void* reply = next(c, request, e);
    Log("reply", start);
    return reply;
}

void* xcb_wait_for_reply64(xcb_connection_t* c, std::uint64_t request, xcb_generic_error_t** e) {
    static const auto next =
        Next<void* (*)(xcb_connection_t*, std::uint64_t, xcb_generic_error_t**)>(__func__);
    const std::int64_t start = Now();
    void* reply = next(c, request, e);
    Log("reply", start);
    return reply;
}

xcb_generic_error_t* xcb_request_check(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    static const auto next = Next<xcb_generic_error_t* (*)(xcb_connection_t*, xcb_void_cookie_t)>(__func__);
    const std::int64_t start = Now();
    xcb_generic_error_t* error = next(c, cookie);
    Log("check", start);
    return error;
}

xcb_connection_t* xcb_connect(const char* display, int* screen) {
    static const auto next = Next<xcb_connection_t* (*)(const char*, int*)>(__func__);
    const std::int64_t start = Now();
    ++connect_depth;
    xcb_connection_t* c = next(display, screen);
    if (--connect_depth == 0) Log("connect", start);
    return c;
}

xcb_connection_t* xcb_connect_to_display_with_auth_info(const char* display, xcb_auth_info_t* auth,
                                                        int* screen) {
    static const auto next = Next<xcb_connection_t* (*)(const char*, xcb_auth_info_t*, int*)>(__func__);
    const std::int64_t start = Now();
    ++connect_depth;
    xcb_connection_t* c = next(display, auth, screen);
    if (--connect_depth == 0) Log("connect", start);
    return c;
}

}  // extern "C"
