// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Symbolic links: which may be followed (README.md), and following them.
#include "StoreInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace store::internal {

int MayFollow(int dir_fd, const char* name) noexcept {
    struct stat link {};
    struct stat folder {};
    if (::fstatat(dir_fd, name, &link, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISLNK(link.st_mode)) return ELOOP;
    if (link.st_uid == ::geteuid()) return 0;
    if (::fstat(dir_fd, &folder) != 0) return errno;
    return link.st_uid == folder.st_uid ? 0 : EACCES;
}

int ReadLink(int dir_fd, const char* name, std::string& link) {
    link.assign(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(dir_fd, name, link.data(), link.size());
        if (n < 0) return errno == EINVAL ? ELOOP : errno;
        if (static_cast<std::size_t>(n) < link.size()) {
            link.resize(static_cast<std::size_t>(n));
            return 0;
        }
        link.resize(link.size() * 2);
    }
}

std::string Resolve(const Target& from, const std::string& link) {
    return link.starts_with('/') ? link : from.dir + "/" + link;
}

Fd OpenThroughLinks(const std::string& path) {
    std::string current = path;
    std::string link;
    for (int links = 0; links <= kMaxSymlinks; ++links) {
        const Target target = Split(current);
        const Fd folder(::open(target.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder) return {};
        Fd fd(::openat(folder.get(), target.name.c_str(), kReadFlags));
        if (fd || errno != ELOOP) return fd;
        if (MayFollow(folder.get(), target.name.c_str()) != 0) return {};
        if (ReadLink(folder.get(), target.name.c_str(), link) != 0) return {};
        current = Resolve(target, link);
    }
    return {};
}
}  // namespace store::internal
