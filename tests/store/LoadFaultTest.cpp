// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Every system call of a read fails in turn, once or for good: the answer
// says found (with the value), absent, or unreadable (with the errno),
// never "absent" for a file that could not be read, and the read changes
// nothing and leaves nothing behind. FaultShim.cpp takes the place of the C
// library's file functions in this executable.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "FaultShim.h"
#include "FaultSweep.h"
#include "Store.h"
#include "StoreTestKit.h"

namespace storetest {
namespace {

using testsupport::PrintTo;
using Names = std::vector<std::string>;

struct LoadRow {
    std::string name;
    std::optional<std::string> file;  // nullopt: no file
    bool through_symlink = false;     // "Ini.ini" is a link to "real.ini"
    std::string key;                  // sought in [Position]
    store::ReadResult expected;       // without a fault
};

// The calls whose failure a read gets over without trying again: a lock it
// cannot take (it reads what is there), a close after the read.
bool ReadGoesOnWithout(const std::string& call) { return call == "fcntl" || call == "close"; }

std::vector<LoadRow> LoadRows() {
    const std::string file = "; kept\n[Position]\nX=321\nY=7\n[Checked]\nBoolean=1\n";
    std::string big = "[Other]\n";
    while (big.size() < 3 * 512 * 1024) big += "k" + std::to_string(big.size()) + "=some value\n";
    big += "[Position]\nX=321\n";
    return {
        {"Found", file, false, "X", Found("321")},
        {"KeyAbsent", file, false, "Z", kAbsent},
        {"NoFile", std::nullopt, false, "X", kAbsent},
        {"ThroughSymlink", file, true, "X", Found("321")},
        {"AfterSeveralReads", big, false, "X", Found("321")},
    };
}

class LoadFaults : public testing::TestWithParam<LoadRow> {};

// One call failed in turn, with EIO, ENOSPC or EINTR: the read tries again
// and gives what it gives without a fault. The same call failing on every
// try (EIO, ENOSPC): unreadable with that errno, unless the read needs the
// call not (the lock, the close), and the failing call was tried again.
TEST_P(LoadFaults, EachCallFailingInTurnGivesTheRightAnswer) {
    const LoadRow& row = GetParam();
    fault::EachCallFailingInTurn([&](const fault::Plan& plan) {
        const TempDir dir;
        const std::string path = dir / "Ini.ini";
        const std::string target = row.through_symlink ? dir / "real.ini" : path;
        if (row.through_symlink) {
            EXPECT_EQ(::symlink("real.ini", path.c_str()), 0);
        }
        if (row.file) WriteBytes(target, *row.file, 0640);
        const Names before = ListDir(dir.Path());
        fault::Arm(plan);
        store::WaitBudget budget;
        const store::ReadResult result = store::ReadValue(path, "Position", row.key, budget);
        const fault::Report report = fault::Disarm();
        if (!plan.fail_repeats || !report.fired || ReadGoesOnWithout(report.failed_call)) {
            EXPECT_EQ(result, row.expected) << "after a failing " << report.failed_call;
        } else {
            EXPECT_EQ(result, Unreadable(plan.error)) << "after a failing " << report.failed_call;
            // A failing call ends a try: one more of its name is the next try.
            EXPECT_NE(std::find(report.log.begin() + plan.fail_at, report.log.end(), report.failed_call),
                      report.log.end())
                << report.failed_call << " was not tried again";
        }
        EXPECT_FILE_EQ(ReadBytes(target), row.file);
        EXPECT_EQ(ListDir(dir.Path()), before) << "a name left behind";
        return report;
    });
}

INSTANTIATE_TEST_SUITE_P(Store, LoadFaults, testing::ValuesIn(LoadRows()), RowName<LoadRow>);

}  // namespace
}  // namespace storetest
