// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "TestSessionManager.h"

#include <X11/ICE/ICEutil.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace sessiontest {
namespace {

// RegisterClient gets only the client's data from libSM, so it reaches the manager and its
// accepted ids through this pointer. The constructor sets it and the destructor clears it, which
// allows for one manager at a time.
TestSessionManager* current = nullptr;

SmClient* ClientOf(SmPointer data) { return static_cast<SmClient*>(data); }

void InteractRequest(SmsConn, SmPointer data, int dialog_type) {
    ++ClientOf(data)->interact_requests;
    ClientOf(data)->log.push_back(dialog_type == SmDialogError ? "InteractRequest error"
                                                               : "InteractRequest normal");
}
void InteractDone(SmsConn, SmPointer data, Bool) { ClientOf(data)->log.push_back("InteractDone"); }
// A client's own request for a save is ignored; saves start only through SaveYourselfShutdown and
// Checkpoint.
void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void SaveYourselfPhase2Request(SmsConn conn, SmPointer) { SmsSaveYourselfPhase2(conn); }

void SaveYourselfDone(SmsConn, SmPointer data, Bool success) {
    ClientOf(data)->log.push_back("SaveYourselfDone");
    ++ClientOf(data)->save_yourself_done;
    ClientOf(data)->last_save_success = success != 0;
}

// Only marks the client and frees the reasons, which libSM hands over to the callback. The
// connection itself stays in connections_ until Serve finds its socket ended and calls Drop.
void CloseConnection(SmsConn, SmPointer data, int count, char** reasons) {
    ClientOf(data)->closed = true;
    SmFreeReasons(count, reasons);
}

// Each value is copied by its length, since it may hold zero bytes and need not end in one. A
// property sent again replaces its whole value list. libSM leaves the properties and their array
// to the callback, so both are freed here.
void SetProperties(SmsConn, SmPointer data, int count, SmProp** props) {
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> values;
        for (int v = 0; v < props[i]->num_vals; ++v) {
            const SmPropValue& value = props[i]->vals[v];
            values.emplace_back(static_cast<const char*>(value.value),
                                static_cast<std::size_t>(value.length));
        }
        ClientOf(data)->properties[props[i]->name] = std::move(values);
        SmFreeProperty(props[i]);
    }
    std::free(props);
}

void DeleteProperties(SmsConn, SmPointer data, int count, char** names) {
    for (int i = 0; i < count; ++i) {
        ClientOf(data)->properties.erase(names[i]);
        std::free(names[i]);
    }
    std::free(names);
}

void GetProperties(SmsConn conn, SmPointer) { SmsReturnProperties(conn, 0, nullptr); }

// Only clients that prove the cookie get in.
Bool RefuseHostBased(char*) { return False; }

// libICE's default handler ends the process on a broken connection. Returning instead lets
// IceProcessMessages report the error, so that Serve can drop that one connection.
void QuietIoError(IceConn) {}

}  // namespace

// A previous id is taken only if AcceptPreviousId listed it beforehand; it then becomes the
// client's id again. A refused one still stays in previous_id, so a test can see what was asked
// for.
Status TestSessionManager::RegisterClient(SmsConn conn, SmPointer data, char* previous_id) {
    SmClient& client = *ClientOf(data);
    if (previous_id != nullptr) {
        client.previous_id = previous_id;
        const auto& known = current->previous_ids_;
        const bool accepted = std::find(known.begin(), known.end(), client.previous_id) != known.end();
        std::free(previous_id);
        if (!accepted) {
            return 0;  // libSM tells the client, which registers again without it
        }
        client.id = client.previous_id;
        return SmsRegisterClientReply(conn, client.id.data());
    }
    char* id = SmsGenerateClientID(conn);
    if (id == nullptr) {
        return 0;
    }
    client.id = id;
    const Status status = SmsRegisterClientReply(conn, id);
    std::free(id);
    return status;
}

// libSM calls this for each new XSMP connection. The SmClient lives on the heap, so the `data`
// pointer given to the callbacks stays valid when clients_ grows. Its id is empty until
// RegisterClient sets it.
Status TestSessionManager::NewClient(SmsConn conn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks,
                                     char**) {
    auto client = std::make_unique<SmClient>();
    client->conn = conn;
    SmPointer data = client.get();
    current->clients_.push_back(std::move(client));
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    callbacks->register_client = {&TestSessionManager::RegisterClient, data};
    callbacks->interact_request = {InteractRequest, data};
    callbacks->interact_done = {InteractDone, data};
    callbacks->save_yourself_request = {SaveYourselfRequest, data};
    callbacks->save_yourself_phase2_request = {SaveYourselfPhase2Request, data};
    callbacks->save_yourself_done = {SaveYourselfDone, data};
    callbacks->close_connection = {CloseConnection, data};
    callbacks->set_properties = {SetProperties, data};
    callbacks->delete_properties = {DeleteProperties, data};
    callbacks->get_properties = {GetProperties, data};
    return 1;
}

TestSessionManager::TestSessionManager(const std::string& iceauthority_path) : auth_path_(iceauthority_path) {
    current = this;
    IceSetIOErrorHandler(QuietIoError);
    std::array<char, 256> error{};
    // SmsInitialize comes before listening because it registers XSMP with libICE; connections
    // accepted later can then speak that protocol.
    if (SmsInitialize("stayput-test", "1.0", &TestSessionManager::NewClient, nullptr, RefuseHostBased,
                      static_cast<int>(error.size()), error.data()) == 0) {
        throw std::runtime_error(std::string("SmsInitialize: ") + error.data());
    }
    if (IceListenForConnections(&listen_count_, &listen_objs_, static_cast<int>(error.size()),
                                error.data()) == 0) {
        throw std::runtime_error(std::string("IceListenForConnections: ") + error.data());
    }
    // Only the local socket is offered; the network listeners that libICE
    // opens as well are shut at once, so nothing outside this machine can
    // reach the test manager.
    for (int i = 0; i < listen_count_; ++i) {
        char* id = IceGetListenConnectionString(listen_objs_[i]);
        // The text before the slash is the transport: "unix/host:/path" is kept, "tcp/host:4000"
        // is not.
        const bool local = std::strncmp(id, "local/", 6) == 0 || std::strncmp(id, "unix/", 5) == 0;
        std::free(id);
        if (local) {
            local_.push_back(listen_objs_[i]);
            IceSetHostBasedAuthProc(listen_objs_[i], RefuseHostBased);
        } else {
            shutdown(IceGetListenConnectionNumber(listen_objs_[i]), SHUT_RDWR);
        }
    }
    if (local_.empty()) {
        throw std::runtime_error("no local ICE transport");
    }
    char* ids = IceComposeNetworkIdList(static_cast<int>(local_.size()), local_.data());
    address_ = ids;
    std::free(ids);

    // One cookie for both ICE and XSMP on every local network id, written to
    // the private authority file and handed to libICE's server side.
    char* cookie = IceGenerateMagicCookie(16);
    // The cookie is 16 raw bytes that may include zeros, so the length is given explicitly.
    const std::string cookie_bytes(cookie, 16);
    std::free(cookie);
    FILE* file = std::fopen(auth_path_.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + auth_path_);
    }
    // The entries below point into these strings, and a reallocation could move them, above all
    // short ones whose bytes sit inside the string object. Each listener adds three strings (its
    // id, "ICE", "XSMP") to the first two: one listener uses 5 of 6 reserved slots, two use 8 of
    // 10.
    auth_strings_.reserve(local_.size() * 4 + 2);
    auth_strings_.push_back("MIT-MAGIC-COOKIE-1");
    auth_strings_.push_back(cookie_bytes);
    char* auth_name = auth_strings_[0].data();
    char* auth_data = auth_strings_[1].data();
    for (IceListenObj obj : local_) {
        char* id = IceGetListenConnectionString(obj);
        auth_strings_.emplace_back(id);
        std::free(id);
        char* network_id = auth_strings_.back().data();
        // ICE authenticates the connection and XSMP the protocol set up on it, so each network id
        // needs an entry for both.
        for (const char* protocol : {"ICE", "XSMP"}) {
            auth_strings_.emplace_back(protocol);
            char* protocol_name = auth_strings_.back().data();
            IceAuthFileEntry entry{};
            entry.protocol_name = protocol_name;
            entry.network_id = network_id;
            entry.auth_name = auth_name;
            entry.auth_data_length = 16;
            entry.auth_data = auth_data;
            IceWriteAuthFileEntry(file, &entry);
            auth_entries_.push_back({protocol_name, network_id, auth_name, 16, auth_data});
        }
    }
    std::fclose(file);
    IceSetPaAuthData(static_cast<int>(auth_entries_.size()), auth_entries_.data());
}

TestSessionManager::~TestSessionManager() {
    for (IceConn ice : connections_) {
        // Without shutdown negotiation the close takes effect at once instead of asking the client
        // first.
        IceSetShutdownNegotiation(ice, False);
        IceCloseConnection(ice);
    }
    if (listen_objs_ != nullptr) {
        IceFreeListenObjs(listen_count_, listen_objs_);
    }
    current = nullptr;
}

std::vector<int> TestSessionManager::Descriptors() const {
    std::vector<int> fds;
    // Listeners come first, then connections, each in the order of its vector; Serve relies on
    // this to map a poll result back to its object.
    for (IceListenObj obj : local_) {
        fds.push_back(IceGetListenConnectionNumber(obj));
    }
    for (IceConn ice : connections_) {
        fds.push_back(IceConnectionNumber(ice));
    }
    return fds;
}

void TestSessionManager::Serve() {
    std::vector<pollfd> fds;
    for (const int fd : Descriptors()) {
        fds.push_back({fd, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), 0) <= 0) {
        return;
    }
    // A connection accepted here joins connections_ but not fds, so it is first served on the next
    // call.
    for (std::size_t i = 0; i < local_.size(); ++i) {
        if ((fds[i].revents & POLLIN) != 0) {
            IceAcceptStatus status{};
            if (IceConn ice = IceAcceptConnection(local_[i], &status); ice != nullptr) {
                connections_.push_back(ice);
            }
        }
    }
    // Collected before any processing, because Drop erases from connections_ and would shift the
    // indexes. With one listener, fds[2] belongs to connections_[1].
    std::vector<IceConn> ready;
    for (std::size_t i = local_.size(); i < fds.size(); ++i) {
        if (fds[i].revents != 0) {
            ready.push_back(connections_[i - local_.size()]);
        }
    }
    for (IceConn ice : ready) {
        if (IceConnectionStatus(ice) == IceConnectPending) {
            // The connection setup: one message at a time until accepted.
            if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError ||
                IceConnectionStatus(ice) == IceConnectRejected ||
                IceConnectionStatus(ice) == IceConnectIOError) {
                Drop(ice);
            }
            continue;
        }
        if (IceProcessMessages(ice, nullptr, nullptr) != IceProcessMessagesSuccess) {
            Drop(ice);
        }
    }
}

// The client's entry outlives its connection: it is marked closed and its conn set to null, so a
// later Drop skips it. SmsCleanUp runs before IceCloseConnection because the session connection
// still refers to the ICE one.
void TestSessionManager::Drop(IceConn ice) {
    for (auto& client : clients_) {
        if (client->conn != nullptr && SmsGetIceConnection(client->conn) == ice) {
            client->closed = true;
            SmsCleanUp(client->conn);
            client->conn = nullptr;
        }
    }
    connections_.erase(std::remove(connections_.begin(), connections_.end(), ice), connections_.end());
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
}

// Sends the message only; the answer reaches SmClient when a later Serve processes it. Like the
// calls below, this needs a client whose conn Drop has not yet set to null.
void TestSessionManager::SaveYourselfShutdown(const SmClient& client, int interact_style) {
    SmsSaveYourself(client.conn, SmSaveGlobal, True, interact_style, False);
}

void TestSessionManager::Interact(const SmClient& client) { SmsInteract(client.conn); }

void TestSessionManager::Checkpoint(const SmClient& client) {
    SmsSaveYourself(client.conn, SmSaveLocal, False, SmInteractStyleNone, False);
}

void TestSessionManager::Die(const SmClient& client) { SmsDie(client.conn); }

void TestSessionManager::ShutdownCancelled(const SmClient& client) { SmsShutdownCancelled(client.conn); }

// The client reads end of stream and closes its own end; a later Serve then fails to read and lets
// Drop mark it closed.
void TestSessionManager::Vanish(const SmClient& client) {
    // Only the sending side is shut, so that the client's own close (or its
    // death) still shows here as the end of the stream.
    shutdown(IceConnectionNumber(SmsGetIceConnection(client.conn)), SHUT_WR);
}

}  // namespace sessiontest
