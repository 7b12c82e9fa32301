// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The read path: ReadString.
#include "StoreInternal.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <string_view>

namespace store::internal {

namespace {

// The value of the key in the open file `fd` of `expected` bytes. Whole
// lines go to the finder, window by window; the bytes of an unfinished line
// move to the front of the buffer for the next read.
std::string FindInFile(int fd, std::size_t expected, std::string_view section, std::string_view key) {
    thread_local Buffer kept(kReadChunk);
    Buffer& buffer = kept;
    struct Shrink {  // after a line longer than a piece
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
        if (n < 0) return {};
        const auto got = static_cast<std::size_t>(n);
        filled += got;
        total += got;
        const bool at_eof = got == 0 || (got < want && total >= expected);
        std::size_t window = filled;
        if (!at_eof) {
            const auto* nl = static_cast<const char*>(memrchr(buffer.Data(), '\n', filled));
            if (nl == nullptr) {
                if (filled == buffer.Capacity()) buffer.Grow(filled);
                continue;
            }
            window = static_cast<std::size_t>(nl - buffer.Data()) + 1;
        }
        switch (finder.Scan(std::string_view(buffer.Data(), window), at_file_start, at_eof)) {
            case ValueFinder::Status::kFound:
                return std::string(CutValue(finder.Value()));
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

}  // namespace

}  // namespace store::internal

namespace store {

using internal::Clock;
using internal::Fd;
using internal::FindInFile;
using internal::kLongestWait;
using internal::LockWait;
using internal::OpenForReading;
using internal::Range;
using internal::WaitForLock;

std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                       WaitBudget& budget) noexcept {
    try {
        if (!IsValidSection(section) || !IsValidKey(key)) return {};
        const Fd fd = OpenForReading(path);
        if (!fd) return {};
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
        // Shares the content lock with the other readers, waiting while an
        // edit in place holds it. Without it (no progress for the bound, or
        // no locks on this file system) the read reads what is there.
        const LockWait wait{.fd = fd.Get(), .type = F_RDLCK, .range = Range::kContent, .st = st};
        WaitForLock(wait, budget, Clock::now() + kLongestWait);
        return FindInFile(fd.Get(), static_cast<std::size_t>(st.st_size), section, key);
    } catch (...) {
        return {};
    }
}

std::string ReadString(const std::string& path, std::string_view section, std::string_view key) noexcept {
    WaitBudget budget;
    return ReadString(path, section, key, budget);
}

}  // namespace store
