#include "Store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace store {
namespace {

// Reads go in pieces of this size into a buffer that each thread keeps: small
// enough to stay in the cache, large enough that system calls don't show and
// that most settings files take a single read.
constexpr std::size_t kReadChunk = 128 * 1024;
// Symlinks followed to the file before giving up, as the kernel does.
constexpr int kMaxSymlinks = 40;
// Times a write starts over because the file appeared or was replaced while
// it could not be locked.
constexpr int kMaxRetries = 100;
constexpr std::string_view kTempSuffix = ".stayput-tmp";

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

// Writes every byte of iov[0..count) (write position, or at `offset` when it
// is not negative). Returns 0 or the errno.
int WriteVector(int fd, iovec* iov, int count, off_t offset) noexcept {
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

iovec Iov(std::string_view bytes) noexcept { return iovec{const_cast<char*>(bytes.data()), bytes.size()}; }

struct Target {
    std::string dir;
    std::string name;
    [[nodiscard]] std::string Path() const { return dir == "/" ? "/" + name : dir + "/" + name; }
};

Target Split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// The folder, open for reading when the system lets us (then it can be
// locked and fsync'd), else as a bare handle for the *at calls.
struct Folder {
    Fd fd;
    bool readable = false;
};

Folder OpenFolder(const std::string& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) return {std::move(fd), true};
    const int error_number = errno;
    if (error_number == EACCES) {
        Fd bare(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (bare) return {std::move(bare), false};
    }
    Fail("open the folder", dir, error_number);
}

bool Lock(int fd) noexcept {
    for (;;) {
        if (::flock(fd, LOCK_EX) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// The whole file: one read of its known size (plus one byte, to see growth).
std::size_t ReadAll(int fd, const struct stat& st, Buffer& buffer, const std::string& path) {
    const auto expected = static_cast<std::size_t>(st.st_size);
    std::size_t size = 0;
    for (;;) {
        const std::size_t want = buffer.capacity() - size;
        const ssize_t n = ReadSome(fd, buffer.data() + size, want);
        if (n < 0) Fail("read", path, errno);
        size += static_cast<std::size_t>(n);
        if (n == 0 || (static_cast<std::size_t>(n) < want && size >= expected)) return size;
        if (size == buffer.capacity()) buffer.Grow(size);
    }
}

std::string ReadLink(int dir_fd, const Target& target) {
    std::string link(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(dir_fd, target.name.c_str(), link.data(), link.size());
        if (n < 0) Fail("open", target.Path(), errno == EINVAL ? ELOOP : errno);
        if (static_cast<std::size_t>(n) < link.size()) {
            link.resize(static_cast<std::size_t>(n));
            return link;
        }
        link.resize(link.size() * 2);
    }
}

// Gives the unnamed file `fd` the name `name` in the folder. 0 or the errno.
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

// The old file's owner (best effort: only root may give a file away) and
// permission bits, on the new file before it gets its name.
void CopyOwnerAndMode(int fd, const struct stat& st, uid_t euid, const std::string& path) {
    if (st.st_uid != euid || st.st_gid != ::getegid()) {
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Not root and not a group of ours: the file becomes ours.
        }
    }
    if (::fchmod(fd, st.st_mode & 07777) != 0) Fail("set the mode of", path, errno);
}

enum class Outcome { kDone, kFollowLink, kStartOver };

struct Edit {
    std::string_view old_text;
    Splice splice;

    [[nodiscard]] std::string_view Prefix() const { return old_text.substr(0, splice.offset); }
    [[nodiscard]] std::string_view Suffix() const { return old_text.substr(splice.offset + splice.erase); }
};

// Writes the edit into the file itself: only from the first changed byte
// on, and only the new value when its length is unchanged. On failure the
// old bytes go back as far as the system allows.
void WriteInPlace(int dir_fd, const Target& target, const struct stat& st, const Edit& edit) {
    const std::string path = target.Path();
    Fd fd(::openat(dir_fd, target.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) Fail("open for writing", path, errno);
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) Fail("stat", path, errno);
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) Fail("open for writing", path, EAGAIN);

    const auto offset = static_cast<off_t>(edit.splice.offset);
    const bool same_length = edit.splice.erase == edit.splice.insert.size();
    const std::size_t old_size = edit.old_text.size();
    const std::size_t new_size = old_size - edit.splice.erase + edit.splice.insert.size();

    int error_number = 0;
    const char* step = "write";
    iovec iov[2] = {Iov(edit.splice.insert), Iov(same_length ? std::string_view() : edit.Suffix())};
    error_number = WriteVector(fd.get(), iov, 2, offset);
    if (error_number == 0 && new_size < old_size &&
        ::ftruncate(fd.get(), static_cast<off_t>(new_size)) != 0) {
        error_number = errno;
        step = "truncate";
    }
    if (error_number == 0 && ::fsync(fd.get()) != 0) {
        error_number = errno;
        step = "fsync";
    }
    if (error_number == 0) return;

    const std::string_view old_tail = edit.old_text.substr(edit.splice.offset);
    iovec undo[1] = {Iov(same_length ? old_tail.substr(0, edit.splice.erase) : old_tail)};
    if (WriteVector(fd.get(), undo, 1, offset) == 0 && new_size > old_size &&
        ::ftruncate(fd.get(), static_cast<off_t>(old_size)) != 0) {
        // The old bytes are back; the extra tail stays. Nothing more to try.
    }
    if (::fsync(fd.get()) != 0) {
        // Reported below through the first error.
    }
    Fail(step, path, error_number);
}

// Removes the temporary name again unless released.
class NameGuard {
public:
    NameGuard(int dir_fd, const std::string& name) : dir_fd_(dir_fd), name_(&name) {}
    ~NameGuard() {
        if (name_ != nullptr) ::unlinkat(dir_fd_, name_->c_str(), 0);
    }
    NameGuard(const NameGuard&) = delete;
    NameGuard& operator=(const NameGuard&) = delete;
    void Release() noexcept { name_ = nullptr; }

private:
    int dir_fd_;
    const std::string* name_;
};

// The file `fd` (named `temp_name` when `named`, else unnamed) holds the new
// content: give it the mode, fill it, fsync it and put it in place.
// Returns false when the file appeared meanwhile where none was.
bool Install(int fd, bool named, const Folder& folder, const Target& target, bool present,
             const struct stat& st, uid_t euid, const Edit& edit, const std::string& temp_name) {
    const std::string path = target.Path();
    const int dir_fd = folder.fd.get();
    std::unique_ptr<NameGuard> guard;
    if (named) guard = std::make_unique<NameGuard>(dir_fd, temp_name);

    if (present) CopyOwnerAndMode(fd, st, euid, path);
    iovec iov[3] = {Iov(edit.Prefix()), Iov(edit.splice.insert), Iov(edit.Suffix())};
    if (const int error_number = WriteVector(fd, iov, 3, -1); error_number != 0) {
        Fail("write a temporary file for", path, error_number);
    }
    if (::fsync(fd) != 0) Fail("fsync a temporary file for", path, errno);

    if (present) {
        if (!named) {
            int error_number = LinkUnnamed(fd, dir_fd, temp_name.c_str());
            if (error_number == EEXIST) {
                // Left by a write that was killed between link and rename.
                ::unlinkat(dir_fd, temp_name.c_str(), 0);
                error_number = LinkUnnamed(fd, dir_fd, temp_name.c_str());
            }
            if (error_number != 0) Fail("link a temporary file for", path, error_number);
            guard = std::make_unique<NameGuard>(dir_fd, temp_name);
        }
        if (::renameat(dir_fd, temp_name.c_str(), dir_fd, target.name.c_str()) != 0) {
            Fail("rename a temporary file over", path, errno);
        }
        guard->Release();
    } else {
        // Neither linking nor RENAME_NOREPLACE ever replaces a file that
        // someone else created meanwhile.
        int error_number = 0;
        if (!named) {
            error_number = LinkUnnamed(fd, dir_fd, target.name.c_str());
        } else if (::renameat2(dir_fd, temp_name.c_str(), dir_fd, target.name.c_str(), RENAME_NOREPLACE) ==
                   0) {
            guard->Release();
        } else {
            error_number = errno;
            if (error_number == EINVAL || error_number == ENOSYS) {  // no RENAME_NOREPLACE here
                error_number =
                    ::linkat(dir_fd, temp_name.c_str(), dir_fd, target.name.c_str(), 0) == 0 ? 0 : errno;
            }
        }
        if (error_number == EEXIST) return false;
        if (error_number != 0) Fail("create", path, error_number);
    }
    guard.reset();  // a named temporary file of a new file goes now

    if (folder.readable && ::fsync(dir_fd) != 0) Fail("fsync the folder of", path, errno);
    return true;
}

Outcome WriteOnce(const Target& target, std::string_view section, std::string_view key,
                  std::string_view value, std::string& link) {
    const std::string path = target.Path();
    if (target.name.empty() || target.name == "." || target.name == "..") {
        Fail("open", path, EISDIR);
    }
    const Folder folder = OpenFolder(target.dir);
    const int dir_fd = folder.fd.get();
    bool locked = folder.readable && Lock(dir_fd);

    // Open the file under the lock. Without a folder lock, lock the file and
    // make sure that it still is the file of that name once locked; else it
    // was replaced while we waited: lock the new one. (Each turn waits in
    // flock, so this does not spin; another writer can make us wait longer
    // than the folder lock would, never forever.)
    Fd file;
    struct stat st {};
    for (;;) {
        file = Fd(
            ::openat(dir_fd, target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (!file) {
            const int error_number = errno;
            if (error_number == ENOENT) break;
            if (error_number == ELOOP) {
                link = ReadLink(dir_fd, target);
                return Outcome::kFollowLink;
            }
            Fail("open", path, error_number);  // a file that cannot be read is never rewritten
        }
        if (::fstat(file.get(), &st) != 0) Fail("stat", path, errno);
        if (locked || !S_ISREG(st.st_mode) || !Lock(file.get())) break;
        struct stat now {};
        if (::fstatat(dir_fd, target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
            locked = true;
            break;
        }
    }

    const bool present = static_cast<bool>(file);
    const uid_t euid = ::geteuid();
    if (present) {
        if (!S_ISREG(st.st_mode)) Fail("open", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        // A file without any write permission bit is read-only, for root too.
        if ((st.st_mode & 0222) == 0) Fail("open for writing", path, EACCES);
        if (euid != 0 && ::faccessat(dir_fd, target.name.c_str(), W_OK, AT_EACCESS) != 0) {
            Fail("open for writing", path, errno);
        }
    }

    Buffer buffer(present ? static_cast<std::size_t>(st.st_size) + 1 : 1);
    const std::size_t size = present ? ReadAll(file.get(), st, buffer, path) : 0;
    Edit edit{std::string_view(buffer.data(), size), {}};
    edit.splice = PlanWrite(edit.old_text, section, key, value);

    const std::string temp_name = TempNameFor(target.name);
    const mode_t mode = present ? (st.st_mode & 0777) : 0666;
    Fd temp(::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    bool named = false;
    if (!temp) {
        int error_number = errno;
        if (error_number == EOPNOTSUPP || error_number == EISDIR || error_number == EINVAL) {
            // No O_TMPFILE on this file system: a named temporary file.
            ::unlinkat(dir_fd, temp_name.c_str(), 0);
            temp = Fd(::openat(dir_fd, temp_name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            named = static_cast<bool>(temp);
            error_number = named ? 0 : errno;
        }
        if (!temp) {
            if ((error_number == EACCES || error_number == EPERM) && present) {
                // The folder refuses new files but the file may be written.
                WriteInPlace(dir_fd, target, st, edit);
                return Outcome::kDone;
            }
            Fail("create a temporary file for", path, error_number);
        }
    } else if (!present) {
        ::unlinkat(dir_fd, temp_name.c_str(), 0);  // stale, should the file have gone since
    }
    return Install(temp.get(), named, folder, target, present, st, euid, edit, temp_name)
               ? Outcome::kDone
               : Outcome::kStartOver;
}

}  // namespace

WriteError::WriteError(const std::string& what, int error_number)
    : std::runtime_error(what), error_number_(error_number) {}

std::string TempNameFor(std::string_view file_name) {
    std::string name;
    name.reserve(1 + file_name.size() + kTempSuffix.size());
    name.append(".").append(file_name).append(kTempSuffix);
    return name;
}

std::string ReadString(const std::string& path, std::string_view section, std::string_view key) noexcept {
    try {
        if (!IsValidSection(section) || !IsValidKey(key)) return {};
        const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (!fd) return {};
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
        const auto expected = static_cast<std::size_t>(st.st_size);

        // Whole lines go to the finder, window by window; the bytes of an
        // unfinished line move to the front of the buffer for the next read.
        thread_local Buffer kept(kReadChunk);
        Buffer& buffer = kept;
        struct Shrink {  // after a line longer than a piece
            Buffer& buffer;
            ~Shrink() {
                try {
                    if (buffer.capacity() > kReadChunk) buffer = Buffer(kReadChunk);
                } catch (...) {
                    // Keeps the larger buffer.
                }
            }
        } shrink{buffer};
        ValueFinder finder(section, key);
        std::size_t filled = 0;
        std::size_t total = 0;
        bool at_file_start = true;
        for (;;) {
            const std::size_t want = buffer.capacity() - filled;
            const ssize_t n = ReadSome(fd.get(), buffer.data() + filled, want);
            if (n < 0) return {};
            const auto got = static_cast<std::size_t>(n);
            filled += got;
            total += got;
            const bool at_eof = got == 0 || (got < want && total >= expected);
            std::size_t window = filled;
            if (!at_eof) {
                const auto* nl = static_cast<const char*>(memrchr(buffer.data(), '\n', filled));
                if (nl == nullptr) {
                    if (filled == buffer.capacity()) buffer.Grow(filled);
                    continue;
                }
                window = static_cast<std::size_t>(nl - buffer.data()) + 1;
            }
            switch (finder.Scan(std::string_view(buffer.data(), window), at_file_start, at_eof)) {
                case ValueFinder::Status::kFound:
                    return std::string(CutValue(finder.value()));
                case ValueFinder::Status::kAbsent:
                    return {};
                case ValueFinder::Status::kNeedMore:
                    break;
            }
            at_file_start = false;
            std::memmove(buffer.data(), buffer.data() + window, filled - window);
            filled -= window;
        }
    } catch (...) {
        return {};
    }
}

void WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value) {
    if (!IsValidSection(section) || !IsValidKey(key) || !IsValidValue(value)) {
        Fail("store a malformed section, key or value in", path, EINVAL);
    }
    std::string current = path;
    int links = 0;
    int starts = 0;
    for (;;) {
        const Target target = Split(current);
        std::string link;
        switch (WriteOnce(target, section, key, value, link)) {
            case Outcome::kDone:
                return;
            case Outcome::kFollowLink:
                if (++links > kMaxSymlinks) Fail("open", path, ELOOP);
                current = link.starts_with('/') ? link : target.dir + "/" + link;
                break;
            case Outcome::kStartOver:
                if (++starts > kMaxRetries) Fail("create", path, EEXIST);
                break;
        }
    }
}

}  // namespace store
