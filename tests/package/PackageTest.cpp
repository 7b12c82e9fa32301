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

#include "Program.h"
#include "support/Files.h"
#include "support/Users.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kToolEnv = {
    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND=noninteractive",
    "LANG=C.UTF-8"};

std::string run(const std::vector<std::string>& argv, const fs::path& scratch) {
    return run_tool(argv, kToolEnv, scratch.string(), 180s);
}

// What this test put on the machine, written down at once so that the
// cleanup test can take it away after a crash.
void note_made(const std::string& what) { std::ofstream(STAYPUT_MADE_LIST, std::ios::app) << what << "\n"; }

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
        note_made("user " + name);
        run({"useradd", "--create-home", "--user-group", "--shell", "/bin/sh", name}, scratch_);
        const passwd* pw = getpwnam(name.c_str());
        if (pw == nullptr) throw std::runtime_error("useradd made no " + name);
        user_ = {name, pw->pw_uid, pw->pw_gid, pw->pw_dir};
    }
    ~TestUser() {
        try {
            run({"userdel", "--remove", user_.name}, scratch_);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;
    [[nodiscard]] const User& user() const { return user_; }

private:
    fs::path scratch_;
    User user_;
};

std::optional<std::string> installed_version(const fs::path& scratch) {
    try {
        const std::string out =
            run({"dpkg-query", "-W", "-f=${db:Status-Status} ${Version}", "stayput"}, scratch);
        if (out.rfind("installed ", 0) == 0) return out.substr(10);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The package, purged at the end whatever happened.
class InstalledPackage {
public:
    explicit InstalledPackage(const fs::path& scratch) : scratch_(scratch) {
        if (installed_version(scratch_))
            throw std::runtime_error("stayput is already installed on this machine");
    }
    void install(const fs::path& deb) {
        note_made("package stayput");
        run({"apt-get", "install", "-y", "-q", "--no-install-recommends", fs::absolute(deb).string()},
            scratch_);
    }
    void purge() { run({"apt-get", "purge", "-y", "-q", "stayput"}, scratch_); }
    ~InstalledPackage() {
        try {
            if (installed_version(scratch_) || fs::exists("/usr/lib/stayput")) purge();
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
        ChildOptions o = quiet_options();
        o.argv = {exe.string()};
        for (const auto& e : desktop.environment())
            if (e.rfind("HOME=", 0) != 0) o.env.push_back(e);
        o.env.push_back("HOME=" + home.string());
        for (const auto& e : extra_env) o.env.push_back(e);
        o.cwd = home.string();
        static int counter = 0;
        log_ = desktop.scratch() / ("run" + std::to_string(++counter) + ".err");
        o.err = Stream::File(log_.string());
        if (as) {
            o.user = testsupport::User{as->uid, as->gid};
        }
        process_ = Child::Spawn(o);
        desktop.x().watch_pid(process_.pid());
    }
    ~ProgramRun() { process_.Stop(); }

    // The window, as first mapped; its process is the one started: the
    // launcher replaces itself with the program.
    std::optional<Toplevel> wait_window() {
        std::optional<Toplevel> found;
        desktop_.x().wait_until(
            [&] {
                found = desktop_.x().find_toplevel(process_.pid(), "Form1");
                return found.has_value() || process_.HasExited();
            },
            Deadline(30s), process_.pidfd());
        return found;
    }
    [[nodiscard]] fs::path running_exe() const {
        return fs::read_symlink("/proc/" + std::to_string(process_.pid()) + "/exe");
    }
    std::optional<ExitStatus> close(const Toplevel& w) {
        close_window(desktop_, w, CloseBy::DeleteWindow);
        return wait_exit();
    }
    std::optional<ExitStatus> wait_exit() { return process_.Wait(Deadline(30s)); }
    [[nodiscard]] std::string stderr_text() const {
        return testsupport::ReadFile(log_.string()).value_or("");
    }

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
fs::path visit(Desktop& desktop, const std::optional<User>& as, const fs::path& home, const Visit& v,
               const std::vector<std::string>& extra_env = {}) {
    ProgramRun program(desktop, "/usr/bin/stayput", as, home, extra_env);
    const auto w = program.wait_window();
    if (!w) {
        ADD_FAILURE() << "no window: " << program.stderr_text();
        return {};
    }
    const fs::path exe = program.running_exe();
    EXPECT_EQ(w->frame_at_first_map.corner(), v.opens_at) << exe;
    if (v.move_to) {
        EXPECT_EQ(move_frame(desktop, w->client, *v.move_to, MoveBy::Wmctrl), *v.move_to);
        EXPECT_TRUE(desktop.x().ping(w->client, Deadline(10s)));
    }
    const auto status = program.close(*w);
    EXPECT_TRUE(status && status->exited && status->code == 0)
        << (status ? status->describe() : "still running");
    return exe;
}

std::optional<std::string> read(const fs::path& p) { return testsupport::ReadFile(p.string()); }

// Two executables byte for byte, without printing their bytes.
::testing::AssertionResult same_file(const fs::path& a, const fs::path& b) {
    const auto x = read(a), y = read(b);
    if (x && y && *x == *y) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " and " << b << " differ (or one is missing)";
}

// Every file under /usr changed since `since` was made.
std::string changed_under_usr(const fs::path& since, const fs::path& scratch) {
    return run({"find", "/usr", "-xdev", "-newer", since.string(), "-print"}, scratch);
}

TEST(Package, EveryUserKeepsOwnSettingsAcrossUpgradeAndPurgeLeavesNothing) {
    ASSERT_EQ(geteuid(), 0u) << "installs a package and adds users: run as root";
    Desktop desktop;
    const fs::path scratch = desktop.scratch();
    InstalledPackage package(scratch);
    const TestUser a("stayput-test-a", scratch);
    const TestUser b("stayput-test-b", scratch);
    const User& ua = a.user();
    const User& ub = b.user();

    package.install(STAYPUT_OLD_DEB);
    ASSERT_EQ(installed_version(scratch), STAYPUT_OLD_VERSION);
    const fs::path a_folder = ua.home / ".local/share/stayput";
    // B names its data folder itself, with spaces in it.
    const fs::path b_data = ub.home / "my data";
    const std::vector<std::string> b_env = {"XDG_DATA_HOME=" + b_data.string()};
    const fs::path b_folder = b_data / "stayput";

    // A: the defaults, a move, and the place again next time, from a copy of A's own.
    EXPECT_EQ(visit(desktop, ua, ua.home, {{10, 10}, Point{300, 200}}), a_folder / "stayput");
    EXPECT_EQ(read(a_folder / "Ini.ini"), ini_text(300, 200, 10));
    EXPECT_TRUE(same_file(a_folder / "stayput", "/usr/lib/stayput/stayput"));
    EXPECT_EQ(fs::status(a_folder).permissions(), fs::perms::owner_all);
    visit(desktop, ua, ua.home, {{300, 200}, std::nullopt});

    // B keeps settings of its own.
    EXPECT_EQ(visit(desktop, ub, ub.home, {{10, 10}, Point{500, 100}}, b_env), b_folder / "stayput");
    EXPECT_EQ(read(b_folder / "Ini.ini"), ini_text(500, 100, 10));
    EXPECT_EQ(read(a_folder / "Ini.ini"), ini_text(300, 200, 10));
    EXPECT_FALSE(fs::exists(ub.home / ".local/share/stayput"));

    // A relative XDG_DATA_HOME is ignored (XDG Base Directory): A's own place.
    visit(desktop, ua, ua.home, {{300, 200}, std::nullopt}, {"XDG_DATA_HOME=relative/data"});
    EXPECT_FALSE(fs::exists(ua.home / "relative"));

    // Root writes nothing under /usr, also when told to keep its copy there.
    const fs::path since = scratch / "before-root";
    testsupport::WriteFile(since.string(), "");
    const fs::path root_home = scratch / "root-home";
    fs::create_directories(root_home);
    EXPECT_EQ(visit(desktop, std::nullopt, root_home, {{10, 10}, Point{40, 60}}),
              root_home / ".local/share/stayput/stayput");
    EXPECT_EQ(read(root_home / ".local/share/stayput/Ini.ini"), ini_text(40, 60, 10));
    for (const char* data_home : {"/usr/share", "/usr/lib"}) {
        ProgramRun refused(desktop, "/usr/bin/stayput", std::nullopt, root_home,
                           {std::string("XDG_DATA_HOME=") + data_home});
        const auto status = refused.wait_exit();
        EXPECT_TRUE(status && status->exited && status->code == 1) << data_home;
        EXPECT_NE(refused.stderr_text().find("will not keep its copy"), std::string::npos)
            << refused.stderr_text();
    }
    EXPECT_EQ(changed_under_usr(since, scratch), "");
    EXPECT_NO_THROW(run({"dpkg", "--verify", "stayput"}, scratch));

    // The upgrade: new code for everyone at their next start, settings kept.
    const fs::path old_copy = scratch / "old-copy";
    fs::copy_file(a_folder / "stayput", old_copy);
    package.install(STAYPUT_NEW_DEB);
    ASSERT_EQ(installed_version(scratch), STAYPUT_NEW_VERSION);
    const fs::path new_exe = "/usr/lib/stayput/stayput";
    ASSERT_FALSE(same_file(old_copy, new_exe)) << "the rebuilt package must carry different code";
    EXPECT_NE(read(new_exe).value_or("").find(std::string("stayput ") + STAYPUT_NEW_VERSION),
              std::string::npos);
    visit(desktop, ua, ua.home, {{300, 200}, std::nullopt});
    EXPECT_TRUE(same_file(a_folder / "stayput", new_exe));
    EXPECT_EQ(read(a_folder / "Ini.ini"), ini_text(300, 200, 10));
    visit(desktop, ub, ub.home, {{500, 100}, std::nullopt}, b_env);
    EXPECT_TRUE(same_file(b_folder / "stayput", new_exe));
    EXPECT_EQ(read(b_folder / "Ini.ini"), ini_text(500, 100, 10));

    // The purge takes every file of the package; the users' folders are theirs.
    std::vector<fs::path> owned;
    std::istringstream listed(run({"dpkg", "-L", "stayput"}, scratch));
    for (std::string line; std::getline(listed, line);)
        if (fs::is_regular_file(line)) owned.emplace_back(line);
    EXPECT_GT(owned.size(), 10u);
    package.purge();
    EXPECT_EQ(installed_version(scratch), std::nullopt);
    for (const auto& path : owned) EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists("/usr/lib/stayput"));
    EXPECT_FALSE(fs::exists("/usr/bin/Ini.ini"));
    EXPECT_TRUE(fs::exists(a_folder / "Ini.ini"));
}

// The portable folder: unpacked anywhere, it runs and keeps its settings
// beside itself.
TEST(Package, PortableFolderKeepsSettingsBesideItself) {
    Desktop desktop;
    const fs::path place = desktop.scratch() / "unpacked here";
    fs::create_directories(place);
    run({"tar", "-xzf", STAYPUT_TARBALL, "-C", place.string()}, desktop.scratch());
    const auto folders = testsupport::ListDir(place.string());
    ASSERT_EQ(folders.size(), 1u);
    const fs::path folder = place / folders.front();
    const fs::path exe = folder / "stayput";
    ASSERT_TRUE(fs::exists(exe));
    const auto as =
        geteuid() == 0
            ? std::optional<User>(User{"nobody", testsupport::kNobodyUid, testsupport::kNobodyGid, folder})
            : std::nullopt;
    if (as) run({"chown", "-R", "nobody:nogroup", place.string()}, desktop.scratch());
    ProgramRun first(desktop, exe, as, folder);
    const auto w = first.wait_window();
    ASSERT_TRUE(w) << first.stderr_text();
    EXPECT_EQ(first.running_exe(), exe);
    EXPECT_EQ(move_frame(desktop, w->client, {120, 80}, MoveBy::Wmctrl), (Point{120, 80}));
    EXPECT_TRUE(desktop.x().ping(w->client, Deadline(10s)));
    const auto status = first.close(*w);
    EXPECT_TRUE(status && status->exited && status->code == 0);
    EXPECT_EQ(read(folder / "Ini.ini"), ini_text(120, 80, 10));
}

}  // namespace
