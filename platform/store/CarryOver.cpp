// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Carrying over what the old file has besides its bytes: owner, group, ACL, extended
// attributes, inode flags and rights.
#include "StoreInternal.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace store::internal {

namespace {

// The POSIX access ACL as the kernel stores it: an extended attribute.
constexpr const char* kAccessAcl = "system.posix_acl_access";

// Inode flags (chattr) that a new file takes over from the old one; the
// immutable and append-only ones forbid the write itself.
constexpr int kCarriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                              FS_NOATIME_FL | FS_NOCOW_FL | FS_NOCOMP_FL;

// The extended attributes of a file, as names and values.
struct Attributes {
    std::vector<std::pair<std::string, std::string>> entries;
    bool has_access_acl = false;
};

// Every extended attribute of `fd` that this user can see; nullopt when they
// cannot be listed or read (then they cannot be carried over either).
std::optional<Attributes> ReadAttributes(int fd) {
    Attributes attributes;
    std::string names;
    for (ssize_t size = ::flistxattr(fd, nullptr, 0);; size = ::flistxattr(fd, nullptr, 0)) {
        if (size < 0) {
            if (errno == ENOTSUP) return attributes;  // none on this file system
            return std::nullopt;
        }
        if (size == 0) return attributes;
        names.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) return std::nullopt;  // ERANGE: one appeared meanwhile
    }
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        std::string value;
        for (;;) {
            const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
            if (size < 0) return std::nullopt;
            value.resize(static_cast<std::size_t>(size));
            const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
            if (got >= 0) {
                value.resize(static_cast<std::size_t>(got));
                break;
            }
            if (errno != ERANGE) return std::nullopt;
        }
        if (name == kAccessAcl) attributes.has_access_acl = true;
        attributes.entries.emplace_back(name, std::move(value));
    }
    return attributes;
}

}  // namespace

bool CarryOver(Temporary& temp, const Write& w) {
    const int fd = temp.fd.Get();
    if (temp.st.st_uid != w.st.st_uid || temp.st.st_gid != w.st.st_gid) {
        if (::fchown(fd, w.st.st_uid, w.st.st_gid) != 0) return false;  // only root gives files away
    }
    const std::optional<Attributes> attributes = ReadAttributes(w.file.Get());
    if (!attributes) return false;
    // A default ACL of the folder gave the new file one the old has not.
    if (!attributes->has_access_acl && ::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA &&
        errno != ENOTSUP) {
        return false;
    }
    for (const auto& [name, value] : attributes->entries) {
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0) continue;
        // The system's own labels (SELinux, capabilities) are its to set.
        const bool system_label = name.starts_with("security.");
        if (!(system_label && (errno == EPERM || errno == EACCES || errno == ENOTSUP))) return false;
    }
    int flags = 0;
    if (::ioctl(w.file.Get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & kCarriedFlags) != 0) {
        int carried = flags & kCarriedFlags;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &carried) != 0) return false;
    }
    if (::fchmod(fd, w.st.st_mode & 07777) == 0) return true;
    // A file system without modes of its own (FAT over FUSE: ENOSYS) gives
    // every file the same: the new one is the old one's equal all the same.
    struct stat made {};
    return ::fstat(fd, &made) == 0 && (made.st_mode & 07777) == (w.st.st_mode & 07777);
}
}  // namespace store::internal
