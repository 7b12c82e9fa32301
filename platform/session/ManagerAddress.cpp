// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "ManagerAddress.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace session {
namespace {

enum class Answer { kTaken, kRefused, kUnknown };

// Owns one socket descriptor.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    [[nodiscard]] int Fd() const { return fd_; }

private:
    int fd_;
};

bool Connects(int family, const sockaddr* address, socklen_t length) {
    const Socket socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return socket.Fd() >= 0 && connect(socket.Fd(), address, length) == 0;
}

// A local socket named by `path`, or with `abstract`, by the same name in
// the abstract namespace (its first byte NUL).
bool LocalConnects(std::string_view path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return Connects(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length);
}

// Whether the kernel lists a listening local socket named `shown` ("@" and
// the name for an abstract one), as /proc/net/unix shows them: asking there
// leaves a live manager alone, where a connection closed at once would have
// it log an I/O error. Lines: Num RefCount Protocol Flags Type St Inode Path.
bool ListedAsListening(const std::string& shown) {
    std::ifstream table("/proc/net/unix");
    constexpr unsigned long kAcceptsConnections = 0x10000;  // __SO_ACCEPTCON
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string num, ref_count, protocol, inode, path;
        unsigned long flags = 0;
        fields >> num >> ref_count >> protocol >> std::hex >> flags >> std::dec;
        std::string type, state;
        fields >> type >> state >> inode;
        std::getline(fields >> std::ws, path);
        if (fields && path == shown && (flags & kAcceptsConnections) != 0) return true;
    }
    return false;
}

Answer TryLocal(std::string_view path) {
    const std::string_view name = path.starts_with('@') ? path.substr(1) : path;
    if (ListedAsListening("@" + std::string(name)) || ListedAsListening(std::string(path)))
        return Answer::kTaken;
    // Not listed (another network namespace lists its own): asked directly.
    return LocalConnects(name, true) || LocalConnects(path, false) ? Answer::kTaken : Answer::kRefused;
}

Answer TryTcp(std::string_view host_and_port) {
    const std::size_t colon = host_and_port.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return Answer::kUnknown;
    const std::string host(host_and_port.substr(0, colon));
    const std::string port(host_and_port.substr(colon + 1));
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return Answer::kRefused;
    Answer answer = Answer::kRefused;
    for (const addrinfo* each = found; each != nullptr && answer == Answer::kRefused; each = each->ai_next) {
        if (Connects(each->ai_family, each->ai_addr, each->ai_addrlen)) answer = Answer::kTaken;
    }
    freeaddrinfo(found);
    return answer;
}

// One network id: "transport/host:address".
Answer Try(std::string_view address) {
    if (address.empty()) return Answer::kRefused;
    const std::size_t slash = address.find('/');
    if (slash == std::string_view::npos) return Answer::kUnknown;
    const std::string_view transport = address.substr(0, slash);
    const std::string_view rest = address.substr(slash + 1);
    if (transport == "local" || transport == "unix") {
        const std::size_t colon = rest.find(':');
        return colon == std::string_view::npos ? Answer::kUnknown : TryLocal(rest.substr(colon + 1));
    }
    if (transport == "tcp" || transport == "inet" || transport == "inet6") return TryTcp(rest);
    return Answer::kUnknown;
}

}  // namespace

std::optional<std::string> LiveManagerAddresses(std::string_view addresses) {
    for (std::size_t start = 0; start < addresses.size();) {
        const std::size_t comma = std::min(addresses.find(',', start), addresses.size());
        if (Try(addresses.substr(start, comma - start)) != Answer::kRefused)
            return std::string(addresses.substr(start));
        start = comma + 1;
    }
    return std::nullopt;
}

}  // namespace session
