// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "RestartCommand.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace session {
namespace {

// The flags, as toolkits name their own session arguments.
constexpr std::string_view kSessionFlag = "-session";
constexpr std::string_view kStateFlag = "-window-state";
constexpr std::string_view kWorkspaceFlag = "-workspace";
constexpr std::string_view kLayerFlag = "-layer";
constexpr std::string_view kAllWorkspacesWord = "all";

// A row of a table that is read both ways: WordFor turns a value into its word for a save,
// ValueFor turns the word back at a restart, so one table keeps both directions in step.
template <class Value>
struct Word {
    Value value;
    std::string_view word;
};

// The normal state stays first, since WordFor falls back to the first row.
constexpr std::array<Word<WindowState>, 3> kStateWords{{{WindowState::kNormal, "normal"},
                                                        {WindowState::kMaximised, "maximised"},
                                                        {WindowState::kMinimised, "minimised"}}};
constexpr std::array<Word<Layer>, 3> kLayerWords{
    {{Layer::kNormal, "normal"}, {Layer::kAbove, "above"}, {Layer::kBelow, "below"}}};

// A value that is in no row gives the first row's word, so the table must not be empty.
template <class Value, std::size_t Count>
std::string_view WordFor(const std::array<Word<Value>, Count>& words, Value value) {
    const auto* found =
        std::find_if(words.begin(), words.end(), [&](const auto& w) { return w.value == value; });
    return found != words.end() ? found->word : words.front().word;
}

// The match is exact and minds case: "above" gives Layer::kAbove, "Above" gives nullopt.
template <class Value, std::size_t Count>
std::optional<Value> ValueFor(const std::array<Word<Value>, Count>& words, std::string_view word) {
    const auto* found =
        std::find_if(words.begin(), words.end(), [&](const auto& w) { return w.word == word; });
    return found != words.end() ? std::optional<Value>(found->value) : std::nullopt;
}

// A workspace number as the save writes it (plain decimal, no sign, no
// leading zero), or "all"; nothing else, so "1st" or " 1" is no workspace.
std::optional<std::uint32_t> WorkspaceFor(std::string_view word) {
    if (word == kAllWorkspacesWord) return kAllWorkspaces;
    // "0" alone passes, while "07" is refused.
    if (word.empty() || (word.size() > 1 && word.front() == '0')) return std::nullopt;
    std::uint32_t number = 0;
    // For an unsigned type from_chars takes no sign and skips no blanks. "1st" parses as 1 without
    // an error, so only the comparison of the end pointer refuses it; "4294967296" fails as out of
    // range. "4294967295" fits but equals kAllWorkspaces, which may be spelled only as "all".
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    if (error != std::errc() || end != word.data() + word.size() || number == kAllWorkspaces)
        return std::nullopt;
    return number;
}

std::string WorkspaceWord(std::uint32_t workspace) {
    return workspace == kAllWorkspaces ? std::string(kAllWorkspacesWord) : std::to_string(workspace);
}

// Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they are above
// 0x7f).
bool IsPrintableWithoutBlanks(char c) { return c > ' ' && c < 0x7f; }

// The first value after each flag, checked; the lines for those dropped.
class Reader {
public:
    explicit Reader(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    // The value that follows the first `flag`, if any; a flag that ends the
    // command is noted as dropped.
    std::optional<std::string_view> ValueOf(std::string_view flag) {
        // The search skips the program's own name; an empty vector has none to skip, and begin() +
        // 1 would then lie past its end.
        const auto found =
            std::find(arguments_.begin() + (arguments_.empty() ? 0 : 1), arguments_.end(), flag);
        if (found == arguments_.end()) return std::nullopt;
        if (found + 1 == arguments_.end()) {
            Drop(flag, "without a value");
            return std::nullopt;
        }
        // The next word counts as the value even when it is itself a flag: in "-session -layer
        // above" the id is "-layer", which IsClientId refuses, and the search for "-layer" still
        // finds "above".
        return std::string_view(*(found + 1));
    }

    // `flag`'s value turned into a value by `parse`, or nullopt with a line
    // saying why it was dropped.
    template <class Parse>
    auto Checked(std::string_view flag, Parse parse, std::string_view wanted)
        -> decltype(parse(std::string_view())) {
        const auto value = ValueOf(flag);
        // ValueOf has already noted a flag that ends the command, so no second line is added here.
        if (!value) return std::nullopt;
        auto parsed = parse(*value);
        if (!parsed) Drop(flag, "not " + std::string(wanted));
        return parsed;
    }

    void Drop(std::string_view flag, const std::string& why) {
        dropped_.push_back("ignoring " + std::string(flag) + " on the command line: " + why);
    }

    // Empties the reader's list into the result, so it is called after the last check.
    std::vector<std::string> TakeDropped() { return std::move(dropped_); }

private:
    // Held by reference, and ValueOf returns views into these strings: the vector must outlive the
    // reader and those views.
    const std::vector<std::string>& arguments_;
    std::vector<std::string> dropped_;
};

}  // namespace

bool IsClientId(std::string_view id) noexcept {
    // The test for empty comes first because front() needs at least one character.
    return !id.empty() && id.size() <= kLongestClientId && (id.front() == '1' || id.front() == '2') &&
           std::all_of(id.begin(), id.end(), IsPrintableWithoutBlanks);
}

RestartRequest ReadRestartCommand(const std::vector<std::string>& arguments) {
    Reader reader(arguments);
    RestartRequest request;
    if (const auto id = reader.ValueOf(kSessionFlag)) {
        if (IsClientId(*id)) {
            request.client_id = std::string(*id);
        } else {
            // Never shown: it may be anything, of any length.
            reader.Drop(kSessionFlag, "not a session manager's client id (" + std::to_string(id->size()) +
                                          " bytes); registering as a new client");
        }
    }
    // These three are checked even without a valid id, so a malformed word gets its line in either
    // case.
    const auto state = reader.Checked(
        kStateFlag, [](std::string_view w) { return ValueFor(kStateWords, w); },
        "normal, maximised or minimised");
    const auto workspace = reader.Checked(kWorkspaceFlag, WorkspaceFor, "a workspace number or all");
    const auto layer = reader.Checked(
        kLayerFlag, [](std::string_view w) { return ValueFor(kLayerWords, w); }, "above, below or normal");
    // The window's words belong to the restored session: without its id
    // they are no restart.
    if (request.client_id) {
        request.window = {state.value_or(WindowState::kNormal), workspace, layer.value_or(Layer::kNormal)};
    }
    request.dropped = reader.TakeDropped();
    return request;
}

std::vector<std::string> RestartCommandFor(const std::string& program, const std::string& client_id,
                                           const std::optional<WindowPlacement>& window) {
    std::vector<std::string> command{program, std::string(kSessionFlag), client_id};
    if (!window) return command;
    // The state is written even when it is normal; a layer left out reads back as normal. A
    // maximised window on workspace 2, kept above, adds "-window-state maximised -workspace 2
    // -layer above".
    command.insert(command.end(),
                   {std::string(kStateFlag), std::string(WordFor(kStateWords, window->state))});
    if (window->workspace)
        command.insert(command.end(), {std::string(kWorkspaceFlag), WorkspaceWord(*window->workspace)});
    if (window->layer != Layer::kNormal)
        command.insert(command.end(),
                       {std::string(kLayerFlag), std::string(WordFor(kLayerWords, window->layer))});
    return command;
}

}  // namespace session
