// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Symbolic links: which may be followed, and following them. The rule is
// the one the kernel applies in sticky world-writable folders
// (fs.protected_symlinks), here for every link on the path, in every
// folder, since the store follows links itself: a link is followed only
// when it belongs to this user or to the owner of the folder that holds it.
// Anyone else's link could point a save at a file this user did not mean to
// write, or make it create one.
#include "StoreInternal.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

namespace store::internal {

namespace {

// `path` opened with `flags` when none of its parts is a symbolic link; else
// -1 with ELOOP (ENOSYS before Linux 5.6).
int OpenWithoutLinks(const char* path, int flags) noexcept {
    open_how how{};
    how.flags = static_cast<unsigned long long>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS;
    return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
}

// The text of the link open as `link_fd` (O_PATH | O_NOFOLLOW, `st` its
// fstat) in the folder `dir_fd`, when the rule lets it be followed. The
// owner and the text are those of that one link, however its name changes
// meanwhile. 0, or EACCES when the rule refuses, or the errno.
int ReadLinkOf(int dir_fd, int link_fd, const struct stat& st, std::string& text) {
    if (st.st_uid != ::geteuid()) {
        struct stat folder {};
        if (::fstat(dir_fd, &folder) != 0) return errno;
        if (st.st_uid != folder.st_uid) return EACCES;
    }
    text.assign(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(link_fd, "", text.data(), text.size());
        if (n < 0) return errno;
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return 0;
        }
        text.resize(text.size() * 2);
    }
}

// The folder `dir` opened with `flags`, walked one part at a time, each
// link on the way followed by the rule. An invalid descriptor and errno
// when it cannot be.
Fd WalkByRule(const std::string& dir, int flags) {
    std::string left = dir;  // what is still to walk, links put in their place
    std::size_t at = 0;
    Fd folder(::open(left.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string text;
    int links = 0;
    while (folder) {
        at = left.find_first_not_of('/', at);
        if (at == std::string::npos) return Fd(::openat(folder.Get(), ".", flags | O_DIRECTORY | O_CLOEXEC));
        const std::size_t end = std::min(left.find('/', at), left.size());
        const std::string part = left.substr(at, end - at);
        at = end;
        if (part == ".") continue;
        Fd next(::openat(folder.Get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!next || ::fstat(next.Get(), &st) != 0) return {};
        if (S_ISLNK(st.st_mode)) {
            int refused = ++links > kMaxSymlinks ? ELOOP : ReadLinkOf(folder.Get(), next.Get(), st, text);
            if (refused == 0 && text.empty()) refused = ENOENT;
            if (refused != 0) {
                errno = refused;
                return {};
            }
            const bool absolute = text.starts_with('/');
            text.append(left, at, std::string::npos);
            left.swap(text);
            at = 0;
            if (absolute) folder = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return {};
        }
        folder = std::move(next);
    }
    return {};
}

}  // namespace

Fd OpenFolderByRule(const std::string& dir, int flags) {
    Fd folder(OpenWithoutLinks(dir.c_str(), flags | O_DIRECTORY | O_CLOEXEC));
    if (folder || (errno != ELOOP && errno != ENOSYS && errno != EPERM)) return folder;
    return WalkByRule(dir, flags);
}

int ReadLinkByRule(int dir_fd, const char* name, std::string& text) {
    const Fd link(::openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!link || ::fstat(link.Get(), &st) != 0) return errno;
    if (!S_ISLNK(st.st_mode)) return EAGAIN;
    return ReadLinkOf(dir_fd, link.Get(), st, text);
}

std::string Resolve(const Target& from, const std::string& link) {
    return link.starts_with('/') ? link : from.dir + "/" + link;
}

Fd OpenForReading(const std::string& path) {
    Fd fd(OpenWithoutLinks(path.c_str(), kReadFlags));
    if (fd || (errno != ELOOP && errno != ENAMETOOLONG && errno != ENOSYS && errno != EPERM)) return fd;
    // A link, or a path longer than the system takes in one piece (a folder
    // near the limit, which a save reaches through the folder): through the
    // folder, as a write does.
    std::string current = path;
    std::string text;
    for (int links = 0; links <= kMaxSymlinks; ++links) {
        const Target target = Split(current);
        const Fd folder = OpenFolderByRule(target.dir, O_PATH);
        if (!folder) return {};
        fd = Fd(::openat(folder.Get(), target.name.c_str(), kReadFlags));
        if (fd || errno != ELOOP) return fd;
        const int followed = ReadLinkByRule(folder.Get(), target.name.c_str(), text);
        if (followed == EAGAIN) continue;  // no longer a link
        if (followed != 0) {
            errno = followed;
            return {};
        }
        current = Resolve(target, text);
    }
    errno = ELOOP;
    return {};
}

}  // namespace store::internal
