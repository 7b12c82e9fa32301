// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The restart command's words on their own: what a restored start reads from
// its command line, which words it drops, and what a save writes back.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "RestartCommand.h"
#include "support/RowName.h"

namespace session {

// Printers for the failure messages, found beside the types.
void PrintTo(const WindowPlacement& window, std::ostream* os) {
    *os << "{state " << static_cast<int>(window.state) << ", workspace "
        << (window.workspace ? std::to_string(*window.workspace) : std::string("none")) << ", layer "
        << static_cast<int>(window.layer) << "}";
}

namespace {

using testsupport::PrintTo;

// The leading 1 matters: the rows of MalformedId show ids that start with 0 or with a letter being
// refused, so an id without a version digit here would fail the tests that expect this one back.
const std::string kId = "1restored-id";
// Kept with its %zu unfilled, as a pattern for DroppedId. The line carries the length of the
// refused id and not its bytes, so control characters from the command line never reach the
// message.
const std::string kDroppedId =
    "ignoring -session on the command line: not a session manager's client id (%zu bytes); registering as a "
    "new client";

// Puts the length where the three characters %zu stand: for "0abc" the line says "(4 bytes)". The
// pattern must keep its %zu, since replace throws std::out_of_range when find comes back with
// npos.
std::string DroppedId(std::size_t length) {
    std::string line = kDroppedId;
    line.replace(line.find("%zu"), 3, std::to_string(length));
    return line;
}

// One command line and all that reading it must give. An empty dropped list is a claim too: the
// words were taken, or passed over without a line.
struct ReadRow {
    const char* name;
    std::vector<std::string> arguments;  // after the program
    std::optional<std::string> client_id;
    WindowPlacement window;
    std::vector<std::string> dropped;
};
class ReadRestart : public ::testing::TestWithParam<ReadRow> {};

// The program's path goes in front because ReadRestartCommand takes the whole command, and the
// rows list only what follows it. The dropped lines are compared as whole strings, so a change of
// wording in the reader has to be made here as well.
TEST_P(ReadRestart, TakesWellFormedWordsAndDropsTheRest) {
    const ReadRow& row = GetParam();
    std::vector<std::string> command{"/opt/stayput"};
    command.insert(command.end(), row.arguments.begin(), row.arguments.end());
    const RestartRequest request = ReadRestartCommand(command);
    EXPECT_EQ(request.client_id, row.client_id);
    EXPECT_EQ(request.window, row.window);
    EXPECT_EQ(request.dropped, row.dropped);
}

// The window with nothing asked of it: normal state, no workspace, normal layer. It is also what a
// request holds when its id is missing or refused.
constexpr WindowPlacement kPlain{};
constexpr auto kMaximised = WindowState::kMaximised;

// A bad value costs only its own flag: UnknownState loses the state but keeps workspace 1. Two
// cases are passed over without a line: later repeats of a flag, and window words that come
// without an id. The largest workspace is 4294967294, because the next number, 0xFFFFFFFF, stands
// for all.
INSTANTIATE_TEST_SUITE_P(
    Words, ReadRestart,
    ::testing::Values(
        ReadRow{"Nothing", {}, std::nullopt, kPlain, {}},
        ReadRow{"IdAlone", {"-session", kId}, kId, kPlain, {}},
        ReadRow{"EveryWord",
                {"-session", kId, "-window-state", "maximised", "-workspace", "3", "-layer", "above"},
                kId,
                {kMaximised, 3, Layer::kAbove},
                {}},
        ReadRow{"AnyOrder",
                {"-layer", "below", "-workspace", "0", "-session", kId, "-window-state", "minimised"},
                kId,
                {WindowState::kMinimised, 0, Layer::kBelow},
                {}},
        ReadRow{"PinnedToEveryWorkspace",
                {"-session", kId, "-workspace", "all"},
                kId,
                {{}, kAllWorkspaces, {}},
                {}},
        ReadRow{"LargestWorkspace",
                {"-session", kId, "-workspace", "4294967294"},
                kId,
                {{}, 4294967294U, {}},
                {}},
        ReadRow{"NormalLayer", {"-session", kId, "-layer", "normal"}, kId, kPlain, {}},
        ReadRow{"VersionTwoId",
                {"-session", "2f81c1f8e-47a0-4c1a-bd6c-7f8b5b0cf4e1"},
                "2f81c1f8e-47a0-4c1a-bd6c-7f8b5b0cf4e1",
                kPlain,
                {}},
        ReadRow{"FirstOccurrenceCounts",
                {"-session", kId, "-workspace", "1", "-workspace", "2", "-session", "1other"},
                kId,
                {{}, 1, {}},
                {}},
        // Without the id the words are no restart: the window opens plainly.
        ReadRow{
            "WordsWithoutTheId", {"-window-state", "maximised", "-workspace", "2"}, std::nullopt, kPlain, {}},
        ReadRow{"UnknownState",
                {"-session", kId, "-window-state", "fullscreen", "-workspace", "1"},
                kId,
                {{}, 1, {}},
                {"ignoring -window-state on the command line: not normal, maximised or minimised"}},
        ReadRow{"UnknownLayer",
                {"-session", kId, "-layer", "top"},
                kId,
                kPlain,
                {"ignoring -layer on the command line: not above, below or normal"}},
        ReadRow{"FlagWithoutItsValue",
                {"-session", kId, "-workspace"},
                kId,
                kPlain,
                {"ignoring -workspace on the command line: without a value"}}),
    testsupport::RowName<ReadRow>);

// Each of these is not a workspace as the save writes it; the id beside it
// still stands.
struct WorkspaceRow {
    const char* name;
    const char* word;
};
class MalformedWorkspace : public ::testing::TestWithParam<WorkspaceRow> {};

// An empty word still counts as a value, so it gets this line and not the "without a value" one
// that a flag at the end of the command gets.
TEST_P(MalformedWorkspace, IsDroppedWithALine) {
    const RestartRequest request =
        ReadRestartCommand({"stayput", "-session", kId, "-workspace", GetParam().word});
    EXPECT_EQ(request.client_id, kId);
    EXPECT_EQ(request.window, kPlain);
    EXPECT_EQ(request.dropped, std::vector<std::string>{
                                   "ignoring -workspace on the command line: not a workspace number or all"});
}

// The reader takes only the spelling that a save writes, so "01" and "+1" are refused although
// they name a workspace. 4294967296 is one past 32 bits and would become workspace 0 if it were
// cut down instead of refused.
INSTANTIATE_TEST_SUITE_P(
    Words, MalformedWorkspace,
    ::testing::Values(WorkspaceRow{"Empty", ""}, WorkspaceRow{"Negative", "-1"}, WorkspaceRow{"Signed", "+1"},
                      WorkspaceRow{"TrailingText", "1st"}, WorkspaceRow{"LeadingBlank", " 1"},
                      WorkspaceRow{"LeadingZero", "01"}, WorkspaceRow{"Hexadecimal", "0x1"},
                      // 0xFFFFFFFF is written as "all", never as a number
                      WorkspaceRow{"AllAsANumber", "4294967295"}, WorkspaceRow{"TooLarge", "4294967296"},
                      WorkspaceRow{"AllInCapitals", "ALL"}),
    testsupport::RowName<WorkspaceRow>);

// Ids that no session manager gives: dropped before anything reaches libSM,
// and the window's words with them, as without an id.
struct IdRow {
    const char* name;
    std::string id;
};
class MalformedId : public ::testing::TestWithParam<IdRow> {};

TEST_P(MalformedId, IsDroppedWithTheWindowsWords) {
    const IdRow& row = GetParam();
    // Asked directly as well as through the command, so that the check and the reader cannot come
    // to disagree.
    EXPECT_FALSE(IsClientId(row.id));
    const RestartRequest request =
        ReadRestartCommand({"stayput", "-session", row.id, "-window-state", "maximised", "-workspace", "1"});
    EXPECT_EQ(request.client_id, std::nullopt);
    EXPECT_EQ(request.window, kPlain);
    // Exactly one line, for the id: the state and the workspace go with it unmentioned, though
    // both are well formed.
    EXPECT_EQ(request.dropped, std::vector<std::string>{DroppedId(row.id.size())});
}

// Lengths are in bytes: the NonAscii id shows five characters but counts six, as its last one
// takes two. OneByteTooLong is the digit plus kLongestClientId letters, so one over the limit.
INSTANTIATE_TEST_SUITE_P(Ids, MalformedId,
                         ::testing::Values(IdRow{"Empty", ""}, IdRow{"VersionZero", "0abc"},
                                           IdRow{"NoVersion", "abc"}, IdRow{"Blank", "1ab c"},
                                           IdRow{"ControlByte", "1ab\x1b[2J"},
                                           IdRow{"NonAscii", "1caf\xc3\xa9"},
                                           IdRow{"OneByteTooLong", "1" + std::string(kLongestClientId, 'a')},
                                           IdRow{"TenThousandBytes", "1" + std::string(9999, 'a')}),
                         testsupport::RowName<IdRow>);

// The other side of the limit: the digit and kLongestClientId - 1 letters make exactly
// kLongestClientId bytes, which must still pass.
TEST(Ids, TheLongestThatLibSmTakesIsAnId) {
    EXPECT_TRUE(IsClientId("1" + std::string(kLongestClientId - 1, 'a')));
}

struct WriteRow {
    const char* name;
    // Empty when no save has noted a window yet; the command then ends after the id.
    std::optional<WindowPlacement> window;
    std::vector<std::string> words;  // after the program and "-session ID"
};
class WriteRestart : public ::testing::TestWithParam<WriteRow> {};

// Checks the words themselves and then the way back, so writer and reader cannot drift apart
// together unnoticed.
TEST_P(WriteRestart, WritesWhatTheSaveNotedAndReadsItBack) {
    const WriteRow& row = GetParam();
    std::vector<std::string> expected{"/opt/stayput", "-session", kId};
    expected.insert(expected.end(), row.words.begin(), row.words.end());
    const std::vector<std::string> command = RestartCommandFor("/opt/stayput", kId, row.window);
    EXPECT_EQ(command, expected);
    const RestartRequest read = ReadRestartCommand(command);
    EXPECT_EQ(read.client_id, kId);
    // No window and a plain one are written differently but read back the same, hence the fallback
    // to kPlain.
    EXPECT_EQ(read.window, row.window.value_or(kPlain));
    EXPECT_TRUE(read.dropped.empty());
}

// The state is written whenever there is a window, even when normal, while a normal layer and a
// missing workspace are left out. Workspace 0 is a real one and must be written, so it may not be
// treated as none.
INSTANTIATE_TEST_SUITE_P(
    Words, WriteRestart,
    ::testing::Values(WriteRow{"BeforeAnySave", std::nullopt, {}},
                      WriteRow{"NoWorkspace", kPlain, {"-window-state", "normal"}},
                      WriteRow{"Workspace",
                               WindowPlacement{kMaximised, 2, {}},
                               {"-window-state", "maximised", "-workspace", "2"}},
                      WriteRow{"Pinned",
                               WindowPlacement{{}, kAllWorkspaces, Layer::kAbove},
                               {"-window-state", "normal", "-workspace", "all", "-layer", "above"}},
                      WriteRow{"Below",
                               WindowPlacement{WindowState::kMinimised, 0, Layer::kBelow},
                               {"-window-state", "minimised", "-workspace", "0", "-layer", "below"}}),
    testsupport::RowName<WriteRow>);

}  // namespace
}  // namespace session
