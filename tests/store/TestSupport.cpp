/*
 * Runs a test body in a forked child and brings back its exit state and the text it produced, next
 * to small helpers for file modes, ownership and the unprivileged test user. StartChild forks and
 * returns the pid with the read end of a pipe; the child writes its text there once the body is
 * done. FinishChild takes over both, so it must run exactly once for each started child.
 * RunInChild chains the two.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/Users.h"

namespace storetest {
namespace {

[[noreturn]] void Die(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) Die("lstat " + path);
    return st.st_mode & 07777;
}

bool IsRoot() { return ::geteuid() == 0; }
uid_t TestUid() { return IsRoot() ? testsupport::kNobodyUid : ::geteuid(); }
gid_t TestGid() { return IsRoot() ? testsupport::kNobodyGid : ::getegid(); }

void GiveToTestUser(const std::string& path) {
    if (IsRoot() && ::lchown(path.c_str(), TestUid(), TestGid()) != 0) Die("lchown " + path);
}

ChildProcess StartChild(const std::function<int(std::string& out)>& body, bool as_test_user) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) Die("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) Die("fork");
    if (pid == 0) {
        ::close(pipe_fds[0]);
        if (as_test_user && IsRoot()) {
            // Exit code 98 tells a failed change of user apart from 97, which stands for an
            // exception in the body.
            if (!testsupport::BecomeUser(TestUid(), TestGid())) ::_exit(98);
        }
        int code = 97;
        std::string out;
        try {
            code = body(out);
        } catch (...) {
            code = 97;
        }
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(pipe_fds[1], out.data() + done, out.size() - done);
            // A failed write cuts the output short but leaves the body's exit code as it is.
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(code);
    }
    ::close(pipe_fds[1]);
    return ChildProcess{pid, pipe_fds[0]};
}

ChildResult FinishChild(ChildProcess child) {
    ChildResult result;
    char chunk[4096];
    // Reads to the end before waiting: a child with more text than the pipe holds blocks in write,
    // and waiting for it first would deadlock.
    for (;;) {
        const ssize_t n = ::read(child.output_fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(child.output_fd);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.code = WTERMSIG(status);
    }
    return result;
}

ChildResult RunInChild(const std::function<int(std::string& out)>& body, bool as_test_user) {
    return FinishChild(StartChild(body, as_test_user));
}

}  // namespace storetest
