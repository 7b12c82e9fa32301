// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// A small X session manager for the tests, on libSM's server side: it listens
// on a local ICE socket only, with a MIT-MAGIC-COOKIE-1 of its own in a private
// ICE authority file, and lets a test drive the XSMP conversation step by step.
#pragma once

#include <X11/ICE/ICElib.h>
#include <X11/ICE/ICEutil.h>
#include <X11/SM/SMlib.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sessiontest {

// One client as the manager saw it.
struct SmClient {
    SmsConn conn = nullptr;
    std::string id;
    std::string previous_id;  // the one it asked for at registration, if any
    std::map<std::string, std::vector<std::string>> properties;
    int save_yourself_done = 0;      // how many SaveYourselfDone came
    bool last_save_success = false;  // the success flag of the last one
    int interact_requests = 0;
    bool closed = false;  // CloseConnection or end of the socket
    // What the client said about a save, in order: "InteractRequest error",
    // "InteractDone", "SaveYourselfDone".
    std::vector<std::string> log;
};

class TestSessionManager {
public:
    // Listens and writes the cookie to `iceauthority_path`, which clients must
    // be given as ICEAUTHORITY. Throws std::runtime_error when it cannot.
    explicit TestSessionManager(const std::string& iceauthority_path);
    // Closes every connection and the listening sockets.
    ~TestSessionManager();
    TestSessionManager(const TestSessionManager&) = delete;
    TestSessionManager& operator=(const TestSessionManager&) = delete;

    // The value of SESSION_MANAGER for a client.
    [[nodiscard]] const std::string& Address() const noexcept { return address_; }

    // The descriptors to watch for the manager's work (listening and client
    // sockets); Serve() handles whatever is ready on them.
    [[nodiscard]] std::vector<int> Descriptors() const;
    // Accepts connections and processes messages that are ready, without
    // waiting.
    void Serve();

    // Clients that registered, in order.
    [[nodiscard]] const std::vector<std::unique_ptr<SmClient>>& Clients() const noexcept { return clients_; }

    // Client ids of an earlier session that a client may register with
    // again; any other previous id is refused, and the client then
    // registers anew.
    void AcceptPreviousId(const std::string& id) { previous_ids_.push_back(id); }

    // The shutdown request of a log-out: SaveYourself(global, shutdown,
    // `interact_style`, not fast).
    void SaveYourselfShutdown(const SmClient& client, int interact_style = SmInteractStyleNone);
    // The client's turn to interact, after its InteractRequest.
    void Interact(const SmClient& client);
    // A checkpoint: SaveYourself(local, no shutdown).
    void Checkpoint(const SmClient& client);
    void Die(const SmClient& client);
    void ShutdownCancelled(const SmClient& client);
    // The manager goes away without a word: its end of the socket is shut.
    // The client counts as closed once it has closed its end in turn.
    void Vanish(const SmClient& client);

private:
    static Status NewClient(SmsConn, SmPointer, unsigned long*, SmsCallbacks*, char**);
    static Status RegisterClient(SmsConn conn, SmPointer data, char* previous_id);
    void Drop(IceConn ice);

    std::string auth_path_;
    std::string address_;
    int listen_count_ = 0;
    IceListenObj* listen_objs_ = nullptr;
    std::vector<IceListenObj> local_;
    std::vector<IceConn> connections_;
    std::vector<std::unique_ptr<SmClient>> clients_;
    std::vector<std::string> previous_ids_;
    std::vector<std::string> auth_strings_;
    std::vector<IceAuthDataEntry> auth_entries_;
};

}  // namespace sessiontest
