// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// A path split at its last "/": the folder (with its "/") and the file name.
#include <gtest/gtest.h>

#include <string>

#include "SysUtils.h"
#include "support/RowName.h"

namespace {

using testsupport::PrintTo;

// Splits each path of a table with both extract functions and compares the two parts with the row.
// A path without a slash is all file name, and one ending in a slash is all folder.
struct PathRow {
    const char* name;
    std::string path;
    std::string folder;
    std::string file_name;
};

class PathParts : public ::testing::TestWithParam<PathRow> {};

TEST_P(PathParts, SplitAtTheLastSlash) {
    const PathRow& row = GetParam();
    EXPECT_EQ(sysutils::ExtractFilePath(row.path), row.folder);
    EXPECT_EQ(sysutils::ExtractFileName(row.path), row.file_name);
    // The folder keeps its slash, so a plain join must give the path back: "/tmp/" and ".hidden"
    // make "/tmp/.hidden". A byte lost between the parts, or held by both, breaks this.
    EXPECT_EQ(sysutils::ExtractFilePath(row.path) + sysutils::ExtractFileName(row.path), row.path);
}

INSTANTIATE_TEST_SUITE_P(
    SysUtils, PathParts,
    ::testing::Values(PathRow{"absolute", "/opt/stayput/bin/stayput", "/opt/stayput/bin/", "stayput"},
                      PathRow{"in_the_root", "/stayput", "/", "stayput"},
                      PathRow{"no_folder", "stayput", "", "stayput"},
                      PathRow{"dots_stay_in_the_name", "/a.b/my.stay.put", "/a.b/", "my.stay.put"},
                      PathRow{"hidden_name", "/tmp/.hidden", "/tmp/", ".hidden"},
                      PathRow{"ends_in_a_slash", "/tmp/", "/tmp/", ""}, PathRow{"empty", "", "", ""},
                      PathRow{"backslash_is_no_separator", "/a\\b", "/", "a\\b"}),
    testsupport::RowName<PathRow>);

}  // namespace
