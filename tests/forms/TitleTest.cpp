// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The application title from the executable's path: the file name cut before
// its first ".", the first character kept, the rest lower-cased.
#include <gtest/gtest.h>

#include "ApplicationTitle.h"
#include "support/RowName.h"

namespace {

using testsupport::PrintTo;

// Passes each row's path to forms::ApplicationTitleFor and compares the answer with the title in
// the same row. The paths need not exist for the table's sake: a row holds text alone, and the
// test creates no file.
struct TitleRow {
    const char* name;
    const char* path;
    const char* title;
};

class Title : public ::testing::TestWithParam<TitleRow> {};

TEST_P(Title, FromTheExecutablesPath) {
    EXPECT_EQ(forms::ApplicationTitleFor(GetParam().path), GetParam().title);
}

// "/a.b/c.d/STAYPUT" gives "Stayput" because dots in folders do not count, while ".STAYPUT" gives
// "" because its first dot is at position 0. In the last row the four bytes F0 9D 90 80 are one
// character, so lower-casing has to start at "XYZ", not at the second byte.
INSTANTIATE_TEST_SUITE_P(Forms, Title,
                         ::testing::Values(TitleRow{"plain", "/usr/bin/stayput", "stayput"},
                                           TitleRow{"capitals_and_extension", "/opt/STAYPUT.bin", "Stayput"},
                                           TitleRow{"mixed_case", "/home/a/StayPut", "Stayput"},
                                           TitleRow{"several_dots", "/tmp/my.stay.put", "my"},
                                           TitleRow{"dot_in_a_folder_only", "/a.b/c.d/STAYPUT", "Stayput"},
                                           TitleRow{"no_folder", "STAYPUT.EXE", "Stayput"},
                                           TitleRow{"dot_first", "/tmp/.STAYPUT", ""},
                                           TitleRow{"accented_capitals", "/tmp/ÉTÉ.bin", "Été"},
                                           TitleRow{"first_character_outside_the_basic_plane",
                                                    "/tmp/\xF0\x9D\x90\x80XYZ", "\xF0\x9D\x90\x80xyz"}),
                         testsupport::RowName<TitleRow>);

}  // namespace
