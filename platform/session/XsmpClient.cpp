// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Qt first: X11/SM defines a Status that Qt's headers refuse to follow.
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include "XsmpClient.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <pwd.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "ManagerAddress.h"
#include "RestartCommand.h"
#include "SysUtils.h"

namespace session {
namespace {

// Written once by PrepareXsmp, before any other thread exists.
struct Early {
    std::optional<std::string> manager_address;
    std::optional<std::string> previous_client_id;
    WindowPlacement start_window;
};
Early early;

// The command line, as a toolkit reads its own session arguments.
std::vector<std::string> CommandLine() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(file, argument, '\0');) {
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

// Protocol errors reported by libICE and libSM: their default handlers print
// and exit(1) on fatal ones. A broken manager must never end this program, so
// these only mark the connection for closing.
bool ice_connection_failed = false;

void OnIceIoError(IceConn) { ice_connection_failed = true; }
void OnIceError(IceConn, Bool, int, unsigned long, int, int severity, IcePointer) {
    if (severity != IceCanContinue) {
        ice_connection_failed = true;
    }
}
void OnSmcError(SmcConn, Bool, int, unsigned long, int, int severity, SmPointer) {
    if (severity != IceCanContinue) {
        ice_connection_failed = true;
    }
}

// One property as libSM wants it: a name, a type and a list of values that
// all point into strings owned here.
class Property {
public:
    Property(const char* name, const char* type, std::vector<std::string> values)
        : name_(name), type_(type), texts_(std::move(values)) {
        for (auto& text : texts_) {
            values_.push_back({static_cast<int>(text.size()), text.data()});
        }
        prop_.name = const_cast<char*>(name_);
        prop_.type = const_cast<char*>(type_);
        prop_.num_vals = static_cast<int>(values_.size());
        prop_.vals = values_.data();
    }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    SmProp* Get() { return &prop_; }

private:
    const char* name_;
    const char* type_;
    std::vector<std::string> texts_;
    std::vector<SmPropValue> values_;
    SmProp prop_{};
};

// How long the registration may wait for the manager's answers. A manager
// answers in milliseconds; one that has accepted the connection and says
// nothing (stopped, or deadlocked) would otherwise keep the program from ever
// showing its window, since libSM's connect has no timeout of its own.
constexpr std::chrono::milliseconds kRegistrationBound{3000};
// After the bound, again this often: a signal that came between two calls
// rather than during one interrupted nothing.
constexpr std::chrono::milliseconds kRegistrationRetry{100};

// Set by the bound's signal; the connect that it interrupted failed.
volatile sig_atomic_t registration_bound_passed = 0;

extern "C" void OnRegistrationBound(int) { registration_bound_passed = 1; }

std::timespec ToTimespec(std::chrono::milliseconds span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    return {static_cast<std::time_t>(seconds.count()),
            static_cast<long>(std::chrono::nanoseconds(span - seconds).count())};
}

// Interrupts this thread's blocking reads and writes once `bound` has
// passed, while it lives: SIGALRM, aimed at this thread alone (the toolkit's
// threads run on), with a handler installed without SA_RESTART, so that the
// call fails with EINTR. libICE takes a failed call for a broken connection,
// and libSM's connect returns without a connection.
class RegistrationBound {
public:
    explicit RegistrationBound(std::chrono::milliseconds bound) {
        registration_bound_passed = 0;
        struct sigaction action {};
        action.sa_handler = OnRegistrationBound;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        if (sigaction(SIGALRM, &action, &previous_) != 0) {
            return;
        }
        handler_set_ = true;
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGALRM;
        event._sigev_un._tid = gettid();
        if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
            return;
        }
        timer_set_ = true;
        const itimerspec when{ToTimespec(kRegistrationRetry), ToTimespec(bound)};
        timer_settime(timer_, 0, &when, nullptr);
    }

    ~RegistrationBound() {
        if (timer_set_) {
            timer_delete(timer_);
        }
        if (handler_set_) {
            // A signal of the timer may still be pending: ignoring the
            // signal discards it before the previous action (by default,
            // the end of the process) returns.
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGALRM, &ignore, nullptr);
            sigaction(SIGALRM, &previous_, nullptr);
        }
    }

    RegistrationBound(const RegistrationBound&) = delete;
    RegistrationBound& operator=(const RegistrationBound&) = delete;

    [[nodiscard]] static bool Passed() noexcept { return registration_bound_passed != 0; }

private:
    struct sigaction previous_ {};
    bool handler_set_ = false;
    timer_t timer_{};
    bool timer_set_ = false;
};

std::string UserName() {
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    return std::to_string(getuid());
}

std::string ProgramPath() {
    try {
        return sysutils::ExeName();
    } catch (const sysutils::Exception&) {
        return "stayput";
    }
}

}  // namespace

void PrepareXsmp() {
    if (const char* address = std::getenv("SESSION_MANAGER"); address != nullptr && *address != '\0') {
        early.manager_address = address;
        RestartRequest restart = ReadRestartCommand(CommandLine());
        early.previous_client_id = std::move(restart.client_id);
        early.start_window = restart.window;
        for (const std::string& line : restart.dropped) sysutils::SayOnStandardError(line);
    }
    unsetenv("SESSION_MANAGER");
}

const WindowPlacement& StartWindowPlacement() noexcept { return early.start_window; }

XsmpClient::XsmpClient(const Handlers& handlers) : handlers_(handlers) {
    if (early.manager_address) {
        Register(*early.manager_address);
    }
}

XsmpClient::~XsmpClient() { Disconnect(Goodbye::kSay); }

Registration XsmpClient::Registered() const noexcept {
    return connection_ != nullptr ? Registration::kRegistered : Registration::kNotRegistered;
}

const std::string& XsmpClient::ClientId() const noexcept { return client_id_; }

ErrorDialog XsmpClient::RequestErrorDialog() {
    if (died_) {
        return ErrorDialog::kDoNotShow;  // the session is over: nobody to show it to
    }
    if (!save_pending_ || connection_ == nullptr || cancelled_) {
        return ErrorDialog::kShow;  // no log-out waits for this program
    }
    // Waiting needs the manager's messages, which cannot be read from
    // inside one of its callbacks.
    if (in_callback_ || (interact_style_ != SmInteractStyleErrors && interact_style_ != SmInteractStyleAny) ||
        SmcInteractRequest(connection_, SmDialogError, &XsmpClient::OnInteract, this) == 0) {
        return ErrorDialog::kDoNotShow;
    }
    turn_ = Turn::kAwaited;
    // Ends with Interact, ShutdownCancelled or the loss of the manager;
    // Die ends the process from inside.
    while (turn_ == Turn::kAwaited) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (turn_ == Turn::kGranted) {
        return ErrorDialog::kShow;
    }
    return cancelled_ ? ErrorDialog::kShow : ErrorDialog::kDoNotShow;
}

void XsmpClient::ErrorDialogClosed() {
    if (std::exchange(turn_, Turn::kNone) != Turn::kGranted) {
        return;
    }
    // After a cancelled log-out the manager expects no InteractDone.
    if (connection_ != nullptr && !cancelled_) {
        SmcInteractDone(connection_, False);
    }
}

void XsmpClient::Register(const std::string& address) {
    IceSetIOErrorHandler(OnIceIoError);
    IceSetErrorHandler(OnIceError);
    SmcSetErrorHandler(OnSmcError);
    ice_connection_failed = false;

    SmcCallbacks callbacks{};
    callbacks.save_yourself.callback = &XsmpClient::OnSaveYourself;
    callbacks.save_yourself.client_data = this;
    callbacks.die.callback = &XsmpClient::OnDie;
    callbacks.die.client_data = this;
    callbacks.save_complete.callback = [](SmcConn, SmPointer) {};
    callbacks.shutdown_cancelled.callback = &XsmpClient::OnShutdownCancelled;
    callbacks.shutdown_cancelled.client_data = this;
    const unsigned long mask =
        SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask | SmcShutdownCancelledProcMask;

    // A restart asks for the id of the session it restores, so that the
    // manager does not wait for that id in vain; libSM registers anew
    // when the manager does not know it.
    std::string previous_id = early.previous_client_id.value_or("");
    char* client_id = nullptr;
    std::array<char, 256> error{};
    bool bound_passed = false;
    {
        const RegistrationBound bound(kRegistrationBound);
        // The addresses of a manager that has gone refuse at once; libICE
        // would wait a second after each refusal, again and again.
        if (std::optional<std::string> live = LiveManagerAddresses(address)) {
            connection_ =
                SmcOpenConnection(live->data(), nullptr, SmProtoMajor, SmProtoMinor, mask, &callbacks,
                                  early.previous_client_id ? previous_id.data() : nullptr, &client_id,
                                  static_cast<int>(error.size()), error.data());
        }
        bound_passed = RegistrationBound::Passed();
    }
    if (connection_ == nullptr) {
        if (bound_passed) {
            // A manager that refuses, or cannot be reached, is left alone
            // quietly: the desktop has none that works. One that says
            // nothing is worth a line for whoever wonders why the session
            // forgets the program.
            sysutils::SayOnStandardError("the session manager did not answer within " +
                                         std::to_string(kRegistrationBound.count() / 1000) +
                                         " seconds; running without the session");
        }
        return;
    }
    if (client_id != nullptr) {
        client_id_ = client_id;
        std::free(client_id);
    }
    AnnounceProperties();

    const int fd = IceConnectionNumber(SmcGetIceConnection(connection_));
    manager_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(manager_.get(), &QSocketNotifier::activated, [this] { ReadManager(); });
}

// The restart style: SmRestartIfRunning. The program keeps no state of
// its own per session (all it keeps is Ini.ini beside the executable),
// so a restart is an ordinary start that reads that file; a session that
// ended with the program open gets it back where it was, and one that
// ended without it does not start it. The restart command carries the
// client id, with which the restarted program registers, as the manager
// expects of a client it restores; the clone command, a new client, has
// the executable alone. Each save adds how the window stands (its state,
// workspace and layer) to the restart command (AnnounceRestartCommand).
void XsmpClient::AnnounceProperties() {
    const std::string program = ProgramPath();
    std::string working_directory;
    if (char* cwd = getcwd(nullptr, 0); cwd != nullptr) {
        working_directory = cwd;
        std::free(cwd);
    }
    const std::string restart_style(1, static_cast<char>(SmRestartIfRunning));

    Property program_prop(SmProgram, SmARRAY8, {program});
    Property restart(SmRestartCommand, SmLISTofARRAY8, RestartCommandFor(program, client_id_, std::nullopt));
    Property clone(SmCloneCommand, SmLISTofARRAY8, {program});
    Property user(SmUserID, SmARRAY8, {UserName()});
    Property style(SmRestartStyleHint, SmCARD8, {restart_style});
    Property pid(SmProcessID, SmARRAY8, {std::to_string(getpid())});
    Property directory(SmCurrentDirectory, SmARRAY8, {working_directory});
    std::array<SmProp*, 7> props{program_prop.Get(), restart.Get(), clone.Get(),    user.Get(),
                                 style.Get(),        pid.Get(),     directory.Get()};
    SmcSetProperties(connection_, static_cast<int>(props.size()), props.data());
}

void XsmpClient::AnnounceRestartCommand(const WindowPlacement& window) {
    Property restart(SmRestartCommand, SmLISTofARRAY8, RestartCommandFor(ProgramPath(), client_id_, window));
    std::array<SmProp*, 1> props{restart.Get()};
    SmcSetProperties(connection_, static_cast<int>(props.size()), props.data());
}

void XsmpClient::NoteWindowPlacement() {
    // Once the end has begun the window is hidden or gone: the state noted
    // at the log-out's save stands.
    if (!save_pending_ && !log_out_ended_) {
        noted_window_ = handlers_.window_placement ? handlers_.window_placement() : WindowPlacement{};
    }
    AnnounceRestartCommand(noted_window_);
}

void XsmpClient::ReadManager() {
    if (connection_ == nullptr) {
        return;
    }
    // A handler below may run a nested event loop (a message box of the
    // end); libICE must not be entered again for this connection then.
    manager_->setEnabled(false);
    in_callback_ = true;
    const IceProcessMessagesStatus status =
        IceProcessMessages(SmcGetIceConnection(connection_), nullptr, nullptr);
    in_callback_ = false;
    if (status != IceProcessMessagesSuccess || ice_connection_failed) {
        // The manager went away or broke the protocol: carry on without it.
        LostManager(status == IceProcessMessagesConnectionClosed ? Goodbye::kSkip : Goodbye::kSay);
        return;
    }
    manager_->setEnabled(true);
}

void XsmpClient::Disconnect(Goodbye goodbye) noexcept {
    manager_.reset();
    if (connection_ == nullptr) {
        return;
    }
    SmcConn connection = std::exchange(connection_, nullptr);
    if (goodbye == Goodbye::kSay) {
        // On a broken connection libICE skips the write and only frees.
        SmcCloseConnection(connection, 0, nullptr);
    }
    client_id_.clear();
    if (turn_ == Turn::kAwaited) {
        turn_ = Turn::kNone;
    }
}

// The manager went away. Once the end of its log-out has run, nobody is
// left to send Die: the program ends through its loop.
void XsmpClient::LostManager(Goodbye goodbye) {
    Disconnect(goodbye);
    if (log_out_ended_) {
        Call(handlers_.close_request);
    }
}

void XsmpClient::Call(const std::function<void()>& handler) {
    if (handler) {
        handler();
    }
}

// Every save notes how the window stands in the restart command first, while
// the window still stands as the user left it. A checkpoint is then
// answered at once: the program keeps no other state per session. A
// log-out's save runs the program's end, with its
// save, since only while the manager waits for SaveYourselfDone may the
// program show an error, with the manager's leave (after Die it may
// not). The end runs from the loop, outside libICE, so that the manager's
// answers reach the program while the end waits for them.
void XsmpClient::OnSaveYourself(SmcConn connection, SmPointer data, int, Bool shutdown, int interact_style,
                                Bool) {
    auto* self = static_cast<XsmpClient*>(data);
    self->NoteWindowPlacement();
    if (shutdown == False) {
        SmcSaveYourselfDone(connection, True);
        return;
    }
    self->interact_style_ = interact_style;
    self->cancelled_ = false;
    if (!std::exchange(self->save_pending_, true)) {
        QMetaObject::invokeMethod(
            &self->context_, [self] { self->EndForLogOut(); }, Qt::QueuedConnection);
    }
}

void XsmpClient::EndForLogOut() {
    Call(handlers_.end_for_log_out);
    log_out_ended_ = true;
    save_pending_ = false;
    if (connection_ == nullptr) {
        Call(handlers_.close_request);  // the manager left meanwhile
        return;
    }
    // The success of the save that the manager asks for: the program's
    // state in the session is its restart command, which the manager
    // holds. A refused write of the settings has been told to the user
    // (or on standard error); a failure here would only make some
    // managers hold the log-out for a second dialog of their own.
    SmcSaveYourselfDone(connection_, True);
}

void XsmpClient::OnInteract(SmcConn, SmPointer data) {
    static_cast<XsmpClient*>(data)->turn_ = Turn::kGranted;
}

// The end of the log-on: the process ends from inside this call. The
// connection is left open on purpose, so that the manager sees this
// client go only when the process is gone, after the save.
void XsmpClient::OnDie(SmcConn, SmPointer data) {
    auto* self = static_cast<XsmpClient*>(data);
    self->died_ = true;
    Call(self->handlers_.end_now);
}

void XsmpClient::OnShutdownCancelled(SmcConn, SmPointer data) {
    auto* self = static_cast<XsmpClient*>(data);
    self->cancelled_ = true;
    if (self->turn_ == Turn::kAwaited) {
        self->turn_ = Turn::kNone;
    }
    Call(self->handlers_.close_request);
}

}  // namespace session
