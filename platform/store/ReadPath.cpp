// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The read path: ReadValue and ReadString.
#include "StoreInternal.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>

namespace store::internal {

namespace {

// A read that failed on a file that is there is tried this many times in
// all, pausing kFirstRetryPause after the first try and four times as long
// after each later one (2 + 8 + 32 ms): long enough for a passing shortage
// of memory or descriptors, or a disk's retried sector, to clear; short
// enough that a load from a failing disk does not hold the window up.
constexpr int kReadTries = 4;
constexpr std::chrono::milliseconds kFirstRetryPause{2};

// The errors of an open that mean there is nothing this user can read
// there: no such file or folder, a loop of links or a link the rule
// refuses, a path too long, a file or folder this user may not read (whose
// save is refused as well: never rewritten unread), a device or socket.
bool MeansAbsent(int error_number) noexcept {
    switch (error_number) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
        case EACCES:
        case EPERM:
        case ENXIO:
        case ENODEV:
            return true;
        default:
            return false;
    }
}

ReadResult Unreadable(int error_number) {
    return ReadResult{.status = ReadStatus::kUnreadable, .value = {}, .error_number = error_number};
}

// The value of the key in the open file `fd` of `expected` bytes. Whole
// lines go to the finder, window by window; the bytes of an unfinished line
// move to the front of the buffer for the next read, and a line that fills
// the buffer is shortened to what decides it (CompactLine), so the buffer
// keeps its size however long the line.
ReadResult FindInFile(int fd, std::size_t expected, std::string_view section, std::string_view key) {
    thread_local Buffer kept(kReadChunk);
    Buffer& buffer = kept;
    struct Shrink {  // after names too long for a piece
        Buffer& buffer;
        ~Shrink() {
            try {
                if (buffer.Capacity() > kReadChunk) buffer = Buffer(kReadChunk);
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
        const std::size_t want = buffer.Capacity() - filled;
        const ssize_t n = ReadSome(fd, buffer.Data() + filled, want);
        if (n < 0) return Unreadable(errno);
        const auto got = static_cast<std::size_t>(n);
        filled += got;
        total += got;
        const bool at_eof = got == 0 || (got < want && total >= expected);
        std::size_t window = filled;
        if (!at_eof) {
            const auto* nl = static_cast<const char*>(memrchr(buffer.Data(), '\n', filled));
            if (nl == nullptr) {
                if (filled == buffer.Capacity()) {
                    filled = CompactLine(buffer.Data(), filled, section, key);
                    if (filled > buffer.Capacity() / 2) buffer.Grow(filled);
                }
                continue;
            }
            window = static_cast<std::size_t>(nl - buffer.Data()) + 1;
        }
        switch (finder.Scan(std::string_view(buffer.Data(), window), at_file_start, at_eof)) {
            case ValueFinder::Status::kFound:
                return ReadResult{.status = ReadStatus::kFound,
                                  .value = std::string(CutValue(finder.Value())),
                                  .error_number = 0};
            case ValueFinder::Status::kAbsent:
                return {};
            case ValueFinder::Status::kNeedMore:
                break;
        }
        at_file_start = false;
        std::memmove(buffer.Data(), buffer.Data() + window, filled - window);
        filled -= window;
    }
}

// One try: open, lock, scan.
ReadResult ReadOnce(const std::string& path, std::string_view section, std::string_view key,
                    WaitBudget& budget) noexcept {
    try {
        errno = 0;
        const Fd fd = OpenForReading(path);
        if (!fd) {
            const int error_number = errno != 0 ? errno : EIO;
            return MeansAbsent(error_number) ? ReadResult{} : Unreadable(error_number);
        }
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0) return Unreadable(errno);
        if (!S_ISREG(st.st_mode)) return {};
        // Shares the content lock with the other readers, waiting while an
        // edit in place holds it. Without it (no progress for the bound, or
        // no locks on this file system) the read reads what is there.
        const LockWait wait{.fd = fd.Get(), .type = F_RDLCK, .range = Range::kContent, .st = st};
        WaitForLock(wait, budget, Clock::now() + kLongestWait);
        return FindInFile(fd.Get(), static_cast<std::size_t>(st.st_size), section, key);
    } catch (const std::bad_alloc&) {
        return Unreadable(ENOMEM);
    } catch (...) {
        return Unreadable(EIO);
    }
}

}  // namespace

}  // namespace store::internal

namespace store {

using internal::kFirstRetryPause;
using internal::kReadTries;

ReadResult ReadValue(const std::string& path, std::string_view section, std::string_view key,
                     WaitBudget& budget) noexcept {
    if (!IsValidSection(section) || !IsValidKey(key)) return {};
    std::chrono::nanoseconds pause = kFirstRetryPause;
    for (int tries = 1;; ++tries) {
        ReadResult result = internal::ReadOnce(path, section, key, budget);
        if (result.status != ReadStatus::kUnreadable || tries == kReadTries) return result;
        internal::Sleep(pause);
        pause *= 4;
    }
}

ReadResult ReadValue(const std::string& path, std::string_view section, std::string_view key) noexcept {
    WaitBudget budget;
    return ReadValue(path, section, key, budget);
}

std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                       WaitBudget& budget) noexcept {
    return ReadValue(path, section, key, budget).value;
}

std::string ReadString(const std::string& path, std::string_view section, std::string_view key) noexcept {
    WaitBudget budget;
    return ReadString(path, section, key, budget);
}

void PrintTo(ReadStatus status, std::ostream* os) {
    switch (status) {
        case ReadStatus::kFound:
            *os << "found";
            return;
        case ReadStatus::kAbsent:
            *os << "absent";
            return;
        case ReadStatus::kUnreadable:
            *os << "unreadable";
            return;
    }
    *os << "ReadStatus(" << static_cast<int>(status) << ")";
}

void PrintTo(const ReadResult& result, std::ostream* os) {
    PrintTo(result.status, os);
    if (result.status == ReadStatus::kFound) *os << " \"" << result.value << "\"";
    if (result.error_number != 0) *os << " (" << std::strerror(result.error_number) << ")";
}

}  // namespace store
