// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// A test and a child it forks to hold something (a lock) for as long as
// the test wants: two pipes, made before the fork.
#pragma once

namespace testsupport {

// The child says once that it holds, and holds until the test lets go or
// ends. Make it before the fork; each side then uses its own half.
class Handshake {
public:
    Handshake();
    ~Handshake();
    Handshake(const Handshake&) = delete;
    Handshake& operator=(const Handshake&) = delete;

    // In the child: tells the test that it holds. False when it could not.
    [[nodiscard]] bool SayHolding();
    // In the child: a descriptor that becomes readable when the test lets go
    // or ends, for poll.
    [[nodiscard]] int LetGo() const noexcept { return release_[0]; }
    // In the test: waits until the child holds; false when it ended first.
    [[nodiscard]] bool WaitHolding();
    // In the test: lets the child go.
    void Release();

private:
    void CloseEnd(int& fd) noexcept;

    int ready_[2] = {-1, -1};
    int release_[2] = {-1, -1};
};

}  // namespace testsupport
