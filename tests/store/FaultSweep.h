// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// A sweep in the manner of SQLite's I/O error tests, over the fault shim:
// every system call of one step failed in turn, once and for good.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "FaultShim.h"

namespace fault {

// Runs `step` with each of its counted calls failed in turn, once and then
// on every later call of its name too (Plan::fail_repeats), with EIO,
// ENOSPC and, once only, EINTR (a signal storm that never ends is no fault
// of the disk), until a run in which no call fails. `step` arms the plan
// it is given, does its work, and returns what Disarm reports; each run is
// traced with its fault.
inline void EachCallFailingInTurn(const std::function<Report(const Plan& plan)>& step) {
    for (const bool lasting : {false, true}) {
        for (const int error : {EIO, ENOSPC, EINTR}) {
            if (lasting && error == EINTR) continue;
            bool done = false;
            for (long n = 1; n < 100 && !done; ++n) {
                SCOPED_TRACE(std::string(lasting ? "every try: " : "once: ") + std::strerror(error) +
                             " at call " + std::to_string(n));
                Plan plan;
                plan.fail_at = n;
                plan.error = error;
                plan.fail_repeats = lasting;
                done = !step(plan).fired;
            }
            EXPECT_TRUE(done) << "a step of more than 100 calls";
        }
    }
}

}  // namespace fault
