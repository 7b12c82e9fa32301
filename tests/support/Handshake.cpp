// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "Handshake.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace testsupport {

// One byte through ready_ says that the child holds; end of file on release_ says that the test
// let go or ended.
Handshake::Handshake() {
    if (::pipe2(ready_, O_CLOEXEC) != 0 || ::pipe2(release_, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
}

Handshake::~Handshake() {
    for (int* fd : {&ready_[0], &ready_[1], &release_[0], &release_[1]}) CloseEnd(*fd);
}

bool Handshake::SayHolding() {
    CloseEnd(ready_[0]);
    // While the child kept this write end open, its own LetGo() would never see end of file.
    CloseEnd(release_[1]);
    return ::write(ready_[1], "H", 1) == 1;
}

bool Handshake::WaitHolding() {
    // Otherwise read() would block forever if the child ended without a word.
    CloseEnd(ready_[1]);
    CloseEnd(release_[0]);
    char byte = 0;
    return ::read(ready_[0], &byte, 1) == 1;
}

void Handshake::Release() { CloseEnd(release_[1]); }

void Handshake::CloseEnd(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace testsupport
