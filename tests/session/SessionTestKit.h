// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// What the session tests share beside the end-to-end harness's desktop: the
// waits, folders, files and child processes of the shared test support.
#pragma once

#include <chrono>

#include "support/Child.h"
#include "support/Files.h"
#include "support/TempDir.h"
#include "support/Wait.h"

namespace sessiontest {

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::ChildOptions;
using testsupport::Clock;
using testsupport::Deadline;
using testsupport::ReadFile;
using testsupport::Stream;
using testsupport::TempDir;
using testsupport::WaitUntil;
using testsupport::WriteFile;

// Whether a child runs as the caller or as the unprivileged "nobody".
enum class RunAs { kCaller, kNobody };

}  // namespace sessiontest
