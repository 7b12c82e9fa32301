// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The .deb as people use it: installed with apt-get, started as /usr/bin/stayput
// by ordinary users and by root under Xvfb and openbox, upgraded to a newer
// build and purged; and the portable folder unpacked and run. Needs root
// (apt-get, useradd); leaves no package and no user behind, also when it
// fails (and the cleanup test catches what a crash left).
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "E2eTestKit.h"
#include "support/Files.h"
#include "support/Users.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kToolEnv = {
    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND=noninteractive",
    "LANG=C.UTF-8"};

std::string RunCommand(const std::vector<std::string>& argv, const fs::path& scratch) {
    return RunTool(argv, kToolEnv, scratch.string(), 180s);
}

// What this test put on the machine, written down at once so that the
// cleanup test can take it away after a crash.
void NoteMade(const std::string& what) { std::ofstream(STAYPUT_MADE_LIST, std::ios::app) << what << "\n"; }

struct User {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    fs::path home;
};

// A user of its own for the test, removed with its home at the end.
class TestUser {
public:
    TestUser(const std::string& name, const fs::path& scratch) : scratch_(scratch) {
        if (getpwnam(name.c_str()) != nullptr) throw std::runtime_error("user " + name + " already exists");
        NoteMade("user " + name);
        RunCommand({"useradd", "--create-home", "--user-group", "--shell", "/bin/sh", name}, scratch_);
        const passwd* pw = getpwnam(name.c_str());
        if (pw == nullptr) throw std::runtime_error("useradd made no " + name);
        user_ = {name, pw->pw_uid, pw->pw_gid, pw->pw_dir};
    }
    ~TestUser() {
        try {
            RunCommand({"userdel", "--remove", user_.name}, scratch_);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;
    [[nodiscard]] const User& Account() const { return user_; }

private:
    fs::path scratch_;
    User user_;
};

std::optional<std::string> InstalledVersion(const fs::path& scratch) {
    try {
        const std::string out =
            RunCommand({"dpkg-query", "-W", "-f=${db:Status-Status} ${Version}", "stayput"}, scratch);
        if (out.rfind("installed ", 0) == 0) return out.substr(10);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The package, purged at the end whatever happened.
class InstalledPackage {
public:
    explicit InstalledPackage(const fs::path& scratch) : scratch_(scratch) {
        if (InstalledVersion(scratch_))
            throw std::runtime_error("stayput is already installed on this machine");
    }
    void Install(const fs::path& deb) {
        NoteMade("package stayput");
        RunCommand({"apt-get", "install", "-y", "-q", "--no-install-recommends", fs::absolute(deb).string()},
                   scratch_);
    }
    void Purge() { RunCommand({"apt-get", "purge", "-y", "-q", "stayput"}, scratch_); }
    ~InstalledPackage() {
        try {
            if (InstalledVersion(scratch_) || fs::exists("/usr/lib/stayput")) Purge();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    InstalledPackage(const InstalledPackage&) = delete;
    InstalledPackage& operator=(const InstalledPackage&) = delete;

private:
    fs::path scratch_;
};

// One run of a program on the desktop as a given user, in that user's home.
class ProgramRun {
public:
    ProgramRun(Desktop& desktop, const fs::path& exe, const std::optional<User>& as, const fs::path& home,
               const std::vector<std::string>& extra_env = {})
        : desktop_(desktop) {
        ChildOptions o = QuietOptions();
        o.argv = {exe.string()};
        for (const auto& e : desktop.Environment())
            if (e.rfind("HOME=", 0) != 0) o.env.push_back(e);
        o.env.push_back("HOME=" + home.string());
        for (const auto& e : extra_env) o.env.push_back(e);
        o.cwd = home.string();
        static int counter = 0;
        log_ = desktop.Scratch() / ("run" + std::to_string(++counter) + ".err");
        o.err = Stream::File(log_.string());
        if (as) {
            o.user = testsupport::User{as->uid, as->gid};
        }
        process_ = Child::Spawn(o);
        desktop.X().WatchPid(process_.Pid());
    }
    ~ProgramRun() { process_.Stop(); }

    // The window, as first mapped; its process is the one started: the
    // launcher replaces itself with the program.
    std::optional<Toplevel> WaitWindow() {
        std::optional<Toplevel> found;
        desktop_.X().WaitUntil(
            [&] {
                found = desktop_.X().FindToplevel(process_.Pid(), "Form1");
                return found.has_value() || process_.HasExited();
            },
            Deadline(30s), process_.Pidfd());
        return found;
    }
    [[nodiscard]] fs::path RunningExe() const {
        return fs::read_symlink("/proc/" + std::to_string(process_.Pid()) + "/exe");
    }
    std::optional<ExitStatus> Close(const Toplevel& w) {
        CloseWindow(desktop_, w, CloseBy::kDeleteWindow);
        return WaitExit();
    }
    std::optional<ExitStatus> WaitExit() { return process_.Wait(Deadline(30s)); }
    [[nodiscard]] std::string StderrText() const { return testsupport::ReadFile(log_.string()).value_or(""); }

private:
    Desktop& desktop_;
    Child process_;
    fs::path log_;
};

struct Visit {
    Point opens_at;                // where the window is first mapped
    std::optional<Point> move_to;  // where the user then moves it
};

// A whole run: the window opens where expected, is moved, and closed; exit 0.
// Returns the executable that ran.
fs::path RunVisit(Desktop& desktop, const std::optional<User>& as, const fs::path& home, const Visit& v,
                  const std::vector<std::string>& extra_env = {}) {
    ProgramRun program(desktop, "/usr/bin/stayput", as, home, extra_env);
    const auto w = program.WaitWindow();
    if (!w) {
        ADD_FAILURE() << "no window: " << program.StderrText();
        return {};
    }
    const fs::path exe = program.RunningExe();
    EXPECT_EQ(w->frame_at_first_map.Corner(), v.opens_at) << exe;
    if (v.move_to) {
        EXPECT_EQ(MoveFrame(desktop, w->client, *v.move_to, MoveBy::kWmctrl), *v.move_to);
        EXPECT_TRUE(desktop.X().Ping(w->client, Deadline(10s)));
    }
    const auto status = program.Close(*w);
    EXPECT_TRUE(status && status->exited && status->code == 0)
        << (status ? status->Describe() : "still running");
    return exe;
}

std::optional<std::string> Read(const fs::path& p) { return testsupport::ReadFile(p.string()); }

// Two executables byte for byte, without printing their bytes.
::testing::AssertionResult SameFile(const fs::path& a, const fs::path& b) {
    const auto x = Read(a), y = Read(b);
    if (x && y && *x == *y) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " and " << b << " differ (or one is missing)";
}

// Every file under /usr changed since `since` was made.
std::string ChangedUnderUsr(const fs::path& since, const fs::path& scratch) {
    return RunCommand({"find", "/usr", "-xdev", "-newer", since.string(), "-print"}, scratch);
}

TEST(Package, EveryUserKeepsOwnSettingsAcrossUpgradeAndPurgeLeavesNothing) {
    ASSERT_EQ(geteuid(), 0u) << "installs a package and adds users: run as root";
    Desktop desktop;
    const fs::path scratch = desktop.Scratch();
    InstalledPackage package(scratch);
    const TestUser a("stayput-test-a", scratch);
    const TestUser b("stayput-test-b", scratch);
    const User& ua = a.Account();
    const User& ub = b.Account();

    package.Install(STAYPUT_OLD_DEB);
    ASSERT_EQ(InstalledVersion(scratch), STAYPUT_OLD_VERSION);
    const fs::path a_folder = ua.home / ".local/share/stayput";
    // B names its data folder itself, with spaces in it.
    const fs::path b_data = ub.home / "my data";
    const std::vector<std::string> b_env = {"XDG_DATA_HOME=" + b_data.string()};
    const fs::path b_folder = b_data / "stayput";

    // A: the defaults, a move, and the place again next time, from a copy of A's own.
    EXPECT_EQ(RunVisit(desktop, ua, ua.home, {kDefaultPlace, Point{300, 200}}), a_folder / "stayput");
    EXPECT_FILE_EQ(Read(a_folder / "Ini.ini"), IniFileText(300, 200, kDefaultBoolean));
    EXPECT_TRUE(SameFile(a_folder / "stayput", "/usr/lib/stayput/stayput"));
    EXPECT_EQ(fs::status(a_folder).permissions(), fs::perms::owner_all);
    RunVisit(desktop, ua, ua.home, {{300, 200}, std::nullopt});

    // B keeps settings of its own.
    EXPECT_EQ(RunVisit(desktop, ub, ub.home, {kDefaultPlace, Point{500, 100}}, b_env), b_folder / "stayput");
    EXPECT_FILE_EQ(Read(b_folder / "Ini.ini"), IniFileText(500, 100, kDefaultBoolean));
    EXPECT_FILE_EQ(Read(a_folder / "Ini.ini"), IniFileText(300, 200, kDefaultBoolean));
    EXPECT_FALSE(fs::exists(ub.home / ".local/share/stayput"));

    // A relative XDG_DATA_HOME is ignored (XDG Base Directory): A's own place.
    RunVisit(desktop, ua, ua.home, {{300, 200}, std::nullopt}, {"XDG_DATA_HOME=relative/data"});
    EXPECT_FALSE(fs::exists(ua.home / "relative"));

    // Root writes nothing under /usr, also when told to keep its copy there.
    const fs::path since = scratch / "before-root";
    testsupport::WriteFile(since.string(), "");
    const fs::path root_home = scratch / "root-home";
    fs::create_directories(root_home);
    EXPECT_EQ(RunVisit(desktop, std::nullopt, root_home, {kDefaultPlace, Point{40, 60}}),
              root_home / ".local/share/stayput/stayput");
    EXPECT_FILE_EQ(Read(root_home / ".local/share/stayput/Ini.ini"), IniFileText(40, 60, kDefaultBoolean));
    for (const char* data_home : {"/usr/share", "/usr/lib"}) {
        ProgramRun refused(desktop, "/usr/bin/stayput", std::nullopt, root_home,
                           {std::string("XDG_DATA_HOME=") + data_home});
        const auto status = refused.WaitExit();
        EXPECT_TRUE(status && status->exited && status->code == 1) << data_home;
        EXPECT_NE(refused.StderrText().find("will not keep its copy"), std::string::npos)
            << refused.StderrText();
    }
    EXPECT_EQ(ChangedUnderUsr(since, scratch), "");
    EXPECT_NO_THROW(RunCommand({"dpkg", "--verify", "stayput"}, scratch));

    // The upgrade: new code for everyone at their next start, settings kept.
    const fs::path old_copy = scratch / "old-copy";
    fs::copy_file(a_folder / "stayput", old_copy);
    package.Install(STAYPUT_NEW_DEB);
    ASSERT_EQ(InstalledVersion(scratch), STAYPUT_NEW_VERSION);
    const fs::path new_exe = "/usr/lib/stayput/stayput";
    ASSERT_FALSE(SameFile(old_copy, new_exe)) << "the rebuilt package must carry different code";
    EXPECT_NE(Read(new_exe).value_or("").find(std::string("stayput ") + STAYPUT_NEW_VERSION),
              std::string::npos);
    RunVisit(desktop, ua, ua.home, {{300, 200}, std::nullopt});
    EXPECT_TRUE(SameFile(a_folder / "stayput", new_exe));
    EXPECT_FILE_EQ(Read(a_folder / "Ini.ini"), IniFileText(300, 200, kDefaultBoolean));
    RunVisit(desktop, ub, ub.home, {{500, 100}, std::nullopt}, b_env);
    EXPECT_TRUE(SameFile(b_folder / "stayput", new_exe));
    EXPECT_FILE_EQ(Read(b_folder / "Ini.ini"), IniFileText(500, 100, kDefaultBoolean));

    // The purge takes every file of the package; the users' folders are theirs.
    std::vector<fs::path> owned;
    std::istringstream listed(RunCommand({"dpkg", "-L", "stayput"}, scratch));
    for (std::string line; std::getline(listed, line);)
        if (fs::is_regular_file(line)) owned.emplace_back(line);
    EXPECT_GT(owned.size(), 10u);
    package.Purge();
    EXPECT_EQ(InstalledVersion(scratch), std::nullopt);
    for (const auto& path : owned) EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists("/usr/lib/stayput"));
    EXPECT_FALSE(fs::exists("/usr/bin/Ini.ini"));
    EXPECT_TRUE(fs::exists(a_folder / "Ini.ini"));
}

// The portable folder: unpacked anywhere, it runs and keeps its settings
// beside itself.
TEST(Package, PortableFolderKeepsSettingsBesideItself) {
    Desktop desktop;
    const fs::path place = desktop.Scratch() / "unpacked here";
    fs::create_directories(place);
    RunCommand({"tar", "-xzf", STAYPUT_TARBALL, "-C", place.string()}, desktop.Scratch());
    const auto folders = testsupport::ListDir(place.string());
    ASSERT_EQ(folders.size(), 1u);
    const fs::path folder = place / folders.front();
    const fs::path exe = folder / "stayput";
    ASSERT_TRUE(fs::exists(exe));
    const auto as =
        geteuid() == 0
            ? std::optional<User>(User{"nobody", testsupport::kNobodyUid, testsupport::kNobodyGid, folder})
            : std::nullopt;
    if (as) RunCommand({"chown", "-R", "nobody:nogroup", place.string()}, desktop.Scratch());
    ProgramRun first(desktop, exe, as, folder);
    const auto w = first.WaitWindow();
    ASSERT_TRUE(w) << first.StderrText();
    EXPECT_EQ(first.RunningExe(), exe);
    EXPECT_EQ(MoveFrame(desktop, w->client, {120, 80}, MoveBy::kWmctrl), (Point{120, 80}));
    EXPECT_TRUE(desktop.X().Ping(w->client, Deadline(10s)));
    const auto status = first.Close(*w);
    EXPECT_TRUE(status && status->exited && status->code == 0);
    EXPECT_FILE_EQ(Read(folder / "Ini.ini"), IniFileText(120, 80, kDefaultBoolean));
}

}  // namespace
