// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Which of the addresses in SESSION_MANAGER still have a session manager
// behind them. A SESSION_MANAGER left over from a session that has ended
// names sockets that refuse, and libICE sleeps a second after each refusal
// before it tries again, five times for a TCP address: seconds before the
// window shows. Asking each address once, here, costs far less. Linux: reads
// /proc/net/unix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace session {

// The part of `addresses` (ICE network ids, "transport/host:address", comma
// separated) from the first address that has a listener on, for libSM to
// open; nullopt when every one refuses or names no socket. "local/" and
// "unix/" name a socket by its path (with a leading "@", the abstract one
// first, as libICE tries them): one that the kernel lists as listening
// (/proc/net/unix) is taken as it stands, any other is asked with a
// connection. "tcp/", "inet/" and "inet6/" name a host and port, asked
// with a connection. An address of any other form is left for libSM to
// try. Each connection made here is closed at once; a blocking connect or
// name lookup ends early only when a signal interrupts it.
[[nodiscard]] std::optional<std::string> LiveManagerAddresses(std::string_view addresses);

}  // namespace session
