// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Which addresses of SESSION_MANAGER still have a listener behind them, on
// real sockets: local ones in a fresh folder and in the abstract namespace,
// TCP ones on the loopback; a socket bound but not listening refuses, as a
// gone manager's port does.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ManagerAddress.h"
#include "support/RowName.h"
#include "support/TempDir.h"

namespace session {
namespace {

using testsupport::PrintTo;

// What stands behind one address of a row.
enum class Behind {
    kListeningFile,      // local/ with a socket file that listens
    kListeningAbstract,  // local/ with "@": listening in the abstract namespace
    kRefusingFile,       // a socket file bound but not listening
    kNoFile,             // a path where nothing is
    kListeningTcp,
    kRefusingTcp,  // a port bound but not listening
    kUnknownTransport,
    kEmpty,
};

// One socket of the test's, closed at the end.
class TestSocket {
public:
    TestSocket(int family, const sockaddr* address, socklen_t length, bool listening)
        : fd_(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0 || bind(fd_, address, length) != 0 || (listening && listen(fd_, 4) != 0)) {
            ADD_FAILURE() << "cannot set up a socket: " << std::strerror(errno);
        }
    }
    ~TestSocket() { close(fd_); }
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;
    [[nodiscard]] int Fd() const { return fd_; }

private:
    int fd_;
};

// Sets up what each address needs and says its network id.
class Addresses {
public:
    explicit Addresses(const testsupport::TempDir& folder) : folder_(folder) {}

    std::string For(Behind behind) {
        const std::string name = folder_.Path() + "/s" + std::to_string(++count_);
        switch (behind) {
            case Behind::kListeningFile:
                Local(name, false, true);
                return "local/host:" + name;
            case Behind::kListeningAbstract:
                Local(name, true, true);
                return "local/host:@" + name;
            case Behind::kRefusingFile:
                Local(name, false, false);
                return "unix/host:" + name;
            case Behind::kNoFile:
                return "local/host:@" + name;
            case Behind::kListeningTcp:
                return "tcp/127.0.0.1:" + std::to_string(Tcp(true));
            case Behind::kRefusingTcp:
                return "tcp/localhost:" + std::to_string(Tcp(false));
            case Behind::kUnknownTransport:
                return "decnet/host::0";
            case Behind::kEmpty:
                return "";
        }
        return "";
    }

private:
    void Local(const std::string& path, bool abstract, bool listening) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        sockets_.push_back(std::make_unique<TestSocket>(AF_UNIX, reinterpret_cast<const sockaddr*>(&address),
                                                        length, listening));
    }

    int Tcp(bool listening) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockets_.push_back(std::make_unique<TestSocket>(AF_INET, reinterpret_cast<const sockaddr*>(&address),
                                                        sizeof address, listening));
        socklen_t length = sizeof address;
        getsockname(sockets_.back()->Fd(), reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

    const testsupport::TempDir& folder_;
    int count_ = 0;
    std::vector<std::unique_ptr<TestSocket>> sockets_;
};

struct AddressRow {
    const char* name;
    std::vector<Behind> addresses;  // in SESSION_MANAGER's order
    int first_live;                 // index of the first address handed to libSM, -1 for none
};
class LiveAddresses : public ::testing::TestWithParam<AddressRow> {};

TEST_P(LiveAddresses, StartFromTheFirstThatTakesAConnection) {
    const AddressRow& row = GetParam();
    testsupport::TempDir folder;
    Addresses make(folder);
    std::vector<std::string> ids;
    for (const Behind behind : row.addresses) {
        ids.push_back(make.For(behind));
    }
    std::string list;
    std::optional<std::string> expected;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        list += (i == 0 ? "" : ",") + ids[i];
    }
    if (row.first_live >= 0) {
        expected.emplace();
        for (std::size_t i = static_cast<std::size_t>(row.first_live); i < ids.size(); ++i) {
            *expected += (i == static_cast<std::size_t>(row.first_live) ? "" : ",") + ids[i];
        }
    }
    EXPECT_EQ(LiveManagerAddresses(list), expected) << "SESSION_MANAGER=" << list;
}

INSTANTIATE_TEST_SUITE_P(
    Sockets, LiveAddresses,
    ::testing::Values(
        AddressRow{"ListeningFile", {Behind::kListeningFile}, 0},
        AddressRow{"ListeningAbstract", {Behind::kListeningAbstract, Behind::kListeningFile}, 0},
        AddressRow{"ListeningTcp", {Behind::kListeningTcp}, 0},
        // What a manager that has ended leaves behind.
        AddressRow{"GoneLocalAndTcp", {Behind::kNoFile, Behind::kRefusingFile, Behind::kRefusingTcp}, -1},
        AddressRow{
            "GoneLocalThenListeningTcp", {Behind::kNoFile, Behind::kRefusingTcp, Behind::kListeningTcp}, 2},
        AddressRow{
            "RefusingFileThenListeningAbstract", {Behind::kRefusingFile, Behind::kListeningAbstract}, 1},
        // libSM knows transports that this does not: they are its to try.
        AddressRow{"UnknownTransport", {Behind::kNoFile, Behind::kUnknownTransport, Behind::kRefusingTcp}, 1},
        AddressRow{"EmptyEntriesSkipped", {Behind::kEmpty, Behind::kListeningFile}, 1},
        AddressRow{"Nothing", {Behind::kEmpty}, -1}),
    testsupport::RowName<AddressRow>);

}  // namespace
}  // namespace session
