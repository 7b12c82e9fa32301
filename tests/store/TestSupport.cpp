#include "TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace storetest {
namespace {

constexpr uid_t kNobody = 65534;

[[noreturn]] void Die(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Lets the owner (or root) remove everything below `path` again.
void MakeRemovable(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    ::chmod(path.c_str(), 0700);
    for (const auto& name : ListDir(path)) MakeRemovable(path + "/" + name);
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/stayput-store-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Die("mkdtemp " + pattern);
    path_ = pattern;
    if (::chmod(path_.c_str(), 0755) != 0) Die("chmod " + path_);
}

TempDir::~TempDir() {
    MakeRemovable(path_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

std::optional<std::string> ReadBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

void WriteBytes(const std::string& path, std::string_view bytes, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Die("create " + path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            ::close(fd);
            Die("write " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, mode) != 0) Die("chmod " + path);
    ::close(fd);
}

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* entry = ::readdir(d)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) Die("lstat " + path);
    return st.st_mode & 07777;
}

bool IsRoot() { return ::geteuid() == 0; }
uid_t TestUid() { return IsRoot() ? kNobody : ::geteuid(); }
gid_t TestGid() { return IsRoot() ? kNobody : ::getegid(); }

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
            if (::setgroups(0, nullptr) != 0 || ::setresgid(TestGid(), TestGid(), TestGid()) != 0 ||
                ::setresuid(TestUid(), TestUid(), TestUid()) != 0) {
                ::_exit(98);
            }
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
