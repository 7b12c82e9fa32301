// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The launcher (app/stayput.sh, laid out as it is installed: bin/stayput and
// lib/stayput/stayput) with its data folder on a tmpfs of its own, mounted
// noexec or not: where the copy may not run, it says why on standard error,
// and on screen through the desktop's notification service when it was
// started from a desktop. Mounting needs root.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "E2eTestKit.h"
#include "support/Files.h"
#include "support/RowName.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

using testsupport::PrintTo;

// Lays out the launcher and the program in a scratch prefix, starts the launcher as a child and
// checks its exit code, standard error, window and notifications. The set-up order matters: the
// tmpfs covers the data folder first, then the session bus starts, then the notification service
// takes its name on it, and last comes the child, whose environment points to both bus and data
// folder. NotificationService stores each Notify as a Notice on its own thread, and the test reads
// a locked copy once the child has exited.
struct Notice {
    std::string app;
    std::string summary;
    std::string body;
};

// The desktop's notification service as far as a client sees it: owns
// org.freedesktop.Notifications on the bus and keeps what each Notify asks
// to show. Answers on a thread of its own.
class NotificationService {
public:
    // The object is registered before the name is requested, so there is something to answer as
    // soon as clients can find the name. Calls arriving before the thread starts wait in context_
    // until its loop runs. A step that fails throws.
    explicit NotificationService(const std::string& address) {
        GError* error = nullptr;
        // The bus flag makes GDBus send the opening Hello message, without which a message bus
        // accepts no other call. The connection is private to this object, so closing it disturbs
        // no other user of the bus.
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (connection_ == nullptr) Fail("connect", error);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, &error);
        if (node == nullptr) Fail("parse the interface", error);
        static const GDBusInterfaceVTable vtable = {&NotificationService::Call, nullptr, nullptr, {}};
        // Calls are dispatched in the context that is the thread's default
        // as the object is registered: ours, run by our thread.
        g_main_context_push_thread_default(context_);
        registration_ =
            g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                              node->interfaces[0], &vtable, this, nullptr, &error);
        g_main_context_pop_thread_default(context_);
        // Registration holds its own reference to the interface description, so the parsed node
        // can go now.
        g_dbus_node_info_unref(node);
        // Checked after the pop, so that a throw does not leave context_ as the calling thread's
        // default.
        if (registration_ == 0) Fail("register", error);
        // Owned once the bus has answered: every later call comes here.
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName",
            g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        if (reply == nullptr) Fail("own the name", error);
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        // 1 means this connection is now the primary owner. Since queueing is declined, a name
        // held by someone else is reported at once and the test stops instead of waiting behind
        // another service.
        if (result != 1) throw std::runtime_error("org.freedesktop.Notifications is taken");
        thread_ = std::thread([this] { g_main_loop_run(loop_); });
    }

    // The loop is stopped and its thread joined first, so no Call can be running while the
    // registration, the connection and then the members go away.
    ~NotificationService() {
        g_main_loop_quit(loop_);
        if (thread_.joinable()) thread_.join();
        if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
        if (connection_ != nullptr) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    [[nodiscard]] std::vector<Notice> Notices() const {
        // The service thread may be appending at this moment, so the copy is made under the lock
        // and the caller can walk it freely.
        const std::lock_guard lock(mutex_);
        return notices_;
    }

private:
    // GDBus checks incoming calls against this description and answers unknown methods or wrong
    // argument types itself. Call relies on that: whatever is not one of the two queries is a
    // Notify with the listed arguments. A method added here needs its own branch there.
    static constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

    // Takes over the error: its message is copied into the string before the error is freed. A
    // null error is accepted and reads "failed".
    [[noreturn]] static void Fail(const char* step, GError* error) {
        const std::string what = std::string("notification service: ") + step + ": " +
                                 (error != nullptr ? error->message : "failed");
        if (error != nullptr) g_error_free(error);
        throw std::runtime_error(what);
    }

    static void Call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        // The pointer is the `this` given at registration, so the service must stay at one
        // address; its deleted copy operations see to that.
        auto& service = *static_cast<NotificationService*>(self);
        const std::string_view name = method;
        if (name == "GetCapabilities") {
            // The "^as" format reads up to the closing nullptr, which therefore has to stay last.
            const gchar* capabilities[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "test", "stayput", "1", "1.2"));
        } else {
            const gchar* app = nullptr;
            const gchar* summary = nullptr;
            const gchar* body = nullptr;
            // "&s" lends pointers into `parameters` without copying, so they must not be kept
            // beyond this call; the Notice makes its own strings from them. A nullptr skips an
            // argument: the id, the icon, the actions, the hints and the timeout.
            g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, nullptr, nullptr, &summary, &body,
                          nullptr, nullptr, nullptr);
            {
                const std::lock_guard lock(service.mutex_);
                service.notices_.push_back({app, summary, body});
            }
            // Answered only after the notice is stored and the lock released. A client that waits
            // for this reply before it exits has thus already been counted when the test looks.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
        }
    }

    GMainContext* context_ = g_main_context_new();
    // Built from context_, which must stay declared above it, because members are initialised in
    // declaration order.
    GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
    // mutex_ and notices_ are declared later and so destroyed earlier than the thread object; the
    // join in the destructor body is what keeps Call from using them after that.
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Notice> notices_;
};

// A tmpfs of its own at `where` while it lives.
class Tmpfs {
public:
    // A failed mount is recorded, not thrown, so that the test can skip on machines that forbid
    // mounting even to root.
    Tmpfs(const fs::path& where, bool noexec) : where_(where) {
        const unsigned long flags = MS_NOSUID | MS_NODEV | (noexec ? MS_NOEXEC : 0);
        if (::mount("tmpfs", where.c_str(), "tmpfs", flags, "size=16m,mode=0755") != 0) error_ = errno;
    }
    ~Tmpfs() {
        // Unmounts only what this object mounted. MNT_DETACH takes the mount out of the tree even
        // when a file on it is still open, where a plain unmount would fail as busy.
        if (error_ == 0) ::umount2(where_.c_str(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    // 0, or why it could not be mounted.
    [[nodiscard]] int Error() const { return error_; }

private:
    fs::path where_;
    int error_ = 0;
};

struct LauncherRow {
    const char* name;
    bool noexec;         // the data folder's file system may not run programs
    bool from_desktop;   // started with a display and no terminal, as a menu starts it
    bool notifications;  // a notification service runs on the session bus
    // The exact number expected. It is compared only when a service runs, as the test returns
    // before that otherwise.
    std::size_t notices;
};

class Launcher : public ::testing::TestWithParam<LauncherRow> {};

TEST_P(Launcher, RunsTheCopyOrSaysWhyNot) {
    const auto& row = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    Desktop desktop;
    const fs::path prefix = desktop.Scratch() / "prefix";
    const fs::path data = desktop.Scratch() / "data";
    const fs::path home = desktop.Scratch() / "user";
    for (const auto& folder : {prefix / "bin", prefix / "lib/stayput", data, home})
        fs::create_directories(folder);
    fs::copy_file(STAYPUT_LAUNCHER, prefix / "bin/stayput");
    fs::copy_file(STAYPUT_EXE, prefix / "lib/stayput/stayput");
    // Set explicitly, so that both can be executed whatever modes the build left on the sources.
    fs::permissions(prefix / "bin/stayput", fs::perms(0755));
    fs::permissions(prefix / "lib/stayput/stayput", fs::perms(0755));
    // Mounted over the existing empty folder. Being declared after desktop and before the bus,
    // service and child, it is unmounted once those three are gone and while desktop still exists.
    const Tmpfs mounted(data, row.noexec);
    if (mounted.Error() != 0) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(mounted.Error());

    const SessionBus bus(desktop.Scratch(), {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + home.string()});
    std::optional<NotificationService> service;
    // Built in place, as the service can be neither copied nor moved. The constructor returns with
    // the name already owned, so the launcher cannot start too early to find it.
    if (row.notifications) service.emplace(bus.Address());

    ChildOptions o = QuietOptions();
    o.argv = {(prefix / "bin/stayput").string()};
    // XDG_DATA_HOME puts the program's copy on the tmpfs, at data/stayput. The variables are the
    // same in all rows but for DISPLAY, which is added next for a desktop start.
    o.env = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + home.string(), "LANG=C.UTF-8",
             "XDG_DATA_HOME=" + data.string(), "DBUS_SESSION_BUS_ADDRESS=" + bus.Address()};
    if (row.from_desktop) o.env.push_back("DISPLAY=" + desktop.DisplayName());
    o.cwd = home.string();
    const fs::path log = desktop.Scratch() / "launcher.err";
    o.err = Stream::File(log.string());  // a file, not a terminal
    Child launcher = Child::Spawn(o);
    desktop.X().WatchPid(launcher.Pid());
    const auto stderr_text = [&] { return testsupport::ReadFile(log.string()).value_or(""); };

    if (!row.noexec) {
        std::optional<Toplevel> w;
        desktop.X().WaitUntil(
            [&] {
                w = desktop.X().FindToplevel(launcher.Pid(), "Form1");
                // Also ends when the child exits, so a failed start is reported with its standard
                // error at once and not after 30 seconds.
                return w.has_value() || launcher.HasExited();
            },
            Deadline(30s), launcher.Pidfd());
        ASSERT_TRUE(w) << stderr_text();
        CloseWindow(desktop, *w, CloseBy::kDeleteWindow);
    }
    const auto status = launcher.Wait(Deadline(30s));
    ASSERT_TRUE(status) << "still running";
    // Read after the exit, when the launcher has written all it had to say.
    const std::string report = stderr_text();
    if (row.noexec) {
        EXPECT_TRUE(status->exited && status->code == 1) << status->Describe();
        EXPECT_NE(report.find("the file system of " + (data / "stayput").string() +
                              " does not let programs run (mounted noexec)"),
                  std::string::npos)
            << report;
        // Refusing to run must not leave a window behind; the exit code and the message alone
        // would not show that.
        EXPECT_TRUE(desktop.X().ToplevelsOf(launcher.Pid()).empty());
    } else {
        EXPECT_TRUE(status->exited && status->code == 0) << status->Describe() << "\n" << report;
        // The window was closed without being moved, so the program is expected to have saved its
        // default place and check state in the data folder.
        EXPECT_FILE_EQ(testsupport::ReadFile((data / "stayput/Ini.ini").string()),
                       IniFileText(kDefaultPlace, kDefaultBoolean));
    }
    if (!service) return;
    const std::vector<Notice> notices = service->Notices();
    ASSERT_EQ(notices.size(), row.notices) << report;
    for (const Notice& notice : notices) {
        EXPECT_EQ(notice.app, "stayput");
        EXPECT_EQ(notice.summary, "stayput cannot start");
        // The body says "(noexec)" where standard error says "(mounted noexec)", so the two texts
        // are matched separately.
        EXPECT_NE(notice.body.find("does not let programs run (noexec)"), std::string::npos) << notice.body;
    }
}

// The first and third rows differ only in the display, which decides between one notice and none.
// The last has both display and service, so its 0 shows that a successful start notifies nobody.
INSTANTIATE_TEST_SUITE_P(Package, Launcher,
                         ::testing::Values(LauncherRow{"NoexecFromADesktop", true, true, true, 1},
                                           // Nothing to show it with: standard error alone, and no wait.
                                           LauncherRow{"NoexecFromADesktopWithoutNotifications", true, true,
                                                       false, 0},
                                           // No display: standard error is where the user looks.
                                           LauncherRow{"NoexecWithoutADisplay", true, false, true, 0},
                                           LauncherRow{"ExecAllowed", false, true, true, 0}),
                         testsupport::RowName<LauncherRow>);

}  // namespace
