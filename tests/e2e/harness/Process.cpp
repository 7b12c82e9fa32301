// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "Process.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "support/Files.h"

namespace e2e {

// Runs helper tools for the tests and clears away processes that outlive one. RunTool builds on
// QuietOptions and sends output to numbered files, which it reads back once the tool has ended.
// ReapLeftovers kills what ChildPids lists, and sees orphaned descendants only if BecomeSubreaper
// was called before they were orphaned.
ChildOptions QuietOptions() {
    ChildOptions o;
    o.in = Stream::Null();
    o.out = Stream::Null();
    o.err = Stream::Null();
    return o;
}

std::string RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& scratch_dir, std::chrono::milliseconds timeout) {
    static int counter = 0;
    const std::string base = scratch_dir + "/tool" + std::to_string(++counter);
    ChildOptions o = QuietOptions();
    o.argv = argv;
    o.env = env;
    o.out = Stream::File(base + ".out");
    o.err = Stream::File(base + ".err");
    Child tool = Child::Spawn(o);
    const auto status = tool.Wait(Deadline(timeout));
    std::string what;
    for (const auto& a : argv) what += a + " ";
    if (!status) throw std::runtime_error(what + "did not finish in time");
    const std::string out = testsupport::ReadFile(base + ".out").value_or("");
    if (!status->exited || status->code != 0)
        throw std::runtime_error(what + "failed (" + status->Describe() +
                                 "): " + testsupport::ReadFile(base + ".err").value_or(""));
    return out;
}

void BecomeSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::vector<pid_t> ChildPids() {
    std::vector<pid_t> children;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* t = readdir(tasks)) {
            if (t->d_name[0] == '.') continue;
            // The kernel keeps a separate list for each thread, holding the children that thread
            // forked.
            std::ifstream in(std::string("/proc/self/task/") + t->d_name + "/children");
            for (pid_t c; in >> c;) children.push_back(c);
        }
        closedir(tasks);
    }
    return children;
}

int ReapLeftovers() {
    int found = 0;
    // Killing a child hands its own children to this subreaper, so the list is read again until it
    // is empty: a shell with a sleeping child takes two passes and counts 2.
    for (;;) {
        int status = 0;
        // Children that have already ended are collected first; they stay listed until waited for
        // and would be counted as alive.
        while (waitpid(-1, &status, WNOHANG) > 0) {
        }
        const std::vector<pid_t> children = ChildPids();
        if (children.empty()) return found;
        for (pid_t c : children) {
            ++found;
            kill(c, SIGKILL);
            waitpid(c, &status, 0);
        }
    }
}

}  // namespace e2e
