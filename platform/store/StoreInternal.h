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

#include <cerrno>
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

// However much progress it sees, a read or a write waits no longer than
// this in all: a program saving on close never hangs.
constexpr std::chrono::seconds kLongestWait{30};

// The ranges of the locks on the file (README.md, "Concurrency").
enum class Range {
    kContent,  // the bytes: readers (shared), an edit in place (alone)
    kWriters,  // one byte past any file's end: lock file holders (shared), a writer without one (alone)
};
// The writers' byte. (The two after it were locks of earlier builds.)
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

    [[nodiscard]] int Get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Keeps errno: a descriptor closed on the way out of a failed call must
    // not change the reason its caller is about to read.
    void Reset() noexcept {
        if (fd_ >= 0) {
            const int error_number = errno;
            ::close(fd_);
            errno = error_number;
        }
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

    [[nodiscard]] char* Data() noexcept { return data_.get(); }
    [[nodiscard]] std::size_t Capacity() const noexcept { return capacity_; }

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

// The writers' lock file while it is held: removed again at the end.
class LockFile {
public:
    LockFile() = default;
    ~LockFile() { Release(); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    void Hold(int dir_fd, std::string name) {
        dir_fd_ = dir_fd;
        name_ = std::move(name);
    }
    [[nodiscard]] bool Held() const noexcept { return dir_fd_ >= 0; }
    // Removes the lock file (tried twice: a name left behind holds the
    // others up until this process is gone).
    void Release() noexcept {
        if (dir_fd_ < 0) return;
        if (::unlinkat(dir_fd_, name_.c_str(), 0) != 0) ::unlinkat(dir_fd_, name_.c_str(), 0);
        dir_fd_ = -1;
    }

private:
    int dir_fd_ = -1;
    std::string name_;
};

struct Edit {
    std::string_view old_text;
    Splice splice;

    [[nodiscard]] std::string_view Prefix() const { return old_text.substr(0, splice.offset); }
    [[nodiscard]] std::string_view Suffix() const { return old_text.substr(splice.offset + splice.erase); }
};

// One write into one folder: what the steps of a write share.
struct Write {
    Target target;
    std::string path;
    WaitBudget* budget = nullptr;
    Clock::time_point give_up_at;  // kLongestWait after the write began
    Fd folder;
    bool folder_readable = false;  // then it can be listed and fsync'd
    Fd file;                       // the old file, open for reading and writing
    LockFile lock;                 // the writers' lock file, where the folder takes one
    std::string temp_name;         // the temporary name the lock file's record gives
    struct stat st {};             // as it was read
    Buffer buffer{1};
    Edit edit;
    std::string link;  // for kFollowLink

    [[nodiscard]] int Dir() const noexcept { return folder.Get(); }
    [[nodiscard]] const char* Name() const noexcept { return target.name.c_str(); }
    [[nodiscard]] bool Present() const noexcept { return static_cast<bool>(file); }
};

// The new file while it is written: unnamed (O_TMPFILE) or, where the file
// system lacks that, under a temporary name from the start.
struct Temporary {
    Fd fd;
    std::string name;
    bool named = false;
    struct stat st {};
};

// A wait for the lock of `type` (F_RDLCK, F_WRLCK) on `range` of the open
// file `fd`. Its holder's progress shows in the file: seen through its name
// `name` in the folder `dir_fd` when given (a writer's wait, whose holder
// may put a new file in its place), else through `fd` itself (a reader's).
struct LockWait {
    int fd = -1;
    short type = F_WRLCK;
    Range range = Range::kWriters;
    struct stat st {};  // the file as it was opened
    int dir_fd = -1;
    const char* name = nullptr;
};

enum class Wait {
    kTaken,
    kGaveUp,    // the budget is spent without progress, or the longest wait is over
    kReplaced,  // the name came to hold another file: that one is to be locked
    kNoLocks,   // the file system has no such locks
    kFailed,    // the lock call failed otherwise (EIO...): no write goes on without it
};

// Reads go in pieces of this size into a buffer that each thread keeps:
// large enough that system calls don't show (a 4 MiB file takes 8, each
// some 2 µs on a virtual machine: 128 KiB pieces took a quarter of a load's
// time there) and that most settings files take a single read; the pages
// of the buffer that a read touches stay with the thread.
constexpr std::size_t kReadChunk = 512 * 1024;

// How the store opens a file to read it.
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// ------------------------------------------------------------ Files.cpp

[[noreturn]] void Fail(std::string_view step, const std::string& path, int error_number);

ssize_t ReadSome(int fd, char* into, std::size_t count) noexcept;

// Writes every byte of iov[0..count) (write position, or at `offset` when it
// is not negative). Returns 0 or the errno.
int WriteVector(int fd, iovec* iov, int count, off_t offset) noexcept;

iovec Iov(std::string_view bytes) noexcept;

bool SameFile(const struct stat& a, const struct stat& b) noexcept;

// The same file with the same size, number of names and modification time:
// not written, nor given another name, since.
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

// Sleeps `time` (a signal may cut it short: every caller looks again).
void Sleep(nanoseconds time) noexcept;

// True for the errors of a file system that has no such record locks
// (which is then written without them); any other error of a lock call
// refuses the write.
bool NoLocksHere(int error_number) noexcept;

// Tries once to take the lock of `type` (F_RDLCK, F_WRLCK, F_UNLCK) on
// `range`. 0 when taken, EAGAIN when another holds a conflicting one, else
// the errno (NoLocksHere: whether the file system has none).
int TryLock(int fd, short type, Range range) noexcept;

// Locks the whole of a new file for its writer where there is no lock
// file: the clean-up of other writers then sees that it is in use, and
// readers and writers that open it once it has a name wait until the
// writer is done.
int LockWhole(int fd) noexcept;

// Takes the lock `wait` asks for, waiting while another holds it. `budget`
// pays only for the time in which its holder makes no progress: a file that
// changes meanwhile, or a holder that lets go, refills it; a name that comes
// to hold another file ends the wait (kReplaced). Gives up when the budget
// is spent, or at `give_up_at` however much progress there is.
Wait WaitForLock(const LockWait& wait, WaitBudget& budget, Clock::time_point give_up_at) noexcept;

// The writers' lock file of a write: a symbolic link created exclusively
// beside the file (README.md, "Concurrency"), whose text records its
// holder and the temporary name it may leave. Draws w.temp_name, and holds
// the lock in w.lock, unless the folder takes no lock file (it refuses new
// names, or symbolic links): the writers' record lock is then the one.
// Throws WriteError when its holder stays stopped or unknown for the
// budget, or at w.give_up_at however it works.
void TakeLockFile(Write& w);

// ------------------------------------------------------------ Links.cpp

// The folder `dir` opened with `flags` (O_RDONLY, O_PATH), each symbolic
// link on its path followed only by the rule (Links.cpp). An invalid
// descriptor and errno (EACCES for a link the rule refuses) when it cannot
// be opened.
Fd OpenFolderByRule(const std::string& dir, int flags);

// The text of the symbolic link `name` in the folder, when the rule lets it
// be followed: its owner and text are read through one descriptor of it, so
// that nobody can swap the link between the check and the read. 0, EACCES
// when the rule refuses, EAGAIN when `name` is no link (any more), or the
// errno.
int ReadLinkByRule(int dir_fd, const char* name, std::string& text);

// Where a link in the folder of `from` that reads `link` points.
std::string Resolve(const Target& from, const std::string& link);

// The file at `path` opened for reading (kReadFlags), every link on the way
// followed by the rule; an invalid descriptor and errno (EACCES for a link
// the rule refuses, ELOOP past kMaxSymlinks) when it cannot be. One openat2
// when the path holds no link.
Fd OpenForReading(const std::string& path);

// ------------------------------------------------------------ Temporaries.cpp

// A fresh temporary name for a write of `file_name`: 64 bits drawn afresh
// from the kernel's random source for each, so that nobody can tell the
// next name from the last and take it first.
std::string TempName(std::string_view file_name);

// Whether `name` is one that TempName gives for the file whose temporary
// names begin with `prefix` (TempPrefixFor): the prefix, 16 hex digits.
bool IsDrawnTempName(std::string_view name, std::string_view prefix) noexcept;

// The name of the writers' lock file of `file_name`: "." + file_name +
// ".stayput.lock", which no temporary name can be.
std::string LockNameFor(std::string_view file_name);

// Gives the unnamed file `fd` the name `name` in the folder. 0 or the errno.
int LinkUnnamed(int fd, int dir_fd, const char* name) noexcept;

// The new file, locked by its writer from the first instant it can have a
// name, which tells readers, writers and the clean-up that it is in use.
// It is made with no rights for anyone but its writer: the old file's owner,
// group and rights come later (CarryOver), so that nobody whom the old file
// does not let in can open it in between. A new file gets its rights at once
// (umask, or the folder's default ACL): they are its final ones. Where the
// file system has no O_TMPFILE it is named from the start. nullopt when the
// folder refuses new files (EACCES, EPERM).
std::optional<Temporary> MakeTemporary(const Write& w);

// Gives the unnamed new file a temporary name of its own, drawn afresh
// while the one drawn is taken. 0 or the errno.
int NameTemporary(const Write& w, Temporary& temp);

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
