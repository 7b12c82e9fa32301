// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// File handles, whole reads and writes, and whether a name still holds a file.
#include "StoreInternal.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace store::internal {

// Moves whole files' bytes through descriptors and tells whether a name still leads to the same
// file. ReadAll loops over ReadSome and throws through Fail, while WriteVector hands back an errno
// value and leaves the decision to its caller. The name checks compare a fresh fstatat with a stat
// taken earlier, so they hold only for the moment of the call.
[[noreturn]] void Fail(std::string_view step, const std::string& path, int error_number) {
    std::string what(step);
    what.append(" ").append(path).append(": ").append(std::strerror(error_number));
    throw WriteError(what, error_number);
}

ssize_t ReadSome(int fd, char* into, std::size_t count) noexcept {
    for (;;) {
        const ssize_t n = ::read(fd, into, count);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// Returns 0 or an errno value. A negative offset writes at the descriptor's own position. The
// entries of `iov` are used up on the way, so the array cannot be reused afterwards.
int WriteVector(int fd, iovec* iov, int count, off_t offset) noexcept {
    // Empty buffers go first: a write of nothing returns 0, which the loop below takes for EIO.
    while (count > 0 && iov->iov_len == 0) {
        ++iov;
        --count;
    }
    while (count > 0) {
        const ssize_t n = offset < 0 ? ::writev(fd, iov, count) : ::pwritev(fd, iov, count, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        if (offset >= 0) offset += n;
        auto left = static_cast<std::size_t>(n);
        // With buffers of 3, 0 and 5 bytes and n = 4, the first two are dropped and the third
        // continues at its byte 1 with 4 left. Empty ones go even when left is 0.
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return 0;
}

// The cast is only for iovec's non-const pointer; the bytes must outlive the write.
iovec Iov(std::string_view bytes) noexcept { return iovec{const_cast<char*>(bytes.data()), bytes.size()}; }

bool SameFile(const struct stat& a, const struct stat& b) noexcept {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Judged by metadata, not by reading: a hard link added or removed also counts as a change.
bool SameContent(const struct stat& a, const struct stat& b) noexcept {
    return SameFile(a, b) && a.st_size == b.st_size && a.st_nlink == b.st_nlink &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool StillNamed(int dir_fd, const char* name, const struct stat& st) noexcept {
    struct stat now {};
    // A symbolic link now under the name is compared itself, not its target; a failed lookup
    // counts as no.
    return ::fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, st);
}

bool StillNamedUnchanged(int dir_fd, const char* name, const struct stat& st) noexcept {
    struct stat now {};
    return ::fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameContent(now, st);
}

// "/a" gives "/" and "a", "a" gives "." and "a", "d/" gives "d" and an empty name.
Target Split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

std::size_t ReadAll(int fd, const struct stat& st, Buffer& buffer, const std::string& path) {
    const auto expected = static_cast<std::size_t>(st.st_size);
    std::size_t size = 0;
    for (;;) {
        const std::size_t want = buffer.Capacity() - size;
        const ssize_t n = ReadSome(fd, buffer.Data() + size, want);
        if (n < 0) Fail("read", path, errno);
        size += static_cast<std::size_t>(n);
        // A short read ends the loop only once st_size bytes are in, which saves the final empty
        // read; before that, only a read of 0 does.
        if (n == 0 || (static_cast<std::size_t>(n) < want && size >= expected)) return size;
        // A full buffer must grow first, or the next read would ask for 0 bytes and look like the
        // end of the file.
        if (size == buffer.Capacity()) buffer.Grow(size);
    }
}
}  // namespace store::internal
