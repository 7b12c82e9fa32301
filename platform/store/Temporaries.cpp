// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The new file of a write while it is made, and the stale names that killed writers leave.
#include "StoreInternal.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace store::internal {

namespace {

constexpr std::string_view kTempInfix = ".stayput-";

}  // namespace

std::string TempName(std::string_view file_name) {
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // Not seeded yet (early in the boot): the clock; a taken name is
        // drawn again all the same.
        random = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()) * 0x9e3779b97f4a7c15U;
    }
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random));
    return TempPrefixFor(file_name) + suffix;
}

namespace {

// The temporary name of turn `turn` of a write: first the one its lock
// file's record gives, then fresh ones.
std::string NameOfTurn(const Write& w, int turn) {
    return turn == 0 && !w.temp_name.empty() ? w.temp_name : TempName(w.target.name);
}

}  // namespace

int LinkUnnamed(int fd, int dir_fd, const char* name) noexcept {
    // AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH before Linux 6.10 (ENOENT
    // without it); /proc/self/fd works for everyone where /proc is mounted.
    if (::linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
    const int error_number = errno;
    if (error_number != ENOENT && error_number != EPERM) return error_number;
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc_path, dir_fd, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

std::optional<Temporary> MakeTemporary(const Write& w) {
    const mode_t mode = w.Present() ? 0600 : 0666;
    for (int turn = 0; turn < kMaxRetries; ++turn) {
        Temporary temp;
        temp.fd = Fd(::openat(w.Dir(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        int error_number = temp.fd ? 0 : errno;
        if (error_number == EOPNOTSUPP || error_number == EISDIR || error_number == EINVAL) {
            // No O_TMPFILE on this file system: a named temporary file.
            temp.name = NameOfTurn(w, turn);
            temp.fd = Fd(::openat(w.Dir(), temp.name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            temp.named = static_cast<bool>(temp.fd);
            error_number = temp.named ? 0 : errno;
            if (error_number == EEXIST) continue;
        }
        if (error_number == EACCES || error_number == EPERM) return std::nullopt;
        if (error_number != 0) Fail("create a temporary file for", w.path, error_number);
        // Under the lock file nobody lists the folder: no lock needed.
        const int lock_error = w.lock.Held() ? 0 : LockWhole(temp.fd.Get());
        const bool locked = lock_error != EAGAIN;
        if (lock_error != 0 && locked && !NoLocksHere(lock_error)) {
            if (temp.named) ::unlinkat(w.Dir(), temp.name.c_str(), 0);
            Fail("lock a temporary file for", w.path, lock_error);
        }
        if (::fstat(temp.fd.Get(), &temp.st) != 0) {
            const int stat_error = errno;
            if (temp.named) ::unlinkat(w.Dir(), temp.name.c_str(), 0);
            Fail("stat a temporary file for", w.path, stat_error);
        }
        // Without the lock file, a clean-up took a named file for a stale one
        // in the instant between its create and its lock: it holds it, or has
        // removed its name already. Another name.
        if (temp.named && !w.lock.Held() && (!locked || !StillNamed(w.Dir(), temp.name.c_str(), temp.st))) {
            if (!locked) ::unlinkat(w.Dir(), temp.name.c_str(), 0);
            continue;
        }
        return temp;
    }
    Fail("create a temporary file for", w.path, EEXIST);
}

int NameTemporary(const Write& w, Temporary& temp) {
    for (int turn = 0; turn < kMaxRetries; ++turn) {
        temp.name = NameOfTurn(w, turn);
        const int error_number = LinkUnnamed(temp.fd.Get(), w.Dir(), temp.name.c_str());
        if (error_number != EEXIST) return error_number;
    }
    return EEXIST;
}

bool IsDrawnTempName(std::string_view name, std::string_view prefix) noexcept {
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    return name.size() == 16 && std::all_of(name.begin(), name.end(), hex);
}

namespace {

// A name that TempName gives, or the one fixed name that earlier versions
// gave.
bool IsTempName(std::string_view name, std::string_view prefix) noexcept {
    return IsDrawnTempName(name, prefix) || (name.starts_with(prefix) && name.substr(prefix.size()) == "tmp");
}

// Removes `name` when it is a temporary file that no live writer holds.
void RemoveIfStale(int dir_fd, const char* name) noexcept {
    const Fd stale(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!stale || ::fstat(stale.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(stale.Get(), F_OFD_SETLK, &probe) != 0) return;  // a live writer's
    if (StillNamed(dir_fd, name, st)) ::unlinkat(dir_fd, name, 0);
}

}  // namespace

void RemoveStaleTemporaries(const Write& w) {
    if (!w.folder_readable) return;
    const std::string prefix = TempPrefixFor(w.target.name);
    alignas(dirent64) char entries[8192];
    for (;;) {
        // The folder's own descriptor, fresh from OpenFolder and so at its
        // start: no second open, no seek, no allocation.
        const ssize_t size = ::getdents64(w.Dir(), entries, sizeof entries);
        if (size <= 0) return;
        for (ssize_t at = 0; at < size;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            if (IsTempName(entry->d_name, prefix)) RemoveIfStale(w.Dir(), entry->d_name);
        }
        // Room left for another entry: the kernel gave all there was (a
        // system call less; should it ever not have, a later save goes on).
        if (static_cast<std::size_t>(size) + sizeof(dirent64) + NAME_MAX < sizeof entries) return;
    }
}

}  // namespace store::internal

namespace store {

using internal::kTempInfix;

std::string TempPrefixFor(std::string_view file_name) {
    std::string prefix;
    prefix.reserve(1 + file_name.size() + kTempInfix.size());
    prefix.append(".").append(file_name).append(kTempInfix);
    return prefix;
}

}  // namespace store
