// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// What the store's source files share; the store's own header, which nothing
// outside platform/store includes but the store's tests. Each part is
// defined in the file its heading names.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "IniText.h"
#include "Store.h"

namespace store::internal {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// Symlinks followed to the file before giving up, as the kernel does.
constexpr int kMaxSymlinks = 40;

// Times a write starts over because a temporary name was taken, or the file
// appeared, changed or was replaced between its read and its install.
constexpr int kMaxRetries = 100;

// The part of a budget that a writer keeps, when the writers' lock stays
// taken without progress, for its turn among the writers that gave up on it.
constexpr int kCommitShare = 4;  // a quarter

// The locks, open-file-description record locks on the file itself, on
// four ranges: the content (the bytes; readers share it, an edit in place
// holds it alone), and three bytes past any file's end that only writers
// take. A write lock needs the file open for writing, so only those who may
// write the file can take the writers' locks.
enum class Range {
    kContent,     // readers (shared) and an edit in place (exclusive)
    kWriters,     // held by a writer for its whole read, edit and install
    kCommit,      // held to install, and for the whole write by one that gave up on kWriters
    kStragglers,  // held for its whole write by one that gave up on kWriters
};
constexpr off_t kLockBase = std::numeric_limits<off_t>::max() - 3;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    [[nodiscard]] int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    void Reset() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// A growable byte buffer that is not zero-filled: a file is read into it
// whole, so filling it with zeros first would only double the work.
class Buffer {
public:
    explicit Buffer(std::size_t capacity)
        : data_(std::make_unique_for_overwrite<char[]>(capacity)), capacity_(capacity) {}

    [[nodiscard]] char* data() noexcept { return data_.get(); }
    [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

    // Doubles the capacity, keeping the first `used` bytes.
    void Grow(std::size_t used) {
        auto bigger = std::make_unique_for_overwrite<char[]>(capacity_ * 2);
        std::memcpy(bigger.get(), data_.get(), used);
        data_ = std::move(bigger);
        capacity_ *= 2;
    }

private:
    std::unique_ptr<char[]> data_;
    std::size_t capacity_;
};

struct Target {
    std::string dir;
    std::string name;
    [[nodiscard]] std::string Path() const { return dir == "/" ? "/" + name : dir + "/" + name; }
};

// Removes a name again unless released.
class NameGuard {
public:
    NameGuard(int dir_fd, const std::string* name) : dir_fd_(dir_fd), name_(name) {}
    ~NameGuard() {
        if (name_ != nullptr) ::unlinkat(dir_fd_, name_->c_str(), 0);
    }
    NameGuard(const NameGuard&) = delete;
    NameGuard& operator=(const NameGuard&) = delete;
    void Guard(const std::string* name) noexcept { name_ = name; }
    void Release() noexcept { name_ = nullptr; }

private:
    int dir_fd_;
    const std::string* name_;
};

enum class Outcome { kDone, kFollowLink, kStartOver };

struct Edit {
    std::string_view old_text;
    Splice splice;

    [[nodiscard]] std::string_view Prefix() const { return old_text.substr(0, splice.offset); }
    [[nodiscard]] std::string_view Suffix() const { return old_text.substr(splice.offset + splice.erase); }
};

// One write into one folder: what the steps below share.
struct Write {
    Target target;
    std::string path;
    WaitBudget* budget = nullptr;
    Clock::time_point give_up_at;  // kLongestWait after the write began
    Fd folder;
    bool folder_readable = false;  // then it can be listed and fsync'd
    Fd file;                       // the old file, open for reading and writing
    struct stat st {};             // as it was read
    bool writers_lock = false;     // held on `file`
    bool commit_lock = false;      // held on `file`
    Buffer buffer{1};
    Edit edit;
    std::string link;  // for kFollowLink

    [[nodiscard]] int dir() const noexcept { return folder.get(); }
    [[nodiscard]] const char* name() const noexcept { return target.name.c_str(); }
    [[nodiscard]] bool present() const noexcept { return static_cast<bool>(file); }
};

// The new file while it is written: unnamed (O_TMPFILE) or, where the file
// system lacks that, under a temporary name from the start.
struct Temporary {
    Fd fd;
    std::string name;
    bool named = false;
    struct stat st {};
};

enum class Wait { kTaken, kGaveUp, kReplaced, kNoLocks };

constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// ------------------------------------------------------------ Files.cpp

[[noreturn]] void Fail(std::string_view step, const std::string& path, int error_number);

ssize_t ReadSome(int fd, char* into, std::size_t count) noexcept;

// Writes every byte of iov[0..count) (write position, or at `offset` when it
// is not negative). Returns 0 or the errno.
int WriteVector(int fd, iovec* iov, int count, off_t offset) noexcept;

iovec Iov(std::string_view bytes) noexcept;

bool SameFile(const struct stat& a, const struct stat& b) noexcept;

// The same file with the same size and modification time: not written since.
bool SameContent(const struct stat& a, const struct stat& b) noexcept;

// True when `name` in the folder still is the file `st` describes.
bool StillNamed(int dir_fd, const char* name, const struct stat& st) noexcept;

// True when `name` in the folder still is the file `st` describes, and it
// has not been written since.
bool StillNamedUnchanged(int dir_fd, const char* name, const struct stat& st) noexcept;

Target Split(const std::string& path);

// The whole file: one read of its known size (plus one byte, to see growth).
std::size_t ReadAll(int fd, const struct stat& st, Buffer& buffer, const std::string& path);

// ------------------------------------------------------------ Locks.cpp

// Locks the whole of a new file for its writer: readers and writers that
// open it once it has a name wait until the writer is done.
int LockWhole(int fd) noexcept;

// Takes the writers' lock `range` on the old file, waiting while another
// holds it. `budget` pays only for the time in which nothing happens: a
// file that changes meanwhile refills it and the write's own, and a name
// that comes to refer to another file ends the wait (kReplaced: that file
// is the one to lock). Gives up (kGaveUp) when `budget` is down to `keep`,
// or at w.give_up_at.
Wait WaitForLock(Write& w, Range range, WaitBudget& budget, nanoseconds keep);

// Writers that gave up on the writers' lock take turns on a lock of their
// own, which no holder of the writers' lock takes: one stopped while it
// holds both the writers' and the commit lock cannot leave them to race each
// other. The holder of this one waits at most one budget without progress
// itself, so its turn is waited for a quarter longer. Any other lock there
// (a reader's, or one over the whole file) is not a straggler's turn, and
// is not waited for: it already had the budget.
Wait WaitForStragglersTurn(Write& w);

// Waits, out of the budget, for the store's readers to let go of the
// content, so that none of them sees the edit half-done.
void WaitForReaders(const Write& w) noexcept;

// Shares the content lock with the other readers, waiting out of the budget
// for an edit in place to finish. Without it (spent, or no locks on this
// file system) the read goes on.
void LockForReading(int fd, WaitBudget& budget) noexcept;

// ------------------------------------------------------------ Links.cpp

// Whether the symbolic link `name` in the folder may be followed: the rule
// the kernel applies in sticky world-writable folders
// (fs.protected_symlinks), here in every folder, since the store follows
// links itself: the link belongs to this user or to the folder's owner.
// Anyone else's link could point a save at a file this user did not mean to
// write, or make it create one. 0 or the errno.
int MayFollow(int dir_fd, const char* name) noexcept;

// The text of the link `name` in the folder. 0 or the errno.
int ReadLink(int dir_fd, const char* name, std::string& link);

// Where a link in the folder of `from` that reads `link` points.
std::string Resolve(const Target& from, const std::string& link);

// The file at `path` opened for reading through its folder, its symbolic
// links followed by the store's rule (MayFollow); an invalid descriptor when
// it cannot be.
Fd OpenThroughLinks(const std::string& path);

// ------------------------------------------------------------ Temporaries.cpp

// Gives the unnamed file `fd` the name `name` in the folder. 0 or the errno.
int LinkUnnamed(int fd, int dir_fd, const char* name) noexcept;

// The new file, locked by its writer from the first instant it can have a
// name, which tells readers, writers and the clean-up that it is in use.
// It is made with no rights for anyone but its writer: the old file's owner,
// group and rights come later (CarryOver), so that nobody whom the old file
// does not let in can open it in between. A new file gets its rights at once
// (umask, or the folder's default ACL): they are its final ones. nullopt
// when the folder refuses new files (EACCES, EPERM).
std::optional<Temporary> MakeTemporary(const Write& w);

// Removes the temporary names of writers that were killed between link and
// rename. A live writer holds its temporary file's lock from before the
// name exists until after it is gone, so a name whose lock is free and that
// still names the file that was locked is stale. Best effort, and only
// where the folder can be listed.
void RemoveStaleTemporaries(const Write& w);

// ------------------------------------------------------------ CarryOver.cpp

// Gives the new file what the old one has beyond its bytes: owner and
// group, extended attributes (the ACL among them), inode flags, and last the
// permission bits, so that at no moment does it let in more than the old
// file does. The ACL's mask and the group bits are one: chmod to the old
// mode leaves the ACL as the old one. False when any of it cannot be
// carried over: the file would change hands or rights.
bool CarryOver(Temporary& temp, const Write& w);

}  // namespace store::internal
