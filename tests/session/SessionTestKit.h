// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// What the session tests share beside the end-to-end harness's desktop: the
// waits, folders, files and child processes of the shared test support.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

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

// A restart command's client id of `length` bytes, of a session manager's
// form as far as its bytes go: "1" and then "a"s.
inline std::string IdOfLength(std::size_t length) {
    return length == 0 ? std::string() : "1" + std::string(length - 1, 'a');
}

// The line a program named `program` writes when it drops such an id.
inline std::string DroppedIdLine(const std::string& program, std::size_t length) {
    return program + ": ignoring -session on the command line: not a session manager's client id (" +
           std::to_string(length) + " bytes); registering as a new client\n";
}

// One length of id for the rows that start a client with it, and whether
// the id is dropped before libSM sees it.
struct IdLengthRow {
    const char* name;
    std::size_t length;
    bool dropped;
};

}  // namespace sessiontest
