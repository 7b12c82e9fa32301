// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// A library that the window tests preload into the program: every read of
// the file named by $STAYPUT_E2E_FAIL_READS through a descriptor open for
// reading only, as the load opens it, fails with EIO, as on a failing disk.
// The save opens the file for reading and writing, and reads it as usual.
// Only <fcntl.h> and <sys/stat.h> are included: with _FORTIFY_SOURCE,
// <unistd.h> defines an inline read of its own, which this one would meet.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The file's identity when the program starts; the save's new file is
// another inode, read by then no more.
struct stat Failing() {
    struct stat st {};
    const char* path = std::getenv("STAYPUT_E2E_FAIL_READS");
    if (path == nullptr || ::stat(path, &st) != 0) st.st_ino = 0;
    return st;
}

bool IsLoadRead(int fd) {
    static const struct stat failing = Failing();
    if (failing.st_ino == 0) return false;
    const int saved = errno;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    const bool hit = flags >= 0 && (flags & O_ACCMODE) == O_RDONLY && ::fstat(fd, &st) == 0 &&
                     st.st_dev == failing.st_dev && st.st_ino == failing.st_ino;
    errno = saved;
    return hit;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static const auto real = [] {
        void* symbol = dlsym(RTLD_NEXT, "read");
        ssize_t (*function)(int, void*, size_t) = nullptr;
        std::memcpy(&function, &symbol, sizeof function);
        return function;
    }();
    if (IsLoadRead(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, count);
}
