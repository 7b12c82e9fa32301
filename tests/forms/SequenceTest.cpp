// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Whether an event came before the server had handled a request: events
// carry the low 16 bits of the sequence number, which wrap around.
#include <gtest/gtest.h>

#include <cstdint>

#include "WindowSystem.h"
#include "support/RowName.h"

namespace {

using testsupport::PrintTo;

struct SequenceRow {
    const char* name;
    std::uint16_t event_sequence;
    unsigned int request;
    bool before;
};

class MadeBefore : public ::testing::TestWithParam<SequenceRow> {};

TEST_P(MadeBefore, ComparesOnTheSixteenBitCircle) {
    const auto& row = GetParam();
    EXPECT_EQ(forms::x11::MadeBefore(row.event_sequence, row.request), row.before)
        << "event " << row.event_sequence << ", request " << row.request;
}

INSTANTIATE_TEST_SUITE_P(Forms, MadeBefore,
                         ::testing::Values(SequenceRow{"one_behind", 99, 100, true},
                                           // The event that handling the request made carries its number.
                                           SequenceRow{"the_request_itself", 100, 100, false},
                                           SequenceRow{"one_after", 101, 100, false},
                                           SequenceRow{"behind_across_the_wrap", 65535, 65536 + 2, true},
                                           SequenceRow{"after_across_the_wrap", 3, 65536 + 2, false},
                                           SequenceRow{"request_past_65536", 4, 3 * 65536 + 5, true},
                                           SequenceRow{"half_the_circle_behind", 5, 5 + 32767, true},
                                           SequenceRow{"half_the_circle_apart_counts_as_after", 5 + 32768, 5,
                                                       false}),
                         testsupport::RowName<SequenceRow>);

}  // namespace
