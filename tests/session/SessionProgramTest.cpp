// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The real program at the end of the user's session, under Xvfb and openbox:
// the log-out of a session manager, the termination signals, the X server
// going away, and these overlapping; the window's state carried through a
// restored session; and real session managers, xsm and xfce4-session with
// xfwm4. Each run checks the exit code and the exact bytes of Ini.ini, the
// endings also that the save ran once.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/SM/SM.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Desktop.h"  // the end-to-end harness
#include "SessionTestKit.h"
#include "TestSessionManager.h"
#include "support/RowName.h"
#include "support/Users.h"

namespace sessiontest {
namespace {

using testsupport::PrintTo;

namespace fs = std::filesystem;

const std::string kProgram = STAYPUT_EXE;

// Stored in hexadecimal, so that the save (which writes plain decimal) is
// visible in the bytes even though it writes the same numbers back.
const std::string kSeed = "[Position]\nX=$64\nY=$78\n[Checked]\nBoolean=$7\n";
const std::string kSaved = "[Position]\nX=100\nY=120\n[Checked]\nBoolean=7\n";
// A save writes X, Y and Boolean, and the store puts each one in place by a
// rename of its own.
constexpr int kRenamesPerSave = 3;

// Counts the renames onto Ini.ini in a folder, from now on.
class WriteCounter {
public:
    explicit WriteCounter(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CREATE);
    }
    ~WriteCounter() { close(fd_); }
    WriteCounter(const WriteCounter&) = delete;
    WriteCounter& operator=(const WriteCounter&) = delete;

    int Count() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t length = read(fd_, buffer, sizeof buffer);
            if (length <= 0) {
                return count_;
            }
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string(event->name) == "Ini.ini") {
                    ++count_;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
    int count_ = 0;
};

// What ends the run once the window is up.
enum class Ending {
    kCloseRequest,         // the window manager's close, as the close box
    kXsmpDie,              // shutdown SaveYourself, SaveYourselfDone, Die
    kXsmpCancelled,        // shutdown SaveYourself, SaveYourselfDone, ShutdownCancelled
    kXsmpVanishThenClose,  // the manager disappears; later a close request
    kSigterm,
    kSighup,
    kSigint,
    kDisplayKilled,
    kCloseAndSigterm,  // both at once: a close request and SIGTERM
    kSigtermTwice,
    kSigtermAndSighup,
};

// The parts one run needs: a desktop, a test session manager when asked
// for, and the program copied alone into a folder of its own.
class ProgramRun {
public:
    ProgramRun(RunAs run_as, bool with_manager, e2e::Wm wm = e2e::Wm::kOpenbox)
        : desktop_(DesktopWith(wm)), run_as_(run_as) {
        folder_ = home_.Path() + "/app";
        fs::create_directory(folder_);
        fs::copy_file(kProgram, folder_ + "/stayput");
        fs::permissions(home_.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
        if (with_manager) {
            manager_.emplace(home_.Path() + "/ICEauthority");
            if (run_as == RunAs::kNobody) {
                chown((home_.Path() + "/ICEauthority").c_str(), testsupport::kNobodyUid,
                      testsupport::kNobodyGid);
            }
        }
    }

    [[nodiscard]] std::string Ini() const { return folder_ + "/Ini.ini"; }
    // What the program wrote on standard error so far.
    [[nodiscard]] std::string Errors() const { return ReadFile(home_.Path() + "/stderr").value_or(""); }
    [[nodiscard]] const std::string& Folder() const { return folder_; }
    e2e::Desktop& Screen() { return desktop_; }
    TestSessionManager& Manager() { return *manager_; }
    Child& Program() { return *program_; }

    // A session manager of its own again, as after a new log-in: the old one
    // goes; the new one accepts `previous_ids`.
    void NewManager(const std::vector<std::string>& previous_ids) {
        manager_.reset();
        manager_.emplace(home_.Path() + "/ICEauthority");
        for (const std::string& id : previous_ids) {
            manager_->AcceptPreviousId(id);
        }
    }

    // Starts the program, with `arguments` after its path and `extra_env`
    // in its environment.
    void Start(const std::vector<std::string>& arguments = {},
               const std::vector<std::string>& extra_env = {}) {
        // No session bus, and none started on demand: without the address
        // libdbus runs dbus-launch --autolaunch, which takes seconds and leaves
        // a bus behind.
        std::vector<std::string> env{"DISPLAY=" + desktop_.DisplayName(), "HOME=" + home_.Path(),
                                     "PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=disabled:"};
        if (manager_) {
            env.push_back("SESSION_MANAGER=" + manager_->Address());
            env.push_back("ICEAUTHORITY=" + home_.Path() + "/ICEauthority");
        }
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        ChildOptions o;
        o.argv = {folder_ + "/stayput"};
        o.argv.insert(o.argv.end(), arguments.begin(), arguments.end());
        o.env = env;
        o.cwd = folder_;
        o.err = Stream::File(home_.Path() + "/stderr");
        if (run_as_ == RunAs::kNobody) {
            o.user = testsupport::kNobody;
        }
        o.grace = 0s;
        program_ = Child::Spawn(o);
        desktop_.X().WatchPid(program_->Pid());
    }

    // The session manager takes connections (its listener's backlog does)
    // and never answers from now on.
    void SilenceManager() { serve_manager_ = false; }

    // Descriptors whose activity may change what the test waits for.
    [[nodiscard]] std::vector<int> Watched() {
        std::vector<int> fds = manager_ ? manager_->Descriptors() : std::vector<int>{};
        fds.push_back(program_->Pidfd());
        if (desktop_.HasX()) {
            fds.push_back(ConnectionNumber(desktop_.X().XDisplay()));
        }
        return fds;
    }

    // Waits for `done`, serving the session manager meanwhile; each wait has
    // a deadline of its own.
    bool Wait(const std::function<bool()>& done) {
        return WaitUntil(Deadline(30s), done, Watched(), [this] {
            if (manager_ && serve_manager_) {
                manager_->Serve();
            }
            if (desktop_.HasX()) {
                desktop_.X().Pump();
                for (const e2e::Toplevel& window : desktop_.X().ToplevelsOf(program_->Pid())) {
                    if (window.name != "Form1") {
                        boxes_.insert(window.client);
                    }
                }
            }
        });
    }

    // The program's mapped main window, or 0.
    Window MainWindow() {
        if (const auto window = desktop_.X().FindToplevel(program_->Pid(), "Form1")) {
            return window->client;
        }
        return 0;
    }

    // What stands on the screen and where the program waits: for the
    // message of a failed wait.
    std::string Diagnose() {
        std::string text = "program " + program_->Describe();
        if (desktop_.HasX()) {
            text += "; top-level events:\n" + desktop_.X().DescribeLog();
        }
        if (const auto wchan = ReadFile("/proc/" + std::to_string(program_->Pid()) + "/wchan")) {
            text += "; waits in " + *wchan;
        }
        return text;
    }

    // Distinct message boxes seen on screen so far.
    [[nodiscard]] std::size_t BoxesSeen() const { return boxes_.size(); }
    [[nodiscard]] Window AnyBox() const { return boxes_.empty() ? 0 : *boxes_.begin(); }

private:
    static e2e::DesktopOptions DesktopWith(e2e::Wm wm) {
        e2e::DesktopOptions options;
        options.wm = wm;
        return options;
    }

    TempDir home_;
    e2e::Desktop desktop_;  // its Xvfb takes clients without a cookie
    RunAs run_as_;
    std::string folder_;
    std::optional<TestSessionManager> manager_;
    bool serve_manager_ = true;
    std::optional<Child> program_;
    std::set<Window> boxes_;
};

bool UsesManager(Ending ending) {
    return ending == Ending::kXsmpDie || ending == Ending::kXsmpCancelled ||
           ending == Ending::kXsmpVanishThenClose;
}

// Does what `ending` says to the running program whose window is `window`.
void EndTheRun(ProgramRun& run, Ending ending, Window window) {
    Child& program = run.Program();
    const SmClient* client = UsesManager(ending) ? run.Manager().Clients().front().get() : nullptr;
    switch (ending) {
        case Ending::kCloseRequest:
            run.Screen().X().SendDeleteWindow(window);
            break;
        case Ending::kXsmpDie:
        case Ending::kXsmpCancelled:
            run.Manager().SaveYourselfShutdown(*client);
            ASSERT_TRUE(run.Wait([&] { return client->save_yourself_done == 1; }));
            EXPECT_TRUE(client->last_save_success);
            EXPECT_EQ(client->interact_requests, 0);
            if (ending == Ending::kXsmpDie) {
                run.Manager().Die(*client);
            } else {
                run.Manager().ShutdownCancelled(*client);
            }
            break;
        case Ending::kXsmpVanishThenClose:
            run.Manager().Vanish(*client);
            // Once the program has closed its end it has seen the loss.
            ASSERT_TRUE(run.Wait([&] { return client->closed; }));
            run.Screen().X().SendDeleteWindow(window);
            break;
        case Ending::kSigterm:
            program.Kill(SIGTERM);
            break;
        case Ending::kSighup:
            program.Kill(SIGHUP);
            break;
        case Ending::kSigint:
            program.Kill(SIGINT);
            break;
        case Ending::kDisplayKilled:
            run.Screen().StopServer();
            break;
        case Ending::kCloseAndSigterm:
            run.Screen().X().SendDeleteWindow(window);
            program.Kill(SIGTERM);
            break;
        case Ending::kSigtermTwice:
            program.Kill(SIGTERM);
            program.Kill(SIGTERM);
            break;
        case Ending::kSigtermAndSighup:
            program.Kill(SIGTERM);
            program.Kill(SIGHUP);
            break;
    }
}

struct EndRow {
    const char* name;
    Ending ending;
};
class EndOfSession : public ::testing::TestWithParam<EndRow> {};

TEST_P(EndOfSession, SavesOnceAndExitsZero) {
    const EndRow& row = GetParam();
    ProgramRun run(RunAs::kCaller, UsesManager(row.ending));
    WriteFile(run.Ini(), kSeed);
    WriteCounter writes(run.Folder());
    run.Start();
    Window window = 0;
    ASSERT_TRUE(run.Wait([&] { return (window = run.MainWindow()) != 0 || run.Program().HasExited(); }))
        << run.Diagnose();
    ASSERT_NE(window, 0u) << run.Program().Describe();
    if (UsesManager(row.ending)) {
        // One client only: the toolkit's own session client stayed away.
        ASSERT_EQ(run.Manager().Clients().size(), 1u);
        ASSERT_FALSE(run.Manager().Clients().front()->id.empty());
    }
    EXPECT_EQ(writes.Count(), 0);

    EndTheRun(run, row.ending, window);
    ASSERT_TRUE(run.Wait([&] { return run.Program().HasExited(); })) << run.Diagnose();
    EXPECT_EQ(run.Program().Describe(), "exit 0");
    EXPECT_FILE_EQ(ReadFile(run.Ini()), kSaved);
    EXPECT_EQ(writes.Count(), kRenamesPerSave);
    EXPECT_EQ(run.BoxesSeen(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Program, EndOfSession,
    ::testing::Values(EndRow{"CloseRequest", Ending::kCloseRequest}, EndRow{"XsmpLogOut", Ending::kXsmpDie},
                      EndRow{"XsmpLogOutCancelled", Ending::kXsmpCancelled},
                      EndRow{"XsmpManagerVanishesThenClose", Ending::kXsmpVanishThenClose},
                      EndRow{"Sigterm", Ending::kSigterm}, EndRow{"Sighup", Ending::kSighup},
                      EndRow{"Sigint", Ending::kSigint}, EndRow{"DisplayKilled", Ending::kDisplayKilled},
                      EndRow{"CloseRequestAndSigtermTogether", Ending::kCloseAndSigterm},
                      EndRow{"SigtermTwice", Ending::kSigtermTwice},
                      EndRow{"SigtermAndSighup", Ending::kSigtermAndSighup}),
    testsupport::RowName<EndRow>);

// A save that the file refuses shows its message box from inside the end;
// that box runs a loop of its own, where the next end of the session comes.
class WhileTheRefusalIsShown : public ::testing::TestWithParam<EndRow> {};

TEST_P(WhileTheRefusalIsShown, TheEndRunsOnce) {
    const EndRow& row = GetParam();
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the program as another user";
    }
    ProgramRun run(RunAs::kNobody, UsesManager(row.ending));
    WriteFile(run.Ini(), kSeed);  // root's file in root's folder: read-only to nobody
    chmod(run.Folder().c_str(), 0755);
    chmod(run.Ini().c_str(), 0644);
    run.Start();
    Window window = 0;
    ASSERT_TRUE(run.Wait([&] { return (window = run.MainWindow()) != 0 || run.Program().HasExited(); }))
        << run.Diagnose();
    ASSERT_NE(window, 0u) << run.Program().Describe();

    run.Screen().X().SendDeleteWindow(window);
    ASSERT_TRUE(run.Wait([&] { return run.BoxesSeen() > 0 || run.Program().HasExited(); }));
    ASSERT_EQ(run.BoxesSeen(), 1u) << run.Program().Describe();

    if (row.ending == Ending::kCloseRequest) {
        run.Screen().X().SendDeleteWindow(run.AnyBox());  // the user closes the box
    } else if (row.ending == Ending::kXsmpDie) {
        const SmClient& client = *run.Manager().Clients().front();
        run.Manager().SaveYourselfShutdown(client);
        ASSERT_TRUE(run.Wait([&] { return client.save_yourself_done == 1 || run.Program().HasExited(); }));
        run.Manager().Die(client);
    } else {
        EndTheRun(run, row.ending, window);
    }
    ASSERT_TRUE(run.Wait([&] { return run.Program().HasExited(); })) << run.Diagnose();
    EXPECT_EQ(run.Program().Describe(), "exit 0");
    EXPECT_FILE_EQ(ReadFile(run.Ini()), kSeed);
    // A second run of the end would have tried the save again and shown a
    // second box (and waited for it to be closed).
    EXPECT_EQ(run.BoxesSeen(), 1u);
    // Ended under the open box, the program cannot know it was read: the
    // text goes to standard error too, once.
    const std::string errors = run.Errors();
    const std::string line = "stayput: Unable to write to " + run.Ini() + ".\n";
    std::size_t lines = 0;
    for (auto at = errors.find(line); at != std::string::npos; at = errors.find(line, at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, row.ending == Ending::kCloseRequest ? 0u : 1u) << errors;
}

INSTANTIATE_TEST_SUITE_P(Program, WhileTheRefusalIsShown,
                         ::testing::Values(EndRow{"BoxClosedByTheUser", Ending::kCloseRequest},
                                           EndRow{"Sigterm", Ending::kSigterm},
                                           EndRow{"Sighup", Ending::kSighup},
                                           EndRow{"SigtermTwice", Ending::kSigtermTwice},
                                           EndRow{"XsmpLogOut", Ending::kXsmpDie},
                                           EndRow{"DisplayKilled", Ending::kDisplayKilled}),
                         testsupport::RowName<EndRow>);

// The window manager ends at the end of a session before it has seen the
// program hide its main window for the end (here: it is held still, then
// killed). The server then maps that window again, as one of the windows the
// manager had framed, though the program hides it; and the box of a refused
// save is mapped or not, depending on whether it asked the manager first. The
// program withdraws the main window again; the end's error, whether the box
// was seen or not, still reaches standard error.
TEST(WindowManagerEnds, TheHiddenMainWindowStaysHidden) {
    ProgramRun run(RunAs::kCaller, false);
    WriteFile(run.Ini(), kSeed);
    chmod(run.Ini().c_str(), 0444);
    run.Start();
    Window window = 0;
    ASSERT_TRUE(run.Wait([&] { return (window = run.MainWindow()) != 0 || run.Program().HasExited(); }))
        << run.Diagnose();
    ASSERT_NE(window, 0u) << run.Program().Describe();
    const std::size_t from = run.Screen().X().Mark();
    run.Screen().FreezeWindowManager();
    run.Screen().X().SendDeleteWindow(window);
    ASSERT_TRUE(run.Wait([&] { return !run.Screen().X().Viewable(window) || run.Program().HasExited(); }))
        << run.Diagnose();
    run.Screen().KillWindowManager();
    auto seen = [&](int type) {
        const auto& log = run.Screen().X().Log();
        for (std::size_t i = from; i < log.size(); ++i) {
            if (log[i].type == type && log[i].window == window) {
                return true;
            }
        }
        return false;
    };
    // Mapped by the server, then withdrawn by the program.
    ASSERT_TRUE(run.Wait([&] { return seen(MapNotify) || run.Program().HasExited(); }))
        << run.Screen().X().DescribeLog(from);
    ASSERT_TRUE(run.Wait([&] { return !run.Screen().X().Viewable(window) || run.Program().HasExited(); }))
        << run.Screen().X().DescribeLog(from);

    run.Program().Kill(SIGTERM);
    ASSERT_TRUE(run.Wait([&] { return run.Program().HasExited(); })) << run.Diagnose();
    EXPECT_EQ(run.Program().Describe(), "exit 0");
    EXPECT_NE(run.Errors().find("Unable to write to " + run.Ini() + "."), std::string::npos) << run.Errors();
}

// At a log-out the window manager saves the session once the program's save
// is done, reading what it has of the windows it still manages; xfwm4 dies
// on one that is gone, and the session loses its windows. So the program's
// window goes only once the manager has let go of it, which each manager
// says by WM_STATE. In one row the manager is held still while the program
// hides its window and saves, then let go on.
enum class Hold { kNone, kStill };

struct LetGoRow {
    const char* name;
    e2e::Wm wm;
    Hold hold = Hold::kNone;
};
class LogOut : public ::testing::TestWithParam<LetGoRow> {};

TEST_P(LogOut, TheWindowGoesOnlyOnceTheWindowManagerHasLetGo) {
    const LetGoRow& row = GetParam();
    ProgramRun run(RunAs::kCaller, true, row.wm);
    WriteFile(run.Ini(), kSeed);
    run.Start();
    Window window = 0;
    ASSERT_TRUE(run.Wait([&] { return (window = run.MainWindow()) != 0 || run.Program().HasExited(); }))
        << run.Diagnose();
    ASSERT_NE(window, 0u) << run.Program().Describe();
    e2e::X11& x = run.Screen().X();
    ASSERT_TRUE(run.Wait([&] { return x.WmState(window) == NormalState; })) << run.Diagnose();
    // KWin maps a new window's frame at 0,0 and moves it to its place only
    // then: a log-out before the program has seen the move saves 0,0, where
    // the frame stood for that moment. The row is about the order of the
    // end, so it logs out once the frame stands at the stored place and the
    // program has handled every event up to then.
    ASSERT_TRUE(run.Wait([&] {
        return run.Screen().FrameCorner(window) == e2e::Point{100, 120};
    })) << x.DescribeLog();
    ASSERT_TRUE(x.Ping(window, Deadline(30s))) << run.Diagnose();
    const SmClient& client = *run.Manager().Clients().front();
    const std::size_t from = x.Mark();
    if (row.hold == Hold::kStill) {
        run.Screen().FreezeWindowManager();
    }
    run.Manager().SaveYourselfShutdown(client);
    if (row.hold == Hold::kStill) {
        ASSERT_TRUE(run.Wait([&] { return ReadFile(run.Ini()) == kSaved || run.Program().HasExited(); }))
            << run.Diagnose();
        run.Screen().ThawWindowManager();
    }
    const Atom wm_state = x.InternAtom("WM_STATE");
    std::optional<std::size_t> let_go;
    std::optional<std::size_t> gone;
    ASSERT_TRUE(run.Wait([&] {
        const auto& log = x.Log();
        for (std::size_t i = from; i < log.size(); ++i) {
            if (log[i].window != window) {
                continue;
            }
            if (log[i].type == PropertyNotify && log[i].atom == wm_state && !let_go) {
                let_go = i;
            }
            if (log[i].type == DestroyNotify && !gone) {
                gone = i;
            }
        }
        return (gone && client.save_yourself_done == 1) || run.Program().HasExited();
    })) << run.Diagnose();
    ASSERT_TRUE(gone) << x.DescribeLog(from);
    ASSERT_TRUE(let_go) << "the window went before the window manager let go of it:\n" << x.DescribeLog(from);
    EXPECT_LT(*let_go, *gone) << x.DescribeLog(from);

    run.Manager().Die(client);
    ASSERT_TRUE(run.Wait([&] { return run.Program().HasExited(); })) << run.Diagnose();
    EXPECT_EQ(run.Program().Describe(), "exit 0");
    EXPECT_FILE_EQ(ReadFile(run.Ini()), kSaved);
}

// Every manager that sets WM_STATE (under mutter on Wayland XWayland's own
// sets none, and the program has nothing to wait for); i3 floating only, as
// the tiled layout moves the window and so the save.
INSTANTIATE_TEST_SUITE_P(
    Program, LogOut,
    ::testing::Values(LetGoRow{"OpenboxHeldStill", e2e::Wm::kOpenbox, Hold::kStill},
                      LetGoRow{"Openbox", e2e::Wm::kOpenbox}, LetGoRow{"Xfwm4", e2e::Wm::kXfwm4},
                      LetGoRow{"Xfwm4Composited", e2e::Wm::kXfwm4Composited},
                      LetGoRow{"Icewm", e2e::Wm::kIcewm}, LetGoRow{"Fluxbox", e2e::Wm::kFluxbox},
                      LetGoRow{"Mutter", e2e::Wm::kMutter}, LetGoRow{"Kwin", e2e::Wm::kKwin},
                      LetGoRow{"Marco", e2e::Wm::kMarco}, LetGoRow{"Muffin", e2e::Wm::kMuffin},
                      LetGoRow{"I3", e2e::Wm::kI3}, LetGoRow{"KwinWayland", e2e::Wm::kKwinWayland}),
    testsupport::RowName<LetGoRow>);

// A session manager that has taken the connection and never answers: the
// window comes all the same, the program says why the session will not know
// it, and it runs and saves as without a manager.
TEST(SilentSessionManager, TheWindowShowsWithoutTheSession) {
    ProgramRun run(RunAs::kCaller, true);
    run.SilenceManager();
    WriteFile(run.Ini(), kSeed);
    run.Start();
    Window window = 0;
    ASSERT_TRUE(run.Wait([&] { return (window = run.MainWindow()) != 0 || run.Program().HasExited(); }))
        << run.Diagnose();
    ASSERT_NE(window, 0u) << run.Diagnose();
    EXPECT_NE(run.Errors().find("stayput: the session manager did not answer within"), std::string::npos)
        << run.Errors();
    EXPECT_TRUE(run.Manager().Clients().empty());
    run.Screen().X().SendDeleteWindow(window);
    ASSERT_TRUE(run.Wait([&] { return run.Program().HasExited(); })) << run.Diagnose();
    EXPECT_EQ(run.Program().Describe(), "exit 0");
    EXPECT_FILE_EQ(ReadFile(run.Ini()), kSaved);
}

// A session saved with the program open comes back: the manager runs the
// restart command it was given and waits for the client id it knew.
TEST(RestoredSession, RegistersWithThePreviousId) {
    ProgramRun run(RunAs::kCaller, true);
    WriteFile(run.Ini(), kSeed);
    run.Start();
    ASSERT_TRUE(run.Wait([&] {
        return (run.MainWindow() != 0 &&
                run.Manager().Clients().front()->properties.count("RestartCommand") == 1) ||
               run.Program().HasExited();
    })) << run.Diagnose();
    const SmClient& saved = *run.Manager().Clients().front();
    const std::string id = saved.id;
    const std::vector<std::string> restart = saved.properties.at("RestartCommand");
    ASSERT_EQ(restart, (std::vector<std::string>{run.Folder() + "/stayput", "-session", id}));
    run.Manager().SaveYourselfShutdown(saved);
    ASSERT_TRUE(run.Wait([&] { return saved.save_yourself_done == 1; })) << run.Diagnose();
    run.Manager().Die(saved);
    ASSERT_TRUE(run.Wait([&] { return run.Program().HasExited(); })) << run.Diagnose();
    ASSERT_EQ(run.Program().Describe(), "exit 0");

    run.NewManager({id});
    run.Start({restart.begin() + 1, restart.end()});
    ASSERT_TRUE(run.Wait([&] { return run.MainWindow() != 0 || run.Program().HasExited(); }))
        << run.Diagnose();
    ASSERT_EQ(run.Manager().Clients().size(), 1u);
    const SmClient& restored = *run.Manager().Clients().front();
    EXPECT_EQ(restored.previous_id, id);
    EXPECT_EQ(restored.id, id);
    // Where the first run left it: the arguments change nothing else.
    EXPECT_FILE_EQ(ReadFile(run.Ini()), kSaved);
    run.Program().Kill(SIGTERM);
    ASSERT_TRUE(run.Wait([&] { return run.Program().HasExited(); })) << run.Diagnose();
    EXPECT_EQ(run.Program().Describe(), "exit 0");
    EXPECT_FILE_EQ(ReadFile(run.Ini()), kSaved);
}

// A restart command with an id of any length, as a session file or a user
// may hold one: the program never crashes in libSM (which did from 1,013
// bytes on), its window shows, and it registers with the manager, as a new
// client where the id is not one a manager gives, saying so.
class SessionIdLength : public ::testing::TestWithParam<IdLengthRow> {};

TEST_P(SessionIdLength, TheWindowShowsAndTheProgramRegisters) {
    const IdLengthRow& row = GetParam();
    ProgramRun run(RunAs::kCaller, true);
    WriteFile(run.Ini(), kSeed);
    run.Start({"-session", IdOfLength(row.length)});
    Window window = 0;
    ASSERT_TRUE(run.Wait([&] {
        return ((window = run.MainWindow()) != 0 && !run.Manager().Clients().empty()) ||
               run.Program().HasExited();
    })) << run.Diagnose();
    ASSERT_NE(window, 0u) << run.Diagnose();
    const SmClient& client = *run.Manager().Clients().front();
    EXPECT_EQ(client.previous_id.size(), row.dropped ? 0 : row.length);
    EXPECT_FALSE(client.id.empty());
    // Qt may say things of its own there too.
    const bool told = run.Errors().find(DroppedIdLine("stayput", row.length)) != std::string::npos;
    EXPECT_EQ(told, row.dropped) << run.Errors();
    run.Screen().X().SendDeleteWindow(window);
    ASSERT_TRUE(run.Wait([&] { return run.Program().HasExited(); })) << run.Diagnose();
    EXPECT_EQ(run.Program().Describe(), "exit 0");
    EXPECT_FILE_EQ(ReadFile(run.Ini()), kSaved);
}

INSTANTIATE_TEST_SUITE_P(Xsmp, SessionIdLength,
                         ::testing::Values(IdLengthRow{"Empty", 0, true},
                                           IdLengthRow{"Of1000Bytes", 1000, false},
                                           IdLengthRow{"Of1024Bytes", 1024, true},
                                           IdLengthRow{"Of10000Bytes", 10000, true}),
                         testsupport::RowName<IdLengthRow>);

// The window state in the session: a restart that asks for a state, a
// workspace and a layer opens the window so, and every save notes how the
// window stands in the restart command, also where the user put it. The
// save writes what the window's state gives: the maximised frame's corner,
// or, minimised, the place it had before.
enum class UserAction { kNone, kMaximise, kMinimise, kToSecondWorkspace, kPinAbove };

// Where openbox (four workspaces) puts a window whose workspace no longer
// exists: its own choice, which the program notes and never undoes.
constexpr std::optional<std::uint32_t> kManagersChoice;
constexpr std::uint32_t kEveryWorkspace = 0xFFFFFFFF;

struct StateRow {
    const char* name;
    std::vector<std::string> state_arguments;             // after "-session ID"
    UserAction action;                                    // once the window has come
    const char* expected_state;                           // as it opens, and in the restart command
    std::optional<std::uint32_t> expected_workspace = 0;  // _NET_WM_DESKTOP, or kManagersChoice
    const char* expected_layer = "normal";
};
class RestoredState : public ::testing::TestWithParam<StateRow> {};

// The program's main window once the window manager has taken it on (it
// lists it), shown, iconic, or on another workspace; 0 until then.
Window ManagedMainWindow(ProgramRun& run) {
    e2e::X11& x = run.Screen().X();
    const auto clients = x.Cardinals(x.Root(), "_NET_CLIENT_LIST");
    for (const long client : clients.value_or(std::vector<long>{})) {
        const auto window = static_cast<Window>(client);
        const auto pid = x.Cardinals(window, "_NET_WM_PID");
        if (pid && !pid->empty() && pid->front() == run.Program().Pid() &&
            x.Text(window, "WM_NAME") == "Form1") {
            return window;
        }
    }
    return 0;
}

// How `window` is layered as the window manager keeps it.
std::string LayerOf(e2e::X11& x, Window window) {
    if (x.HasNetState(window, "_NET_WM_STATE_ABOVE")) {
        return "above";
    }
    return x.HasNetState(window, "_NET_WM_STATE_BELOW") ? "below" : "normal";
}

// `window`'s _NET_WM_DESKTOP.
std::optional<std::uint32_t> WorkspaceOf(e2e::X11& x, Window window) {
    const auto desktop = x.Cardinals(window, "_NET_WM_DESKTOP");
    if (!desktop || desktop->size() != 1) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(desktop->front());  // Xlib widens 0xFFFFFFFF to -1
}

// A workspace as the restart command and the failure messages say it.
std::string WorkspaceWord(std::optional<std::uint32_t> workspace) {
    if (!workspace) {
        return "none";
    }
    return *workspace == kEveryWorkspace ? std::string("all") : std::to_string(*workspace);
}

// How `window` stands as the window manager shows it. A window on another
// workspace is iconic too, but not hidden (EWMH).
std::string StateOf(e2e::X11& x, Window window) {
    if (x.WmState(window) == IconicState && x.HasNetState(window, "_NET_WM_STATE_HIDDEN")) {
        return "minimised";
    }
    if (x.HasNetState(window, "_NET_WM_STATE_MAXIMIZED_VERT") &&
        x.HasNetState(window, "_NET_WM_STATE_MAXIMIZED_HORZ")) {
        return "maximised";
    }
    return "normal";
}

TEST_P(RestoredState, OpensInItAndTheSaveNotesIt) {
    const StateRow& row = GetParam();
    ProgramRun run(RunAs::kCaller, true);
    const std::string id = "1restored-id";
    run.NewManager({id});
    WriteFile(run.Ini(), kSeed);
    std::vector<std::string> arguments{"-session", id};
    arguments.insert(arguments.end(), row.state_arguments.begin(), row.state_arguments.end());
    run.Start(arguments);
    e2e::X11& x = run.Screen().X();
    Window window = 0;
    ASSERT_TRUE(run.Wait([&] { return (window = ManagedMainWindow(run)) != 0 || run.Program().HasExited(); }))
        << run.Diagnose();
    ASSERT_NE(window, 0u) << run.Diagnose();
    // Named for the window manager's own session entry: a stable role, and
    // the window as the client leader with the session's id.
    EXPECT_EQ(x.Text(window, "WM_WINDOW_ROLE"), "Form1");
    EXPECT_EQ(x.WindowProperty(window, "WM_CLIENT_LEADER"), window);
    EXPECT_EQ(x.Text(window, "SM_CLIENT_ID"), id);
    switch (row.action) {
        case UserAction::kNone:
            break;
        case UserAction::kMaximise:
            ASSERT_TRUE(run.Wait([&] { return x.Viewable(window); })) << run.Diagnose();
            run.Screen().Tool(
                {"wmctrl", "-i", "-r", std::to_string(window), "-b", "add,maximized_vert,maximized_horz"});
            break;
        case UserAction::kMinimise:
            ASSERT_TRUE(run.Wait([&] { return x.Viewable(window); })) << run.Diagnose();
            run.Screen().Tool({"xdotool", "windowminimize", std::to_string(window)});
            break;
        case UserAction::kToSecondWorkspace:
            run.Screen().Tool({"wmctrl", "-i", "-r", std::to_string(window), "-t", "1"});
            break;
        case UserAction::kPinAbove:
            // wmctrl -t -1 means the current workspace to openbox
            run.Screen().Tool({"xdotool", "set_desktop_for_window", std::to_string(window), "-1"});
            run.Screen().Tool({"wmctrl", "-i", "-r", std::to_string(window), "-b", "add,above"});
            break;
    }
    auto stands = [&] {
        return StateOf(x, window) + " on " + WorkspaceWord(WorkspaceOf(x, window)) + ", " +
               LayerOf(x, window);
    };
    const std::string expected_stand = std::string(row.expected_state) + " on " +
                                       (row.expected_workspace ? WorkspaceWord(row.expected_workspace)
                                                               : std::string("the manager's choice")) +
                                       ", " + row.expected_layer;
    ASSERT_TRUE(run.Wait([&] {
        const auto workspace = WorkspaceOf(x, window);
        return (StateOf(x, window) == row.expected_state && LayerOf(x, window) == row.expected_layer &&
                workspace.has_value() && (!row.expected_workspace || workspace == row.expected_workspace)) ||
               run.Program().HasExited();
    })) << "the window stands "
        << stands() << ", expected " << expected_stand << "; " << run.Diagnose();
    if (std::string(row.expected_state) == "minimised" && row.action == UserAction::kNone) {
        EXPECT_NE(x.ActiveWindow(), window) << "the window that opened minimised took the focus";
    }
    std::string expected_ini = kSaved;
    if (std::string(row.expected_state) == "maximised") {
        // The maximised frame fills the work area: the save writes its corner
        // once the frame stands there.
        const auto area = x.Cardinals(x.Root(), "_NET_WORKAREA");
        ASSERT_TRUE(area && area->size() >= 2);
        const e2e::Point corner{static_cast<int>((*area)[0]), static_cast<int>((*area)[1])};
        ASSERT_TRUE(run.Wait([&] { return run.Screen().FrameCorner(window) == corner; }))
            << "the maximised frame stands at "
            << e2e::ToString(run.Screen().FrameCorner(window).value_or(e2e::Point{-1, -1})) << ", not at "
            << e2e::ToString(corner);
        expected_ini = "[Position]\nX=" + std::to_string(corner.x) + "\nY=" + std::to_string(corner.y) +
                       "\n[Checked]\nBoolean=7\n";
    }
    // The program has seen all of that once it answers a ping sent after it.
    ASSERT_TRUE(x.Ping(window, Deadline(30s))) << run.Diagnose();

    const auto workspace = WorkspaceOf(x, window);  // gone with the window once it has ended
    const SmClient& client = *run.Manager().Clients().front();
    EXPECT_EQ(client.id, id);
    run.Manager().SaveYourselfShutdown(client);
    ASSERT_TRUE(run.Wait([&] { return client.save_yourself_done == 1; })) << run.Diagnose();
    std::vector<std::string> expected_command{run.Folder() + "/stayput", "-session",         id,
                                              "-window-state",           row.expected_state, "-workspace",
                                              WorkspaceWord(workspace)};
    if (std::string(row.expected_layer) != "normal") {
        expected_command.insert(expected_command.end(), {"-layer", row.expected_layer});
    }
    EXPECT_EQ(client.properties.at("RestartCommand"), expected_command);
    run.Manager().Die(client);
    ASSERT_TRUE(run.Wait([&] { return run.Program().HasExited(); })) << run.Diagnose();
    EXPECT_EQ(run.Program().Describe(), "exit 0");
    EXPECT_FILE_EQ(ReadFile(run.Ini()), expected_ini);
}

INSTANTIATE_TEST_SUITE_P(
    Xsmp, RestoredState,
    ::testing::Values(
        StateRow{"OpensNormal", {"-window-state", "normal"}, UserAction::kNone, "normal"},
        StateRow{"OpensMaximised", {"-window-state", "maximised"}, UserAction::kNone, "maximised"},
        StateRow{"OpensMinimised", {"-window-state", "minimised"}, UserAction::kNone, "minimised"},
        StateRow{"UnknownWordOpensNormal", {"-window-state", "fullscreen"}, UserAction::kNone, "normal"},
        StateRow{"MaximisedByTheUser", {}, UserAction::kMaximise, "maximised"},
        StateRow{"MinimisedByTheUser", {}, UserAction::kMinimise, "minimised"},
        StateRow{"OpensOnItsWorkspace", {"-workspace", "2"}, UserAction::kNone, "normal", 2},
        StateRow{"OpensMaximisedOnEveryWorkspaceAbove",
                 {"-window-state", "maximised", "-workspace", "all", "-layer", "above"},
                 UserAction::kNone,
                 "maximised",
                 kEveryWorkspace,
                 "above"},
        StateRow{"OpensBelow", {"-layer", "below"}, UserAction::kNone, "normal", 0, "below"},
        StateRow{"OpensWhereAGoneWorkspaceLeavesIt",
                 {"-workspace", "9"},
                 UserAction::kNone,
                 "normal",
                 kManagersChoice},
        StateRow{
            "MalformedWordsOpenPlainly", {"-workspace", "two", "-layer", "top"}, UserAction::kNone, "normal"},
        StateRow{"MovedToAWorkspaceByTheUser", {}, UserAction::kToSecondWorkspace, "normal", 1},
        StateRow{"PinnedAboveByTheUser", {}, UserAction::kPinAbove, "normal", kEveryWorkspace, "above"}),
    testsupport::RowName<StateRow>);

// A SESSION_MANAGER left from a session that has ended: the manager gone,
// its addresses kept, the local socket and a TCP port that nobody listens
// on any more. libICE sleeps a second after each refusal and tries a TCP
// address five times: the window came after 3.4-4.0 s, the registration's
// bound. It comes at once now, without the line of a silent manager. What
// this is about is that wait, so the time is checked, against a bound of
// half the registration's: far above a start (0.1-0.3 s here), far below
// the old wait.
TEST(StaleSessionManager, TheWindowShowsWithoutTheWait) {
    ProgramRun run(RunAs::kCaller, false);
    WriteFile(run.Ini(), kSeed);
    // A port held bound but not listening refuses, as a closed one does.
    const int port_holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    socklen_t length = sizeof any;
    ASSERT_EQ(bind(port_holder, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(getsockname(port_holder, reinterpret_cast<sockaddr*>(&any), &length), 0);
    std::array<char, 256> host{};
    gethostname(host.data(), host.size() - 1);
    const std::string gone = run.Folder() + "/.ICE-unix/4321";  // never made
    const std::string address = "local/" + std::string(host.data()) + ":@" + gone + ",unix/" + host.data() +
                                ":" + gone + ",tcp/" + host.data() + ":" +
                                std::to_string(ntohs(any.sin_port));
    const auto start = Clock::now();
    run.Start({"-session", "1gone-session", "-window-state", "maximised"},
              {"SESSION_MANAGER=" + address, "ICEAUTHORITY=" + run.Folder() + "/ICEauthority"});
    Window window = 0;
    ASSERT_TRUE(run.Wait([&] { return (window = run.MainWindow()) != 0 || run.Program().HasExited(); }))
        << run.Diagnose();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    close(port_holder);
    ASSERT_NE(window, 0u) << run.Diagnose();
    std::printf("[ stale SESSION_MANAGER ] the window came %lld ms after the start\n",
                static_cast<long long>(waited.count()));
    EXPECT_LT(waited, 1500ms) << "SESSION_MANAGER=" << address;
    EXPECT_EQ(run.Errors().find("did not answer"), std::string::npos) << run.Errors();
    // The restart's words stand without the manager, as its id does not.
    ASSERT_TRUE(run.Wait([&] { return StateOf(run.Screen().X(), window) == "maximised"; })) << run.Diagnose();
    run.Screen().X().SendDeleteWindow(window);
    ASSERT_TRUE(run.Wait([&] { return run.Program().HasExited(); })) << run.Diagnose();
    EXPECT_EQ(run.Program().Describe(), "exit 0");
}

// A real session manager: xsm, the X Consortium's own, which starts headless.
// It starts the program from the session's start-up file, logs out on SIGTERM
// (no interaction, as when the system goes down), saves the session, and
// starts it again with the restart commands it saved.
class XsmSession {
public:
    XsmSession() {
        fs::create_directory(folder_);
        fs::copy_file(kProgram, program_);
        WriteFile(home_.Path() + "/.xsmstartup", program_ + "\n");
    }

    ~XsmSession() {
        if (program_fd_ >= 0) {
            close(program_fd_);
        }
    }
    XsmSession(const XsmSession&) = delete;
    XsmSession& operator=(const XsmSession&) = delete;

    [[nodiscard]] std::string Ini() const { return folder_ + "/Ini.ini"; }
    e2e::Desktop& Screen() { return desktop_; }
    [[nodiscard]] const std::string& ProgramPath() const { return program_; }

    // Logs in: xsm with the session `name` it saved, or with the start-up file.
    void LogIn(const std::string& name = {}) {
        ChildOptions o;
        o.argv = {"xsm"};
        if (!name.empty()) {
            o.argv.insert(o.argv.end(), {"-session", name});
        }
        o.env = {"DISPLAY=" + desktop_.DisplayName(), "HOME=" + home_.Path(), "PATH=/usr/bin:/bin",
                 "DBUS_SESSION_BUS_ADDRESS=disabled:"};
        o.cwd = home_.Path();
        o.out = Stream::Null();
        o.err = Stream::Null();
        xsm_ = Child::Spawn(o);
    }

    // The program's main window, once xsm has started it and it shows, and
    // with it the program's process.
    bool WaitForTheProgram() {
        return WaitUntil(
            Deadline(30s), [&] { return FindProgram() || xsm_.HasExited(); },
            {xsm_.Pidfd(), ConnectionNumber(desktop_.X().XDisplay())}, [&] { desktop_.X().Pump(); });
    }
    [[nodiscard]] pid_t ProgramPid() const { return pid_; }

    // Logs out and waits until both xsm and the program have gone.
    bool LogOut() {
        const auto start = Clock::now();
        xsm_.Kill(SIGTERM);
        const bool ended = WaitUntil(Deadline(30s), [&] { return xsm_.HasExited() && ProgramEnded(); },
                                     {xsm_.Pidfd(), program_fd_});
        std::printf("[ xsm ] log-out with the program: %lld ms from SIGTERM until both had ended\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
        return ended;
    }
    [[nodiscard]] std::string XsmStatus() const { return xsm_.Describe(); }

    // The restart command that xsm saved for the program in session `name`.
    [[nodiscard]] std::vector<std::string> SavedRestartCommand(const std::string& name) const {
        const auto saved = ReadFile(home_.Path() + "/.XSM-" + name);
        std::vector<std::string> lines;
        std::istringstream in(saved.value_or(""));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        // A property: its name, its type, then one value a line, each after a tab.
        for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
            if (lines[i] != "RestartCommand" || lines[i + 1] != "LISTofARRAY8" ||
                lines[i + 2] != "\t" + program_) {
                continue;
            }
            std::vector<std::string> command;
            for (std::size_t v = i + 2; v < lines.size() && !lines[v].empty() && lines[v][0] == '\t'; ++v) {
                command.push_back(lines[v].substr(1));
            }
            return command;
        }
        return {};
    }

private:
    bool FindProgram() {
        std::string found;
        try {
            found = desktop_.Tool({"xdotool", "search", "--onlyvisible", "--name", "^Form1$"});
        } catch (const std::exception&) {
            return false;  // none yet
        }
        const auto pids = desktop_.X().Cardinals(std::stoul(found), "_NET_WM_PID");
        if (!pids || pids->empty()) {
            return false;
        }
        pid_ = static_cast<pid_t>(pids->front());
        if (program_fd_ >= 0) {
            close(program_fd_);
        }
        program_fd_ = testsupport::OpenPidfd(pid_);  // -1: already gone
        return true;
    }
    // xsm, not the test, is the program's parent: its end shows on a pidfd.
    [[nodiscard]] bool ProgramEnded() const {
        pollfd ready{program_fd_, POLLIN, 0};
        return program_fd_ < 0 || ::poll(&ready, 1, 0) == 1;
    }

    TempDir home_;
    e2e::Desktop desktop_;
    std::string folder_ = home_.Path() + "/app";
    std::string program_ = folder_ + "/stayput";
    Child xsm_;
    pid_t pid_ = -1;
    int program_fd_ = -1;
};

TEST(RealSessionManager, XsmLogsOutWithTheProgramAndRestoresIt) {
    if (!fs::exists("/usr/bin/xsm")) {
        GTEST_SKIP() << "xsm is not installed (x11-session-utils)";
    }
    XsmSession session;
    WriteFile(session.Ini(), kSeed);
    session.LogIn();
    ASSERT_TRUE(session.WaitForTheProgram());
    const pid_t first = session.ProgramPid();
    ASSERT_TRUE(session.LogOut()) << session.XsmStatus();
    EXPECT_EQ(session.XsmStatus(), "exit 0");
    EXPECT_FILE_EQ(ReadFile(session.Ini()), kSaved);
    const std::vector<std::string> restart = session.SavedRestartCommand("Default");
    ASSERT_EQ(restart.size(), 7u);
    EXPECT_EQ(restart[1], "-session");
    EXPECT_EQ(restart[3], "-window-state");
    EXPECT_EQ(restart[4], "normal");
    EXPECT_EQ(restart[5], "-workspace");
    EXPECT_EQ(restart[6], "0");

    // The next log-in restores the session: the program starts where it was
    // and registers with the id that xsm saved, which it saves again.
    session.LogIn("Default");
    ASSERT_TRUE(session.WaitForTheProgram());
    EXPECT_NE(session.ProgramPid(), first);
    const auto command_line = ReadFile("/proc/" + std::to_string(session.ProgramPid()) + "/cmdline");
    std::string expected_command_line;
    for (const std::string& argument : restart) {
        expected_command_line += argument + '\0';
    }
    EXPECT_EQ(command_line, expected_command_line);
    ASSERT_TRUE(session.LogOut()) << session.XsmStatus();
    EXPECT_EQ(session.XsmStatus(), "exit 0");
    EXPECT_EQ(session.SavedRestartCommand("Default"), restart);
    EXPECT_FILE_EQ(ReadFile(session.Ini()), kSaved);
}

// A real desktop's session: xfce4-session with xfwm4 alone (its failsafe
// session), headless on a D-Bus session bus of its own. xfwm4 writes its
// saved states only for windows it still manages in the log-out's second
// phase, when the program has hidden its window: the state comes back from
// the restart command. xterm runs beside the program, and xfwm4 restores it,
// so a session that restores nothing fails here rather than passing.
class XfceSession {
public:
    XfceSession() : desktop_(BareDesktop()) {
        for (const char* folder : {"/.config/xfce4/xfconf/xfce-perchannel-xml", "/.cache", "/run"}) {
            fs::create_directories(home_.Path() + folder);
        }
        fs::permissions(home_.Path() + "/run", fs::perms::owner_all);
        // The failsafe session: xfwm4 alone; the session saved at each
        // log-out without asking; no agents left behind.
        WriteFile(home_.Path() + "/.config/xfce4/xfconf/xfce-perchannel-xml/xfce4-session.xml",
                  R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-session" version="1.0">
  <property name="general" type="empty">
    <property name="FailsafeSessionName" type="string" value="Failsafe"/>
    <property name="SaveOnExit" type="bool" value="true"/>
    <property name="AutoSave" type="bool" value="false"/>
    <property name="PromptOnLogout" type="bool" value="false"/>
  </property>
  <property name="startup" type="empty">
    <property name="ssh-agent" type="empty"><property name="enabled" type="bool" value="false"/></property>
    <property name="gpg-agent" type="empty"><property name="enabled" type="bool" value="false"/></property>
  </property>
  <property name="sessions" type="empty">
    <property name="Failsafe" type="empty">
      <property name="IsFailsafe" type="bool" value="true"/>
      <property name="Count" type="int" value="1"/>
      <property name="Client0_Command" type="array"><value type="string" value="xfwm4"/></property>
      <property name="Client0_Priority" type="int" value="15"/>
      <property name="Client0_PerScreen" type="bool" value="false"/>
    </property>
  </property>
</channel>
)");
        bus_.emplace(home_.Path(), Environment(false));
    }
    XfceSession(const XfceSession&) = delete;
    XfceSession& operator=(const XfceSession&) = delete;

    e2e::Desktop& Screen() { return desktop_; }

    // The environment of the session's programs; with the manager's address
    // once it listens.
    [[nodiscard]] std::vector<std::string> Environment(bool with_manager) const {
        std::vector<std::string> env{"DISPLAY=" + desktop_.DisplayName(),
                                     "HOME=" + home_.Path(),
                                     "PATH=/usr/bin:/bin",
                                     "XDG_CONFIG_HOME=" + home_.Path() + "/.config",
                                     "XDG_CACHE_HOME=" + home_.Path() + "/.cache",
                                     "XDG_DATA_HOME=" + home_.Path() + "/.local/share",
                                     "XDG_RUNTIME_DIR=" + home_.Path() + "/run",
                                     "ICEAUTHORITY=" + home_.Path() + "/run/ICEauthority"};
        if (bus_) {
            env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_->Address());
        }
        if (with_manager && session_) {
            std::array<char, 256> host{};
            gethostname(host.data(), host.size() - 1);
            const std::string socket = "/tmp/.ICE-unix/" + std::to_string(session_->Pid());
            env.push_back("SESSION_MANAGER=local/" + std::string(host.data()) + ":@" + socket + ",unix/" +
                          std::string(host.data()) + ":" + socket);
        }
        return env;
    }

    // Logs in; true once xfwm4, which the session starts after it listens,
    // manages the screen and has joined the session. Managing alone is not
    // enough: a log-out before xfwm4 has registered saves a session without
    // a window manager, and the next log-in has none.
    bool LogIn() {
        ChildOptions o;
        o.argv = {"xfce4-session"};
        o.env = Environment(false);
        o.cwd = home_.Path();
        o.out = Stream::Null();
        o.err = Stream::File(home_.Path() + "/session.log");
        session_.emplace(Child::Spawn(o));
        WaitUntil(
            Deadline(30s), [&] { return WindowManagerJoined() || session_->HasExited(); },
            {session_->Pidfd(), ConnectionNumber(desktop_.X().XDisplay())}, [&] { desktop_.X().Pump(); });
        return !session_->HasExited() && WindowManagerJoined();
    }

    // Logs out with the session saved; true once the session is over and
    // every one of `clients` has ended.
    bool LogOut(const std::vector<int>& clients) {
        ChildOptions o;
        o.argv = {"xfce4-session-logout", "--logout"};
        o.env = Environment(false);
        o.out = Stream::Null();
        o.err = Stream::Null();
        Child logout = Child::Spawn(o);
        std::vector<int> fds = clients;
        fds.push_back(session_->Pidfd());
        return WaitUntil(
            Deadline(30s),
            [&] {
                if (!session_->HasExited()) {
                    return false;
                }
                for (const int fd : clients) {
                    pollfd ready{fd, POLLIN, 0};
                    if (::poll(&ready, 1, 0) != 1) {
                        return false;
                    }
                }
                return true;
            },
            fds);
    }

    [[nodiscard]] std::string Log() const { return ReadFile(home_.Path() + "/session.log").value_or(""); }

    // Starts `command` as a program of the session.
    Child Start(const std::vector<std::string>& command, const std::string& directory) {
        ChildOptions o;
        o.argv = command;
        o.env = Environment(true);
        o.cwd = directory;
        o.out = Stream::Null();
        o.err = Stream::File(home_.Path() + "/clients.log");
        o.grace = 0s;
        Child child = Child::Spawn(o);
        desktop_.X().WatchPid(child.Pid());
        return child;
    }

    [[nodiscard]] const std::string& Home() const { return home_.Path(); }

private:
    static e2e::DesktopOptions BareDesktop() {
        e2e::DesktopOptions options;
        options.wm = e2e::Wm::kNoWm;  // the session starts xfwm4
        return options;
    }

    // xfwm4's check window names it; its client leader carries the session
    // client id once the session manager has registered it.
    bool WindowManagerJoined() {
        e2e::X11& x = desktop_.X();
        const auto check = x.WindowProperty(x.Root(), "_NET_SUPPORTING_WM_CHECK");
        if (!check || x.Text(*check, "_NET_WM_NAME") != "Xfwm4") {
            return false;
        }
        const auto leader = x.WindowProperty(*check, "WM_CLIENT_LEADER");
        return leader && x.Text(*leader, "SM_CLIENT_ID").has_value();
    }

    TempDir home_;
    e2e::Desktop desktop_;
    std::optional<e2e::SessionBus> bus_;
    std::optional<Child> session_;
};

// A managed top-level window of the session: its client window, the
// process, and that process's command line.
struct SessionWindow {
    Window window = 0;
    pid_t pid = -1;
    std::vector<std::string> command;
};

std::vector<SessionWindow> SessionWindows(e2e::X11& x) {
    std::vector<SessionWindow> found;
    for (const long client : x.Cardinals(x.Root(), "_NET_CLIENT_LIST").value_or(std::vector<long>{})) {
        SessionWindow entry;
        entry.window = static_cast<Window>(client);
        const auto pid = x.Cardinals(entry.window, "_NET_WM_PID");
        if (!pid || pid->empty() || !x.WmState(entry.window)) {
            continue;
        }
        entry.pid = static_cast<pid_t>(pid->front());
        const std::string line = ReadFile("/proc/" + std::to_string(entry.pid) + "/cmdline").value_or("");
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t end = line.find('\0', at);
            entry.command.push_back(line.substr(at, end - at));
            at = end == std::string::npos ? line.size() : end + 1;
        }
        found.push_back(std::move(entry));
    }
    return found;
}

std::string Describe(e2e::X11& x, const std::vector<SessionWindow>& windows) {
    std::string text;
    for (const SessionWindow& entry : windows) {
        text += "\n  " + (entry.command.empty() ? std::string("?") : entry.command.front()) + ": " +
                StateOf(x, entry.window) + " on " + WorkspaceWord(WorkspaceOf(x, entry.window)) + ", " +
                LayerOf(x, entry.window);
    }
    return text.empty() ? " none" : text;
}

// Each window of the session as the test leaves it, and as the next log-in
// must bring it back: three copies of the program, and xterm, which xfwm4
// restores from its own saved state.
struct XfceWindow {
    const char* name;  // also the copy's folder
    const char* state;
    std::optional<std::uint32_t> workspace;  // none: not looked at
    const char* layer;
};
const std::array<XfceWindow, 4> kXfceWindows{{{"maximised", "maximised", 1, "normal"},
                                              {"minimised", "minimised", std::nullopt, "normal"},
                                              {"pinned", "normal", kEveryWorkspace, "above"},
                                              {"xterm", "maximised", 1, "normal"}}};

bool StandsAs(e2e::X11& x, Window window, const XfceWindow& as) {
    return StateOf(x, window) == as.state && LayerOf(x, window) == as.layer &&
           (!as.workspace || WorkspaceOf(x, window) == as.workspace);
}

TEST(RealSessionManager, XfceRestoresEachWindowAsItWas) {
    for (const char* tool : {"/usr/bin/xfce4-session", "/usr/bin/xfwm4", "/usr/bin/xterm"}) {
        if (!fs::exists(tool)) {
            GTEST_SKIP() << tool << " is not installed (scripts/deps.sh's test packages)";
        }
    }
    XfceSession session;
    e2e::X11& x = session.Screen().X();
    auto folder_of = [&](const XfceWindow& window) { return session.Home() + "/" + window.name; };
    auto is_xterm = [](const XfceWindow& window) { return std::string(window.name) == "xterm"; };
    for (const XfceWindow& window : kXfceWindows) {
        if (!is_xterm(window)) {
            fs::create_directory(folder_of(window));
            fs::copy_file(kProgram, folder_of(window) + "/stayput");
            WriteFile(folder_of(window) + "/Ini.ini", kSeed);
        }
    }
    ASSERT_TRUE(session.LogIn()) << session.Log();

    std::vector<Child> children;
    std::vector<int> fds{ConnectionNumber(x.XDisplay())};
    for (const XfceWindow& window : kXfceWindows) {
        children.push_back(is_xterm(window)
                               ? session.Start({"xterm"}, session.Home())
                               : session.Start({folder_of(window) + "/stayput"}, folder_of(window)));
        fds.push_back(children.back().Pidfd());
    }
    std::vector<Window> windows(kXfceWindows.size());
    ASSERT_TRUE(WaitUntil(
        Deadline(30s),
        [&] {
            for (std::size_t i = 0; i < windows.size(); ++i) {
                const auto found =
                    x.FindToplevel(children[i].Pid(), is_xterm(kXfceWindows[i]) ? "xterm" : "Form1");
                windows[i] = found ? found->client : 0;
                if (windows[i] == 0) {
                    return false;
                }
            }
            return true;
        },
        fds, [&] { x.Pump(); }))
        << x.DescribeLog();
    const Window maximised_window = windows[0];
    // Where the one to be minimised and the pinned one stand before: what
    // their saves write.
    std::array<e2e::Point, 2> before{};
    for (std::size_t i = 0; i < before.size(); ++i) {
        ASSERT_TRUE(WaitUntil(
            Deadline(30s), [&] { return session.Screen().FrameCorner(windows[i + 1]).has_value(); }, fds,
            [&] { x.Pump(); }));
        before[i] = *session.Screen().FrameCorner(windows[i + 1]);
    }
    for (const Window window : {maximised_window, windows[3]}) {
        session.Screen().Tool(
            {"wmctrl", "-i", "-r", std::to_string(window), "-b", "add,maximized_vert,maximized_horz"});
    }
    session.Screen().Tool({"xdotool", "windowminimize", std::to_string(windows[1])});
    session.Screen().Tool({"xdotool", "set_desktop_for_window", std::to_string(windows[2]), "-1"});
    session.Screen().Tool({"wmctrl", "-i", "-r", std::to_string(windows[2]), "-b", "add,above"});
    const auto area = x.Cardinals(x.Root(), "_NET_WORKAREA");
    ASSERT_TRUE(area && area->size() >= 2);
    const e2e::Point corner{static_cast<int>((*area)[0]), static_cast<int>((*area)[1])};
    // Maximised first, and where the save will find it, then away to the
    // second workspace.
    ASSERT_TRUE(WaitUntil(
        Deadline(30s),
        [&] {
            return StateOf(x, maximised_window) == "maximised" && StateOf(x, windows[3]) == "maximised" &&
                   session.Screen().FrameCorner(maximised_window) == corner;
        },
        fds, [&] { x.Pump(); }))
        << Describe(x, SessionWindows(x));
    ASSERT_TRUE(x.Ping(maximised_window, Deadline(30s)));
    for (const Window window : {maximised_window, windows[3]}) {
        session.Screen().Tool({"wmctrl", "-i", "-r", std::to_string(window), "-t", "1"});
    }
    auto all_stand = [&](const std::vector<Window>& each) {
        for (std::size_t i = 0; i < each.size(); ++i) {
            if (!StandsAs(x, each[i], kXfceWindows[i])) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(WaitUntil(
        Deadline(30s), [&] { return all_stand(windows); }, fds, [&] { x.Pump(); }))
        << Describe(x, SessionWindows(x));
    // The programs have seen how their windows stand once they answer a ping.
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(x.Ping(windows[i], Deadline(30s)));
    }
    auto ini = [](const e2e::Point& at) {
        return "[Position]\nX=" + std::to_string(at.x) + "\nY=" + std::to_string(at.y) +
               "\n[Checked]\nBoolean=7\n";
    };
    const std::array<e2e::Point, 3> saved{corner, before[0], before[1]};
    auto expect_saves = [&] {
        for (std::size_t i = 0; i < saved.size(); ++i) {
            EXPECT_FILE_EQ(ReadFile(folder_of(kXfceWindows[i]) + "/Ini.ini"), ini(saved[i]))
                << kXfceWindows[i].name;
        }
    };

    ASSERT_TRUE(session.LogOut({fds.begin() + 1, fds.end()})) << session.Log();
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(children[i].HasExited());
        EXPECT_EQ(children[i].Describe(), "exit 0");
    }
    expect_saves();

    // The next log-in restores all four, each as it was.
    ASSERT_TRUE(session.LogIn()) << session.Log();
    auto restored = [&](const XfceWindow& window) -> std::optional<SessionWindow> {
        const std::string program = is_xterm(window) ? "/usr/bin/xterm" : folder_of(window) + "/stayput";
        for (const SessionWindow& entry : SessionWindows(x)) {
            if (!entry.command.empty() && entry.command.front() == program) {
                return entry;
            }
        }
        return std::nullopt;
    };
    std::vector<SessionWindow> back(kXfceWindows.size());
    const std::vector<int> display{ConnectionNumber(x.XDisplay())};
    const bool all_back = WaitUntil(
        Deadline(30s),
        [&] {
            std::vector<Window> found;
            for (std::size_t i = 0; i < back.size(); ++i) {
                const auto entry = restored(kXfceWindows[i]);
                if (!entry) {
                    return false;
                }
                back[i] = *entry;
                found.push_back(entry->window);
            }
            return all_stand(found);
        },
        display, [&] { x.Pump(); });
    ASSERT_TRUE(all_back) << "back after the log-in:" << Describe(x, SessionWindows(x)) << "\n"
                          << session.Log();
    EXPECT_NE(x.ActiveWindow(), back[1].window) << "the window restored minimised took the focus";
    ASSERT_TRUE(WaitUntil(
        Deadline(30s), [&] { return session.Screen().FrameCorner(back[0].window) == corner; }, display,
        [&] { x.Pump(); }));
    std::vector<int> restored_fds;
    for (std::size_t i = 0; i < back.size(); ++i) {
        if (i < 3) {
            ASSERT_TRUE(x.Ping(back[i].window, Deadline(30s)));
        }
        restored_fds.push_back(testsupport::OpenPidfd(back[i].pid));
    }
    ASSERT_TRUE(session.LogOut(restored_fds)) << session.Log();
    for (const int fd : restored_fds) {
        close(fd);
    }
    expect_saves();
}

// A save refused at log-out (a read-only Ini.ini, refused even to root): its
// box waits for the session manager's leave to interact, or the error goes to
// standard error; the manager is never kept waiting behind its back.
enum class DuringTheBox { kReturn, kDie, kSigterm, kShutdownCancelledThenReturn };

struct RefusalRow {
    const char* name;
    int interact_style;
    DuringTheBox during_box;  // with a box shown
    std::vector<std::string> expected_log;
    bool error_on_standard_error;
};
class RefusedSaveAtLogOut : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(RefusedSaveAtLogOut, WaitsForLeaveOrReportsOnStandardError) {
    const RefusalRow& row = GetParam();
    ProgramRun run(RunAs::kCaller, true);
    WriteFile(run.Ini(), kSeed);
    chmod(run.Ini().c_str(), 0444);
    run.Start();
    ASSERT_TRUE(run.Wait([&] { return run.MainWindow() != 0 || run.Program().HasExited(); }))
        << run.Diagnose();
    ASSERT_NE(run.MainWindow(), 0u) << run.Program().Describe();
    const SmClient& client = *run.Manager().Clients().front();
    const std::string error = "Unable to write to " + run.Ini() + ".";

    const auto asked = Clock::now();
    run.Manager().SaveYourselfShutdown(client, row.interact_style);
    if (row.interact_style == SmInteractStyleNone) {
        // Nothing from the test between the request and the answer: the
        // save is done at once, with the error where the session's log goes.
        ASSERT_TRUE(run.Wait([&] { return client.save_yourself_done == 1; })) << run.Diagnose();
        std::printf("[ log-out ] SaveYourselfDone %lld ms after SaveYourself\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count()));
        EXPECT_NE(run.Errors().find(error), std::string::npos) << run.Errors();
        run.Manager().Die(client);
    } else {
        ASSERT_TRUE(run.Wait([&] { return client.interact_requests == 1 || run.Program().HasExited(); }))
            << run.Diagnose();
        // The box waits for the turn to interact; the manager waits for the save.
        EXPECT_EQ(run.BoxesSeen(), 0u);
        EXPECT_EQ(client.save_yourself_done, 0);
        run.Manager().Interact(client);
        ASSERT_TRUE(run.Wait([&] { return run.BoxesSeen() > 0 || run.Program().HasExited(); }))
            << run.Diagnose();
        ASSERT_EQ(run.BoxesSeen(), 1u) << run.Program().Describe();
        EXPECT_EQ(client.save_yourself_done, 0);
        switch (row.during_box) {
            case DuringTheBox::kReturn:
            case DuringTheBox::kShutdownCancelledThenReturn:
                if (row.during_box == DuringTheBox::kShutdownCancelledThenReturn) {
                    run.Manager().ShutdownCancelled(client);
                }
                ASSERT_TRUE(run.Screen().WaitFocus(run.AnyBox())) << run.Diagnose();
                run.Screen().Key("Return");
                ASSERT_TRUE(run.Wait([&] { return client.save_yourself_done == 1; })) << run.Diagnose();
                if (row.during_box == DuringTheBox::kReturn) {
                    run.Manager().Die(client);
                }
                break;
            case DuringTheBox::kDie:
                run.Manager().Die(client);
                break;
            case DuringTheBox::kSigterm:
                run.Program().Kill(SIGTERM);
                break;
        }
    }
    ASSERT_TRUE(run.Wait([&] { return run.Program().HasExited(); })) << run.Diagnose();
    EXPECT_EQ(run.Program().Describe(), "exit 0");
    EXPECT_FILE_EQ(ReadFile(run.Ini()), kSeed);
    EXPECT_EQ(client.log, row.expected_log);
    EXPECT_EQ(run.BoxesSeen(), row.interact_style == SmInteractStyleNone ? 0u : 1u);
    EXPECT_EQ(run.Errors().find(error) != std::string::npos, row.error_on_standard_error) << run.Errors();
}

INSTANTIATE_TEST_SUITE_P(
    Program, RefusedSaveAtLogOut,
    ::testing::Values(
        RefusalRow{"NoInteraction", SmInteractStyleNone, DuringTheBox::kReturn, {"SaveYourselfDone"}, true},
        RefusalRow{"ErrorsBoxInItsTurn",
                   SmInteractStyleErrors,
                   DuringTheBox::kReturn,
                   {"InteractRequest error", "InteractDone", "SaveYourselfDone"},
                   false},
        RefusalRow{"AnyBoxInItsTurn",
                   SmInteractStyleAny,
                   DuringTheBox::kReturn,
                   {"InteractRequest error", "InteractDone", "SaveYourselfDone"},
                   false},
        // The log-out goes on without the program: the box may be unread.
        RefusalRow{
            "DieDuringTheBox", SmInteractStyleErrors, DuringTheBox::kDie, {"InteractRequest error"}, true},
        RefusalRow{"SigtermDuringTheBox",
                   SmInteractStyleErrors,
                   DuringTheBox::kSigterm,
                   {"InteractRequest error"},
                   true},
        // The session goes on: the box stays until read; no InteractDone is due.
        RefusalRow{"LogOutCancelledDuringTheBox",
                   SmInteractStyleErrors,
                   DuringTheBox::kShutdownCancelledThenReturn,
                   {"InteractRequest error", "SaveYourselfDone"},
                   false}),
    testsupport::RowName<RefusalRow>);

}  // namespace
}  // namespace sessiontest
