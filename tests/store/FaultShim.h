// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Fault injection for the store's system calls. FaultShim.cpp defines the C
// library's file functions (open, openat, openat2 through syscall, read, writev, pwritev, fsync,
// linkat, symlinkat, renameat, renameat2, unlinkat, fchmod, fchown, flock, fcntl, fstat, fstatat,
// ftruncate, faccessat, readlinkat, the f*xattr calls, close) in the test executable itself, so
// they take the place of the C library's for the whole process, just as an
// LD_PRELOAD library would: the store's code is the real one, unchanged.
// Disarmed, each call goes straight on to the C library's function. Armed,
// each call is counted, and the plan can fail the Nth with an errno (and
// every later call of its name), or kill the process with SIGKILL right
// before the Nth.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace fault {

struct Plan {
    long fail_at = 0;        // 1-based number of the counted call that fails; 0: none
    int error = 0;           // its errno
    long kill_at = 0;        // SIGKILL right before this counted call; 0: never
    int tmpfile_error = 0;   // when not 0, every O_TMPFILE open fails with it (not counted)
    int symlink_error = 0;   // when not 0, every symlinkat fails with it (not counted), as on FAT
    int exchange_error = 0;  // when not 0, every RENAME_EXCHANGE fails with it (not counted), as on NFS
    // When set, the process stops itself (SIGSTOP) right before the first
    // counted call of this name, as a writer held up by the system would.
    std::string stop_before;
    // When set, the process stops itself right after the first counted call
    // of this name (before the next counted call).
    std::string stop_after;
    // When set, the process sleeps `slow_for` right before the first counted
    // call of this name, as a writer on a slow disk would.
    std::string slow_before{};
    std::chrono::milliseconds slow_for{0};
    // When set, called with the name of each counted call, right before it.
    std::function<void(const char* call)> observe;
    // When set, every counted call of the fail_at call's name after it fails
    // too, with the same errno: a fault that does not pass.
    bool fail_repeats = false;
};

struct Report {
    long calls = 0;                // counted calls while armed
    bool fired = false;            // the fail_at call was reached
    std::string failed_call;       // its name, with "(O_TMPFILE)" for such opens
    std::vector<std::string> log;  // every counted call, in order
};

void Arm(const Plan& plan);
Report Disarm();

// The number (1-based, as Plan::fail_at counts) of the first call named
// `call` in `report`'s log; 0 when there is none.
long FirstCall(const Report& report, const std::string& call);

}  // namespace fault
