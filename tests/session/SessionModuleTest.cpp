// The session module alone, hosted by session_probe: a real XSMP conversation
// with the test session manager, the signals, and Qt's exit on a lost display.
#include <gtest/gtest.h>

#include <X11/SM/SM.h>

#include <csignal>
#include <string>
#include <vector>

#include "Desktop.h"  // the end-to-end harness
#include "Support.h"
#include "TestSessionManager.h"
#include "support/RowName.h"

namespace sessiontest {
namespace {

const std::string kProbe = SESSION_PROBE;

// The probe in `mode`, with exactly `env`, its output read back line by line.
Child StartProbe(const std::string& mode, std::vector<std::string> env, const std::string& directory = {}) {
    ChildOptions o;
    o.argv = {kProbe, mode};
    o.env = std::move(env);
    o.cwd = directory;
    o.out = Stream::Capture();
    o.grace = 0s;
    return Child::Spawn(o);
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
enum class Step { SaveYourselfShutdown, Checkpoint, Die, ShutdownCancelled, Vanish, SendSigint };

struct ConversationRow {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected_lines;  // in this order, nothing else after "ready"
    int expected_save_done;
};
void PrintTo(const ConversationRow& row, std::ostream* out) { *out << row.name; }

class Conversation : public ::testing::TestWithParam<ConversationRow> {};

TEST_P(Conversation, EndsAsTheManagerSays) {
    const ConversationRow& row = GetParam();
    TempDir home;
    TestSessionManager manager(home.path() + "/ICEauthority");
    Child probe = StartProbe(
        "core", {"SESSION_MANAGER=" + manager.Address(), "ICEAUTHORITY=" + home.path() + "/ICEauthority",
                 "HOME=" + home.path(), "PATH=/usr/bin:/bin"});
    auto serve = [&] { manager.Serve(); };
    auto fds = [&] {
        std::vector<int> all = manager.Descriptors();
        all.push_back(probe.output_fd());
        all.push_back(probe.pidfd());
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
            case Step::SaveYourselfShutdown:
            case Step::Checkpoint:
                if (step == Step::Checkpoint) {
                    manager.Checkpoint(client);
                } else {
                    manager.SaveYourselfShutdown(client);
                }
                ++saves;
                ASSERT_TRUE(WaitUntil(
                    Deadline(kWait), [&] { return client.save_yourself_done == saves; }, fds(), serve));
                EXPECT_TRUE(client.last_save_success);
                break;
            case Step::Die:
                manager.Die(client);
                break;
            case Step::ShutdownCancelled:
                manager.ShutdownCancelled(client);
                break;
            case Step::Vanish:
                // Until the probe has closed its end it may not have seen the
                // loss yet; after that, a probe still alive survived it.
                manager.Vanish(client);
                ASSERT_TRUE(WaitUntil(
                    Deadline(kWait), [&] { return client.closed; }, fds(), serve));
                break;
            case Step::SendSigint:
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
    EXPECT_EQ(client.save_yourself_done, row.expected_save_done);
    EXPECT_EQ(client.interact_requests, 0);
    EXPECT_EQ(manager.Clients().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Xsmp, Conversation,
    ::testing::Values(
        ConversationRow{"die_after_shutdown", {Step::SaveYourselfShutdown, Step::Die}, {"end_now"}, 1},
        ConversationRow{"cancelled_after_shutdown",
                        {Step::SaveYourselfShutdown, Step::ShutdownCancelled},
                        {"close_request", "loop_ended"},
                        1},
        ConversationRow{"checkpoint_then_log_out",
                        {Step::Checkpoint, Step::SaveYourselfShutdown, Step::Die},
                        {"end_now"},
                        2},
        // The manager disappears: the probe must stay up (libICE's own
        // handler would exit(1)) and still end normally on the next request.
        ConversationRow{"manager_vanishes_after_save_yourself",
                        {Step::SaveYourselfShutdown, Step::Vanish, Step::SendSigint},
                        {"close_request", "loop_ended"},
                        1},
        ConversationRow{"manager_vanishes_while_idle",
                        {Step::Vanish, Step::SendSigint},
                        {"close_request", "loop_ended"},
                        0}),
    testsupport::RowName<ConversationRow>);

TEST(Registration, AnnouncesRestartIfRunningWithTheExecutable) {
    TempDir home;
    TestSessionManager manager(home.path() + "/ICEauthority");
    Child probe =
        StartProbe("core",
                   {"SESSION_MANAGER=" + manager.Address(), "ICEAUTHORITY=" + home.path() + "/ICEauthority",
                    "HOME=" + home.path(), "PATH=/usr/bin:/bin"},
                   home.path());
    std::vector<int> fds = manager.Descriptors();
    fds.push_back(probe.output_fd());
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
    EXPECT_EQ(props.at("RestartCommand"), Values{kProbe});
    EXPECT_EQ(props.at("CloneCommand"), Values{kProbe});
    EXPECT_EQ(props.at("Program"), Values{kProbe});
    EXPECT_EQ(props.at("ProcessID"), Values{std::to_string(probe.pid())});
    EXPECT_EQ(props.at("CurrentDirectory"), Values{home.path()});
    EXPECT_EQ(props.at("UserID").size(), 1u);
    probe.Kill(SIGTERM);
    ASSERT_TRUE(WaitUntil(Deadline(kWait), [&] { return probe.HasExited(); }, {probe.pidfd()}));
    EXPECT_EQ(probe.Describe(), "exit 0");
}

struct SignalRow {
    const char* name;
    const char* mode;
    int signal_number;  // 0: none sent by the test
    std::vector<std::string> expected_lines;
};
void PrintTo(const SignalRow& row, std::ostream* out) { *out << row.name; }

class Signals : public ::testing::TestWithParam<SignalRow> {};

TEST_P(Signals, ReachTheLoop) {
    const SignalRow& row = GetParam();
    TempDir home;
    Child probe = StartProbe(row.mode, {"HOME=" + home.path(), "PATH=/usr/bin:/bin"});
    const std::vector<int> fds{probe.output_fd(), probe.pidfd()};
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
    ::testing::Values(SignalRow{"sigterm_ends_now", "core", SIGTERM, {"end_now"}},
                      SignalRow{"sighup_ends_now", "core", SIGHUP, {"end_now"}},
                      SignalRow{"sigint_is_a_close_request", "core", SIGINT, {"close_request", "loop_ended"}},
                      // Raised before the QCoreApplication exists: kept in the
                      // pipe and handled once the loop runs.
                      SignalRow{
                          "sigterm_during_start_up_waits_for_the_loop", "startup-signal", 0, {"end_now"}}),
    testsupport::RowName<SignalRow>);

struct DisplayRow {
    const char* name;
    const char* mode;
    const char* expected_exit;
    std::vector<std::string> expected_lines;
};
void PrintTo(const DisplayRow& row, std::ostream* out) { *out << row.name; }

class DisplayLoss : public ::testing::TestWithParam<DisplayRow> {};

TEST_P(DisplayLoss, TurnsQtsExitIntoTheEnd) {
    const DisplayRow& row = GetParam();
    TempDir home;
    e2e::DesktopOptions bare;  // no window manager: the probe shows no window
    bare.wm = e2e::Wm::NoWm;
    e2e::Desktop desktop(bare);
    Child probe =
        StartProbe(row.mode, {"HOME=" + home.path(), "PATH=/usr/bin:/bin", "DISPLAY=" + desktop.display()});
    const std::vector<int> fds{probe.output_fd(), probe.pidfd()};
    ASSERT_TRUE(WaitUntil(
        Deadline(kWait), [&] { return HasLineStarting(probe, "ready ") || probe.HasExited(); }, fds));
    desktop.stop_server();
    ASSERT_TRUE(WaitUntil(
        Deadline(kWait), [&] { return probe.HasExited(); }, fds));
    EXPECT_EQ(probe.Describe(), row.expected_exit);
    std::vector<std::string> expected{"ready registered=no id= env=-"};
    expected.insert(expected.end(), row.expected_lines.begin(), row.expected_lines.end());
    EXPECT_EQ(probe.Lines(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Xcb, DisplayLoss,
    ::testing::Values(DisplayRow{"armed_ends_with_zero", "gui", "exit 0", {"end_without_display"}},
                      // What the hook is there for: Qt's own reaction is exit(1).
                      DisplayRow{"unarmed_qt_exits_with_one", "gui-unarmed", "exit 1", {}}),
    testsupport::RowName<DisplayRow>);

}  // namespace
}  // namespace sessiontest
