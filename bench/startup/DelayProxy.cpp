// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// A slow X link for the latency benchmark: a display of its own that
// forwards every connection to a real X server, holding each piece of data
// for half the round-trip time in each direction, as an `ssh -X` link over a
// network does. Bandwidth is not limited; order is kept in each direction.
// Usage: stayput_bench_delay <display to forward to, e.g. :5> <round trip, ms>
// Prints the number of its own display on standard output once it listens,
// and runs until SIGTERM or SIGINT.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

char lock_path[64];  // removed by the signal handler too

void RemoveLockAndExit(int) {
    ::unlink(lock_path);
    ::_exit(0);
}

// The socket of display `number`, in the abstract namespace that libxcb
// tries first on Linux: no file to leave behind.
sockaddr_un DisplayAddress(int number) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "/tmp/.X11-unix/X%d", number);
    return address;
}

socklen_t AddressLength(const sockaddr_un& address) {
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(address.sun_path + 1));
}

// Claims the first free display number from 200 up the way an X server does
// (its lock file) and listens there.
int ListenOnFreeDisplay(int& number) {
    for (number = 200; number < 1000; ++number) {
        std::snprintf(lock_path, sizeof lock_path, "/tmp/.X%d-lock", number);
        const int lock = ::open(lock_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (lock < 0) continue;
        char pid[16];
        const int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
        (void)!::write(lock, pid, static_cast<std::size_t>(length));
        ::close(lock);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = DisplayAddress(number);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), AddressLength(address)) == 0 &&
            ::listen(fd, 16) == 0)
            return fd;
        if (fd >= 0) ::close(fd);
        ::unlink(lock_path);
    }
    lock_path[0] = '\0';
    return -1;
}

int ConnectToDisplay(int number) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = DisplayAddress(number);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), AddressLength(address)) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

struct Chunk {
    Clock::time_point due;
    std::vector<char> bytes;
    std::size_t sent = 0;
};

// One direction of one connection: what was read from `from` waits in
// `queue` until it is due, then goes to `to`.
struct Direction {
    int from = -1;
    int to = -1;
    bool open = true;  // `from` has not ended yet
    std::deque<Chunk> queue;

    // Reads what `from` has; false once it has ended.
    void Read(Clock::duration delay) {
        char buffer[65536];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n > 0)
            queue.push_back({Clock::now() + delay, std::vector<char>(buffer, buffer + n)});
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            open = false;
    }

    // Writes what is due; false when `to` is gone.
    bool Write() {
        const auto now = Clock::now();
        while (!queue.empty() && queue.front().due <= now) {
            Chunk& chunk = queue.front();
            const ssize_t n = ::write(to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent);
            if (n < 0) return errno == EAGAIN || errno == EINTR;
            chunk.sent += static_cast<std::size_t>(n);
            if (chunk.sent < chunk.bytes.size()) return true;
            queue.pop_front();
        }
        return true;
    }

    [[nodiscard]] bool Done() const { return !open && queue.empty(); }
};

struct Link {
    Direction up;    // client to server
    Direction down;  // server to client
    ~Link() {
        ::close(up.from);
        ::close(up.to);
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3 || argv[1][0] != ':') {
        std::fprintf(stderr, "usage: %s <display to forward to, e.g. :5> <round trip in ms>\n", argv[0]);
        return 2;
    }
    const int upstream = std::atoi(argv[1] + 1);
    const auto delay = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(std::atof(argv[2]) / 2));
    int number = 0;
    const int listener = ListenOnFreeDisplay(number);
    if (listener < 0) {
        std::fprintf(stderr, "%s: no free display number\n", argv[0]);
        return 1;
    }
    ::signal(SIGTERM, RemoveLockAndExit);
    ::signal(SIGINT, RemoveLockAndExit);
    ::signal(SIGPIPE, SIG_IGN);
    std::printf("%d\n", number);
    std::fflush(stdout);

    std::list<Link> links;
    for (;;) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        auto next_due = Clock::time_point::max();
        for (Link& link : links)
            for (Direction* d : {&link.up, &link.down}) {
                if (d->open) fds.push_back({d->from, POLLIN, 0});
                if (!d->queue.empty()) next_due = std::min(next_due, d->queue.front().due);
            }
        timespec timeout{};
        timespec* wait = nullptr;
        if (next_due != Clock::time_point::max()) {
            const auto left = std::max(Clock::duration::zero(), next_due - Clock::now());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            wait = &timeout;
        }
        if (::ppoll(fds.data(), fds.size(), wait, nullptr) < 0 && errno != EINTR) return 1;

        if ((fds[0].revents & POLLIN) != 0) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            const int server = client >= 0 ? ConnectToDisplay(upstream) : -1;
            if (server >= 0) {
                Link& link = links.emplace_back();
                link.up.from = link.down.to = client;
                link.down.from = link.up.to = server;
            } else if (client >= 0) {
                ::close(client);
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            for (Link& link : links)
                for (Direction* d : {&link.up, &link.down})
                    if (d->open && d->from == fds[i].fd) d->Read(delay);
        }
        // A connection ends once one side has ended and all it sent is through.
        std::erase_if(links, [](Link& link) {
            const bool up = link.up.Write(), down = link.down.Write();
            return !up || !down || link.up.Done() || link.down.Done();
        });
    }
}
