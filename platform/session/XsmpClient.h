// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The program as a client of the X session manager: XSMP over ICE through
// libSM, from the registration to the manager's Die, turned into the owner's
// answers. Private to the session layer; SessionEnd.h says what it promises.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <X11/SM/SMlib.h>

#include <functional>
#include <memory>
#include <string>

#include "SessionEnd.h"

namespace session {

// Takes SESSION_MANAGER out of the environment, keeping its address, and
// with it what a restored session's command line asks for (RestartCommand.h),
// saying on standard error which of its words it dropped. Call once, before
// the toolkit starts.
void PrepareXsmp();

// One session manager connection, from the registration to the goodbye.
class XsmpClient {
public:
    // Registers with the manager whose address PrepareXsmp kept, if any
    // (blocking until it answers or refuses); `handlers` must outlive the
    // client.
    explicit XsmpClient(const Handlers& handlers);
    // Says goodbye to the manager, if still connected.
    ~XsmpClient();
    XsmpClient(const XsmpClient&) = delete;
    XsmpClient& operator=(const XsmpClient&) = delete;

    [[nodiscard]] Registration Registered() const noexcept;
    [[nodiscard]] const std::string& ClientId() const noexcept;
    [[nodiscard]] ErrorDialog RequestErrorDialog();
    void ErrorDialogClosed();

private:
    enum class Goodbye { kSay, kSkip };
    // The program's turn to interact during a save.
    enum class Turn { kNone, kAwaited, kGranted };

    void Register(const std::string& address);
    void AnnounceProperties();
    // The restart command with the id and `window`.
    void AnnounceRestartCommand(const WindowPlacement& window);
    // Asks the owner how the window stands and announces it.
    void NoteWindowPlacement();
    void ReadManager();
    void Disconnect(Goodbye goodbye) noexcept;
    void LostManager(Goodbye goodbye);
    void EndForLogOut();
    static void Call(const std::function<void()>& handler);

    // libSM's callbacks; `data` is the client.
    static void OnSaveYourself(SmcConn connection, SmPointer data, int, Bool shutdown, int interact_style,
                               Bool);
    static void OnInteract(SmcConn, SmPointer data);
    static void OnDie(SmcConn, SmPointer data);
    static void OnShutdownCancelled(SmcConn, SmPointer data);

    const Handlers& handlers_;
    std::unique_ptr<QSocketNotifier> manager_;
    SmcConn connection_ = nullptr;
    std::string client_id_;
    QObject context_;  // of the end posted by a log-out's save
    bool in_callback_ = false;
    bool save_pending_ = false;  // a log-out's SaveYourself not yet answered
    int interact_style_ = SmInteractStyleNone;
    bool cancelled_ = false;  // ShutdownCancelled since that SaveYourself
    bool log_out_ended_ = false;
    bool died_ = false;
    Turn turn_ = Turn::kNone;
    WindowPlacement noted_window_;  // at the last save
};

}  // namespace session
