// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The session module alone, hosted by session_probe: a real XSMP conversation
// with the test session manager, the signals, and Qt's exit on a lost display.
#include <gtest/gtest.h>

#include <X11/SM/SM.h>

#include <csignal>
#include <string>
#include <vector>

#include "Desktop.h"  // the end-to-end harness
#include "SessionTestKit.h"
#include "TestSessionManager.h"
#include "support/RowName.h"

namespace sessiontest {
namespace {

using testsupport::PrintTo;

const std::string kProbe = SESSION_PROBE;

// The probe with `arguments` (its mode first), with exactly `env`, its
// output read back line by line; its standard error goes to `errors` when
// given.
Child StartProbe(std::vector<std::string> arguments, std::vector<std::string> env,
                 const std::string& directory = {}, const std::string& errors = {}) {
    ChildOptions o;
    o.argv = std::move(arguments);
    o.argv.insert(o.argv.begin(), kProbe);
    o.env = std::move(env);
    o.cwd = directory;
    o.out = Stream::Capture();
    if (!errors.empty()) {
        o.err = Stream::File(errors);
    }
    o.grace = 0s;
    return Child::Spawn(o);
}

// The probe's environment as a client of `manager`, at home in `home`.
std::vector<std::string> ClientEnvironment(const TestSessionManager& manager, const TempDir& home) {
    return {"SESSION_MANAGER=" + manager.Address(), "ICEAUTHORITY=" + home.Path() + "/ICEauthority",
            "HOME=" + home.Path(), "PATH=/usr/bin:/bin"};
}

// Each wait has a deadline of its own, so that a slow step cannot eat into
// the time of the ones after it.
constexpr auto kWait = 30s;

bool HasLine(Child& process, const std::string& line) {
    for (const auto& seen : process.Lines()) {
        if (seen == line) {
            return true;
        }
    }
    return false;
}

bool HasLineStarting(Child& process, const std::string& prefix) {
    for (const auto& seen : process.Lines()) {
        if (seen.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// What the manager does after the probe has registered, one step at a time.
enum class Step {
    kLogOut,            // SaveYourself for a shutdown, no interaction; waits for SaveYourselfDone
    kLogOutWithErrors,  // the same, errors may be shown; waits for the InteractRequest
    kGrantInteraction,  // Interact; waits for SaveYourselfDone
    kCheckpoint,
    kDie,
    kShutdownCancelled,
    kVanish,
    kSendSigint,
};

struct ConversationRow {
    const char* name;
    const char* mode;  // the probe's
    std::vector<Step> steps;
    std::vector<std::string> expected_lines;  // in this order, nothing else after "ready"
    std::vector<std::string> expected_log;    // the manager's, in this order
};
class Conversation : public ::testing::TestWithParam<ConversationRow> {};

TEST_P(Conversation, EndsAsTheManagerSays) {
    const ConversationRow& row = GetParam();
    TempDir home;
    TestSessionManager manager(home.Path() + "/ICEauthority");
    Child probe = StartProbe(
        {row.mode}, {"SESSION_MANAGER=" + manager.Address(), "ICEAUTHORITY=" + home.Path() + "/ICEauthority",
                     "HOME=" + home.Path(), "PATH=/usr/bin:/bin"});
    auto serve = [&] { manager.Serve(); };
    auto fds = [&] {
        std::vector<int> all = manager.Descriptors();
        all.push_back(probe.OutputFd());
        all.push_back(probe.Pidfd());
        return all;
    };
    ASSERT_TRUE(WaitUntil(
        Deadline(kWait), [&] { return HasLineStarting(probe, "ready "); }, fds(), serve))
        << probe.Describe();
    ASSERT_EQ(manager.Clients().size(), 1u);
    const SmClient& client = *manager.Clients().front();
    const std::string ready = "ready registered=yes id=" + client.id + " env=-";
    ASSERT_TRUE(HasLine(probe, ready)) << probe.Lines().front();

    int saves = 0;
    for (const Step step : row.steps) {
        switch (step) {
            case Step::kLogOut:
            case Step::kCheckpoint:
            case Step::kGrantInteraction:
                if (step == Step::kCheckpoint) {
                    manager.Checkpoint(client);
                } else if (step == Step::kLogOut) {
                    manager.SaveYourselfShutdown(client);
                } else {
                    manager.Interact(client);
                }
                ++saves;
                ASSERT_TRUE(WaitUntil(
                    Deadline(kWait), [&] { return client.save_yourself_done == saves; }, fds(), serve));
                EXPECT_TRUE(client.last_save_success);
                break;
            case Step::kLogOutWithErrors:
                manager.SaveYourselfShutdown(client, SmInteractStyleErrors);
                ASSERT_TRUE(WaitUntil(
                    Deadline(kWait), [&] { return client.interact_requests == 1; }, fds(), serve));
                EXPECT_EQ(client.save_yourself_done, saves);
                break;
            case Step::kDie:
                manager.Die(client);
                break;
            case Step::kShutdownCancelled:
                manager.ShutdownCancelled(client);
                break;
            case Step::kVanish:
                // Until the probe has closed its end it may not have seen the
                // loss yet; after that, a probe still alive survived it.
                manager.Vanish(client);
                ASSERT_TRUE(WaitUntil(
                    Deadline(kWait), [&] { return client.closed; }, fds(), serve));
                break;
            case Step::kSendSigint:
                probe.Kill(SIGINT);
                break;
        }
    }
    ASSERT_TRUE(WaitUntil(
        Deadline(kWait), [&] { return probe.HasExited(); }, fds(), serve));
    EXPECT_EQ(probe.Describe(), "exit 0");
    std::vector<std::string> expected{ready};
    expected.insert(expected.end(), row.expected_lines.begin(), row.expected_lines.end());
    EXPECT_EQ(probe.Lines(), expected);
    EXPECT_EQ(client.log, row.expected_log);
    EXPECT_EQ(manager.Clients().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Xsmp, Conversation,
    ::testing::Values(
        ConversationRow{"DieAfterShutdown",
                        "core",
                        {Step::kLogOut, Step::kDie},
                        {"end_for_log_out", "end_now"},
                        {"SaveYourselfDone"}},
        ConversationRow{"CancelledAfterShutdown",
                        "core",
                        {Step::kLogOut, Step::kShutdownCancelled},
                        {"end_for_log_out", "close_request", "loop_ended"},
                        {"SaveYourselfDone"}},
        ConversationRow{"CheckpointThenLogOut",
                        "core",
                        {Step::kCheckpoint, Step::kLogOut, Step::kDie},
                        {"end_for_log_out", "end_now"},
                        {"SaveYourselfDone", "SaveYourselfDone"}},
        // The manager disappears after the log-out's end: nobody is left to
        // send Die, so the probe ends by itself; libICE's own handler would
        // have ended it with exit(1).
        ConversationRow{"ManagerVanishesAfterSaveYourself",
                        "core",
                        {Step::kLogOut, Step::kVanish},
                        {"end_for_log_out", "close_request", "loop_ended"},
                        {"SaveYourselfDone"}},
        ConversationRow{"ManagerVanishesWhileIdle",
                        "core",
                        {Step::kVanish, Step::kSendSigint},
                        {"close_request", "loop_ended"},
                        {}},
        // An error of the end during a log-out: shown only in the client's
        // turn to interact, and the save is done only after it.
        ConversationRow{"ErrorShownInItsTurn",
                        "refused-save",
                        {Step::kLogOutWithErrors, Step::kGrantInteraction, Step::kDie},
                        {"end_for_log_out", "error_dialog shown", "end_now"},
                        {"InteractRequest error", "InteractDone", "SaveYourselfDone"}},
        ConversationRow{"ErrorNotShownWithoutInteraction",
                        "refused-save",
                        {Step::kLogOut, Step::kDie},
                        {"end_for_log_out", "error_dialog refused", "end_now"},
                        {"SaveYourselfDone"}},
        // Cancelled while the probe waits for its turn: the session goes on,
        // so the error is shown as at any time; no InteractDone is due.
        ConversationRow{"LogOutCancelledWhileWaitingForTheTurn",
                        "refused-save",
                        {Step::kLogOutWithErrors, Step::kShutdownCancelled},
                        {"end_for_log_out", "close_request", "error_dialog shown", "loop_ended"},
                        {"InteractRequest error", "SaveYourselfDone"}},
        ConversationRow{"DieWhileWaitingForTheTurn",
                        "refused-save",
                        {Step::kLogOutWithErrors, Step::kDie},
                        {"end_for_log_out", "end_now"},
                        {"InteractRequest error"}},
        ConversationRow{"ManagerVanishesWhileWaitingForTheTurn",
                        "refused-save",
                        {Step::kLogOutWithErrors, Step::kVanish},
                        {"end_for_log_out", "error_dialog refused", "close_request", "loop_ended"},
                        {"InteractRequest error"}}),
    testsupport::RowName<ConversationRow>);

TEST(Registration, AnnouncesRestartIfRunningWithTheExecutableAndItsId) {
    TempDir home;
    TestSessionManager manager(home.Path() + "/ICEauthority");
    Child probe =
        StartProbe({"core"},
                   {"SESSION_MANAGER=" + manager.Address(), "ICEAUTHORITY=" + home.Path() + "/ICEauthority",
                    "HOME=" + home.Path(), "PATH=/usr/bin:/bin"},
                   home.Path());
    std::vector<int> fds = manager.Descriptors();
    fds.push_back(probe.OutputFd());
    ASSERT_TRUE(WaitUntil(
        Deadline(kWait),
        [&] {
            return HasLineStarting(probe, "ready ") && !manager.Clients().empty() &&
                   manager.Clients().front()->properties.count("RestartStyleHint") == 1;
        },
        fds, [&] { manager.Serve(); }));
    const auto& props = manager.Clients().front()->properties;
    using Values = std::vector<std::string>;
    EXPECT_EQ(props.at("RestartStyleHint"), Values{std::string(1, static_cast<char>(SmRestartIfRunning))});
    EXPECT_EQ(props.at("RestartCommand"), (Values{kProbe, "-session", manager.Clients().front()->id}));
    EXPECT_EQ(props.at("CloneCommand"), Values{kProbe});
    EXPECT_EQ(props.at("Program"), Values{kProbe});
    EXPECT_EQ(props.at("ProcessID"), Values{std::to_string(probe.Pid())});
    EXPECT_EQ(props.at("CurrentDirectory"), Values{home.Path()});
    EXPECT_EQ(props.at("UserID").size(), 1u);
    probe.Kill(SIGTERM);
    ASSERT_TRUE(WaitUntil(Deadline(kWait), [&] { return probe.HasExited(); }, {probe.Pidfd()}));
    EXPECT_EQ(probe.Describe(), "exit 0");
}

// A manager that has taken the connection (the kernel has, for a listener
// that never accepts) and never answers: the probe comes up unregistered,
// saying so on standard error, instead of waiting for ever.
TEST(Registration, GivesUpOnASilentManager) {
    TempDir home;
    TestSessionManager silent(home.Path() + "/ICEauthority");  // never served
    Child probe = StartProbe({"core"}, ClientEnvironment(silent, home), {}, home.Path() + "/stderr");
    const std::vector<int> fds{probe.OutputFd(), probe.Pidfd()};
    ASSERT_TRUE(WaitUntil(
        Deadline(kWait), [&] { return HasLineStarting(probe, "ready ") || probe.HasExited(); }, fds))
        << probe.Describe();
    EXPECT_EQ(probe.Lines(), std::vector<std::string>{"ready registered=no id= env=-"});
    const std::string errors = ReadFile(home.Path() + "/stderr").value_or("");
    EXPECT_NE(errors.find("session_probe: the session manager did not answer within"), std::string::npos)
        << errors;
    EXPECT_TRUE(silent.Clients().empty());
    probe.Kill(SIGTERM);
    ASSERT_TRUE(WaitUntil(
        Deadline(kWait), [&] { return probe.HasExited(); }, fds));
    EXPECT_EQ(probe.Describe(), "exit 0");
    EXPECT_EQ(probe.Lines(), (std::vector<std::string>{"ready registered=no id= env=-", "end_now"}));
}

// A restored session: the manager starts the restart command of a client of
// the session it saved, and expects that client's id.
struct RestartRow {
    const char* name;
    bool id_known;          // the new manager accepts the old id
    bool argument_with_id;  // the id follows "-session"; else "-session" ends the command
};
class Restart : public ::testing::TestWithParam<RestartRow> {};

TEST_P(Restart, RegistersWithThePreviousId) {
    const RestartRow& row = GetParam();
    TempDir home;
    const std::vector<std::string> env_tail{"ICEAUTHORITY=" + home.Path() + "/ICEauthority",
                                            "HOME=" + home.Path(), "PATH=/usr/bin:/bin"};
    auto env_for = [&](const TestSessionManager& manager) {
        std::vector<std::string> env{"SESSION_MANAGER=" + manager.Address()};
        env.insert(env.end(), env_tail.begin(), env_tail.end());
        return env;
    };
    auto registered = [](TestSessionManager& manager, Child& probe) {
        std::vector<int> fds = manager.Descriptors();
        fds.push_back(probe.OutputFd());
        fds.push_back(probe.Pidfd());
        return WaitUntil(
            Deadline(kWait),
            [&] {
                return HasLineStarting(probe, "ready ") && !manager.Clients().empty() &&
                       manager.Clients().front()->properties.count("RestartCommand") == 1;
            },
            fds, [&] { manager.Serve(); });
    };

    std::vector<std::string> restart_command;
    std::string old_id;
    {
        TestSessionManager saved(home.Path() + "/ICEauthority");
        Child probe = StartProbe({"core"}, env_for(saved));
        ASSERT_TRUE(registered(saved, probe)) << probe.Describe();
        old_id = saved.Clients().front()->id;
        restart_command = saved.Clients().front()->properties.at("RestartCommand");
        probe.Kill(SIGTERM);
        ASSERT_TRUE(WaitUntil(Deadline(kWait), [&] { return probe.HasExited(); }, {probe.Pidfd()}));
    }
    ASSERT_EQ(restart_command, (std::vector<std::string>{kProbe, "-session", old_id}));
    if (!row.argument_with_id) {
        restart_command.pop_back();
    }

    TestSessionManager restoring(home.Path() + "/ICEauthority");
    if (row.id_known) {
        restoring.AcceptPreviousId(old_id);
    }
    restart_command.erase(restart_command.begin());  // StartProbe puts the probe first
    Child probe = StartProbe(restart_command, env_for(restoring));
    ASSERT_TRUE(registered(restoring, probe)) << probe.Describe();
    ASSERT_EQ(restoring.Clients().size(), 1u);
    const SmClient& client = *restoring.Clients().front();
    EXPECT_EQ(client.previous_id, row.argument_with_id ? old_id : "");
    if (row.id_known && row.argument_with_id) {
        EXPECT_EQ(client.id, old_id);
    } else {
        EXPECT_NE(client.id, old_id);
        EXPECT_FALSE(client.id.empty());
    }
    EXPECT_EQ(probe.Lines().front(), "ready registered=yes id=" + client.id + " env=-");
    // The next restart carries the id that this session knows it by.
    EXPECT_EQ(client.properties.at("RestartCommand"),
              (std::vector<std::string>{kProbe, "-session", client.id}));
    probe.Kill(SIGTERM);
    ASSERT_TRUE(WaitUntil(Deadline(kWait), [&] { return probe.HasExited(); }, {probe.Pidfd()}));
    EXPECT_EQ(probe.Describe(), "exit 0");
}

INSTANTIATE_TEST_SUITE_P(Xsmp, Restart,
                         ::testing::Values(RestartRow{"IdTheManagerKnows", true, true},
                                           // libSM registers again without it
                                           RestartRow{"IdTheManagerDoesNotKnow", false, true},
                                           RestartRow{"SessionArgumentWithoutAnId", true, false}),
                         testsupport::RowName<RestartRow>);

// A restored session asks for the window's state, workspace and layer
// beside the id; the probe starts so, and its next save announces them again.
struct WindowStateRow {
    const char* name;
    std::vector<std::string> arguments;  // after the probe's mode
    std::string expected_words;          // the probe's start, and the words its save announces after the id
};
class RestartState : public ::testing::TestWithParam<WindowStateRow> {};

TEST_P(RestartState, StartsInItAndAnnouncesItAtTheSave) {
    const WindowStateRow& row = GetParam();
    TempDir home;
    TestSessionManager manager(home.Path() + "/ICEauthority");
    const std::string old_id = "1restored-id";
    manager.AcceptPreviousId(old_id);
    std::vector<std::string> arguments{"window-state"};
    for (const std::string& argument : row.arguments) {
        arguments.push_back(argument == "ID" ? old_id : argument);
    }
    Child probe = StartProbe(arguments, ClientEnvironment(manager, home));
    auto fds = [&] {
        std::vector<int> all = manager.Descriptors();
        all.push_back(probe.OutputFd());
        all.push_back(probe.Pidfd());
        return all;
    };
    auto serve = [&] { manager.Serve(); };
    ASSERT_TRUE(WaitUntil(
        Deadline(kWait), [&] { return HasLineStarting(probe, "start ") || probe.HasExited(); }, fds(), serve))
        << probe.Describe();
    ASSERT_EQ(manager.Clients().size(), 1u);
    const SmClient& client = *manager.Clients().front();
    EXPECT_EQ(probe.Lines(), (std::vector<std::string>{"ready registered=yes id=" + client.id + " env=-",
                                                       "start " + row.expected_words}));

    manager.SaveYourselfShutdown(client);
    ASSERT_TRUE(WaitUntil(
        Deadline(kWait), [&] { return client.save_yourself_done == 1; }, fds(), serve));
    std::string announced;
    for (const std::string& word : client.properties.at("RestartCommand")) {
        announced += (announced.empty() ? "" : " ") + word;
    }
    EXPECT_EQ(announced, kProbe + " -session " + client.id + " " + row.expected_words);
    manager.Die(client);
    ASSERT_TRUE(WaitUntil(
        Deadline(kWait), [&] { return probe.HasExited(); }, fds(), serve));
    EXPECT_EQ(probe.Describe(), "exit 0");
}

INSTANTIATE_TEST_SUITE_P(
    Xsmp, RestartState,
    ::testing::Values(
        WindowStateRow{"Normal", {"-session", "ID", "-window-state", "normal"}, "-window-state normal"},
        WindowStateRow{
            "Maximised", {"-session", "ID", "-window-state", "maximised"}, "-window-state maximised"},
        WindowStateRow{
            "Minimised", {"-session", "ID", "-window-state", "minimised"}, "-window-state minimised"},
        WindowStateRow{
            "StateBeforeTheId", {"-window-state", "minimised", "-session", "ID"}, "-window-state minimised"},
        WindowStateRow{
            "Workspace", {"-session", "ID", "-workspace", "2"}, "-window-state normal -workspace 2"},
        WindowStateRow{
            "PinnedAndAbove",
            {"-session", "ID", "-window-state", "maximised", "-workspace", "all", "-layer", "above"},
            "-window-state maximised -workspace all -layer above"},
        WindowStateRow{"Below", {"-layer", "below", "-session", "ID"}, "-window-state normal -layer below"},
        // A word of another version starts the window as a plain start does.
        WindowStateRow{
            "UnknownWord", {"-session", "ID", "-window-state", "fullscreen"}, "-window-state normal"},
        WindowStateRow{"MalformedWorkspaceAndLayer",
                       {"-session", "ID", "-workspace", "2nd", "-layer", "top"},
                       "-window-state normal"},
        // The restart command of a version that carried no state.
        WindowStateRow{"NoStateWord", {"-session", "ID"}, "-window-state normal"},
        // Not a restart: the words alone ask nothing.
        WindowStateRow{"StateWithoutTheSessionId",
                       {"-window-state", "maximised", "-workspace", "1"},
                       "-window-state normal"}),
    testsupport::RowName<WindowStateRow>);

// An id on the command line that no session manager gives, of any length:
// dropped before libSM sees it (whose RegisterClient writes through a null
// pointer from 1,013 bytes on), with a line on standard error; the probe
// registers as a new client. An id that libSM can carry goes to the manager,
// which does not know it and gives a new one.
class SessionIdOfAnyLength : public ::testing::TestWithParam<IdLengthRow> {};

TEST_P(SessionIdOfAnyLength, RegistersAsANewClient) {
    const IdLengthRow& row = GetParam();
    TempDir home;
    TestSessionManager manager(home.Path() + "/ICEauthority");
    const std::string id = IdOfLength(row.length);
    Child probe = StartProbe({"window-state", "-session", id, "-window-state", "maximised"},
                             ClientEnvironment(manager, home), {}, home.Path() + "/stderr");
    std::vector<int> fds = manager.Descriptors();
    fds.push_back(probe.OutputFd());
    fds.push_back(probe.Pidfd());
    ASSERT_TRUE(WaitUntil(
        Deadline(kWait), [&] { return HasLineStarting(probe, "start ") || probe.HasExited(); }, fds,
        [&] { manager.Serve(); }))
        << probe.Describe();
    ASSERT_FALSE(probe.HasExited()) << probe.Describe();
    ASSERT_EQ(manager.Clients().size(), 1u);
    const SmClient& client = *manager.Clients().front();
    EXPECT_EQ(client.previous_id, row.dropped ? "" : id);
    EXPECT_NE(client.id, id);
    // A dropped id is no restart: the window's words go with it.
    EXPECT_EQ(probe.Lines(), (std::vector<std::string>{"ready registered=yes id=" + client.id + " env=-",
                                                       row.dropped ? "start -window-state normal"
                                                                   : "start -window-state maximised"}));
    const std::string errors = ReadFile(home.Path() + "/stderr").value_or("");
    EXPECT_EQ(errors, row.dropped ? DroppedIdLine("session_probe", row.length) : "");
    probe.Kill(SIGTERM);
    ASSERT_TRUE(WaitUntil(Deadline(kWait), [&] { return probe.HasExited(); }, {probe.Pidfd()}));
    EXPECT_EQ(probe.Describe(), "exit 0");
}

INSTANTIATE_TEST_SUITE_P(
    Xsmp, SessionIdOfAnyLength,
    ::testing::Values(IdLengthRow{"Empty", 0, true}, IdLengthRow{"Of1000Bytes", 1000, false},
                      IdLengthRow{"Of1012Bytes", 1012, false}, IdLengthRow{"Of1013Bytes", 1013, true},
                      IdLengthRow{"Of1024Bytes", 1024, true}, IdLengthRow{"Of10000Bytes", 10000, true}),
    testsupport::RowName<IdLengthRow>);

struct SignalRow {
    const char* name;
    const char* mode;
    int signal_number;  // 0: none sent by the test
    std::vector<std::string> expected_lines;
};
class Signals : public ::testing::TestWithParam<SignalRow> {};

TEST_P(Signals, ReachTheLoop) {
    const SignalRow& row = GetParam();
    TempDir home;
    Child probe = StartProbe({row.mode}, {"HOME=" + home.Path(), "PATH=/usr/bin:/bin"});
    const std::vector<int> fds{probe.OutputFd(), probe.Pidfd()};
    ASSERT_TRUE(WaitUntil(
        Deadline(kWait), [&] { return HasLineStarting(probe, "ready ") || probe.HasExited(); }, fds));
    if (row.signal_number != 0) {
        probe.Kill(row.signal_number);
    }
    ASSERT_TRUE(WaitUntil(
        Deadline(kWait), [&] { return probe.HasExited(); }, fds));
    EXPECT_EQ(probe.Describe(), "exit 0");
    std::vector<std::string> expected{"ready registered=no id= env=-"};
    expected.insert(expected.end(), row.expected_lines.begin(), row.expected_lines.end());
    EXPECT_EQ(probe.Lines(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Posix, Signals,
    ::testing::Values(SignalRow{"SigtermEndsNow", "core", SIGTERM, {"end_now"}},
                      SignalRow{"SighupEndsNow", "core", SIGHUP, {"end_now"}},
                      SignalRow{"SigintIsACloseRequest", "core", SIGINT, {"close_request", "loop_ended"}},
                      // Raised before the QCoreApplication exists: kept in the
                      // pipe and handled once the loop runs.
                      SignalRow{"SigtermDuringStartUpWaitsForTheLoop", "startup-signal", 0, {"end_now"}}),
    testsupport::RowName<SignalRow>);

struct DisplayRow {
    const char* name;
    const char* mode;
    const char* expected_exit;
    std::vector<std::string> expected_lines;
};
class DisplayLoss : public ::testing::TestWithParam<DisplayRow> {};

TEST_P(DisplayLoss, TurnsQtsExitIntoTheEnd) {
    const DisplayRow& row = GetParam();
    TempDir home;
    e2e::DesktopOptions bare;  // no window manager: the probe shows no window
    bare.wm = e2e::Wm::kNoWm;
    e2e::Desktop desktop(bare);
    Child probe = StartProbe(
        {row.mode}, {"HOME=" + home.Path(), "PATH=/usr/bin:/bin", "DISPLAY=" + desktop.DisplayName()});
    const std::vector<int> fds{probe.OutputFd(), probe.Pidfd()};
    ASSERT_TRUE(WaitUntil(
        Deadline(kWait), [&] { return HasLineStarting(probe, "ready ") || probe.HasExited(); }, fds));
    desktop.StopServer();
    ASSERT_TRUE(WaitUntil(
        Deadline(kWait), [&] { return probe.HasExited(); }, fds));
    EXPECT_EQ(probe.Describe(), row.expected_exit);
    std::vector<std::string> expected{"ready registered=no id= env=-"};
    expected.insert(expected.end(), row.expected_lines.begin(), row.expected_lines.end());
    EXPECT_EQ(probe.Lines(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Xcb, DisplayLoss,
    ::testing::Values(DisplayRow{"ArmedEndsWithZero", "gui", "exit 0", {"end_without_display"}},
                      // What the hook is there for: Qt's own reaction is exit(1).
                      DisplayRow{"UnarmedQtExitsWithOne", "gui-unarmed", "exit 1", {}}),
    testsupport::RowName<DisplayRow>);

}  // namespace
}  // namespace sessiontest
