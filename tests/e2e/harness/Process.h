// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// What the end-to-end tests add to the shared child processes: their
// default streams, short-lived tools, and the check that nothing outlives a
// test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/Child.h"
#include "support/Wait.h"

namespace e2e {

// The clock, the deadline and the child processes are the shared test support's.
using testsupport::Child;
using testsupport::ChildOptions;
using testsupport::Clock;
using testsupport::Deadline;
using testsupport::ExitStatus;
using testsupport::Stream;

// Options for a program on the test desktop: it reads nothing and writes to
// /dev/null until the caller names its log files, and is given a few seconds
// to end on SIGTERM.
ChildOptions QuietOptions();

// Runs a short-lived helper (xdotool, wmctrl, ...) to its end. Throws when it
// cannot start, outlives the deadline, or fails; the message carries its stderr.
std::string RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& scratch_dir,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Ends every process that this test process started and that is still alive,
// including orphans reparented to us (we are a child subreaper). Returns how
// many there were, so a test can tell that nothing was left behind.
int ReapLeftovers();

// The processes that are children of this one right now.
std::vector<pid_t> ChildPids();

// Makes orphaned descendants come back to this process instead of init, so
// that ReapLeftovers() sees them.
void BecomeSubreaper();

}  // namespace e2e
