// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "Files.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace testsupport {
namespace {

// Holds two things: whole-file input and output in plain system calls, where the path versions
// hand AT_FDCWD to the folder versions, and the comparison behind EXPECT_FILE_EQ. Failed writes
// throw through Die, while a file or folder that cannot be opened for reading gives nullopt or an
// empty list. On a mismatch FileEquals cuts both texts into lines, finds where they part and
// prints an excerpt of each around that line. The lines are views into the caller's strings and
// must not outlive them.
[[noreturn]] void Die(const std::string& what, int err) {
    throw std::runtime_error(what + ": " + std::strerror(err));
}

}  // namespace

std::optional<std::string> ReadFile(const std::string& path) { return ReadFileAt(AT_FDCWD, path); }

std::optional<std::string> ReadFileAt(int folder, const std::string& path) {
    const int fd = ::openat(folder, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal came before any byte was read, so the call is simply made again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

void WriteFile(const std::string& path, std::string_view bytes, std::optional<mode_t> mode) {
    WriteFileAt(AT_FDCWD, path, bytes, mode);
}

void WriteFileAt(int folder, const std::string& path, std::string_view bytes, std::optional<mode_t> mode) {
    // With `mode` a new file starts closed to other users and gets its real bits only after the
    // content is written. Without it, the umask cuts 0666 down as usual.
    const int fd =
        ::openat(folder, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode ? 0600 : 0666);
    if (fd < 0) Die("create " + path, errno);
    std::size_t done = 0;
    // write() may take fewer bytes than offered, so `done` moves on by what it took.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept because close() may overwrite errno before the message is built.
            const int err = errno;
            ::close(fd);
            Die("write " + path, err);
        }
        done += static_cast<std::size_t>(n);
    }
    // fchmod ignores the umask and also reaches a file that existed before, whose bits the mode
    // given to openat leaves alone.
    if (mode && ::fchmod(fd, *mode) != 0) {
        const int err = errno;
        ::close(fd);
        Die("chmod " + path, err);
    }
    ::close(fd);
}

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    // A folder that cannot be opened looks the same to the caller as an empty one.
    if (d == nullptr) return names;
    while (const dirent* entry = ::readdir(d)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(d);
    // readdir gives names in whatever order the file system keeps them.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Long texts show this many lines either side of the first difference.
constexpr std::size_t kContext = 5;
constexpr std::size_t kWholeUpTo = 2 * kContext + 1;

// Each line with its own line ending, the last one without when the text
// does not end in "\n".
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // The newline is counted in, so "a\nb" gives "a\n" and "b", and a missing final newline
        // makes the lines differ. Empty text gives no lines.
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

std::string Visible(std::string_view line) {
    std::string out;
    for (const char c : line) {
        // Where char is signed, the byte 0xC3 would be -61 and print with leading FFs. As unsigned
        // it comes out as \xC3, four characters that fill `hex` together with the terminator.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            // Doubled, so that a backslash followed by n in the file cannot be taken for a
            // newline.
            out += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// The index of the first line that differs, and the byte in it.
struct Parting {
    std::size_t line = 0;
    std::size_t column = 0;
};

Parting FirstDifference(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    Parting at;
    while (at.line < a.size() && at.line < b.size() && a[at.line] == b[at.line]) ++at.line;
    if (at.line < a.size() && at.line < b.size()) {
        const std::string_view x = a[at.line];
        const std::string_view y = b[at.line];
        while (at.column < x.size() && at.column < y.size() && x[at.column] == y[at.column]) ++at.column;
    }
    return at;
}

void Show(std::string& out, const char* expression, const std::optional<std::string>& text,
          const std::vector<std::string_view>& lines, std::size_t parting) {
    out += "\n  ";
    out += expression;
    // `lines` is empty for a missing file and for an empty one alike, so `text` has to tell them
    // apart.
    if (!text) {
        out += ": no file";
        return;
    }
    out += ", " + std::to_string(text->size()) + (text->size() == 1 ? " byte in " : " bytes in ") +
           std::to_string(lines.size()) + (lines.size() == 1 ? " line" : " lines");
    if (lines.empty()) return;
    std::size_t from = 0;
    std::size_t to = lines.size();
    if (lines.size() > kWholeUpTo) {
        // Of 100 lines parting at index 40, those from 35 up to but not including 46 are shown,
        // numbered 36 to 46. The test against kContext keeps the unsigned subtraction from
        // wrapping near the start.
        from = parting > kContext ? parting - kContext : 0;
        to = std::min(lines.size(), parting + kContext + 1);
    }
    if (from > 0) out += "\n        ...";
    for (std::size_t i = from; i < to; ++i) {
        // No line gets the mark when this text ended before the parting line.
        out += i == parting ? "\n  > " : "\n    ";
        const std::string number = std::to_string(i + 1);
        out += std::string(number.size() < 4 ? 4 - number.size() : 0, ' ') + number + " | ";
        out += Visible(lines[i]);
    }
    if (to < lines.size()) out += "\n        ...";
}

}  // namespace

testing::AssertionResult FileEquals(const char* actual_expression, const char* expected_expression,
                                    const std::optional<std::string>& actual,
                                    const std::optional<std::string>& expected) {
    // Two missing files are equal, but a missing file and an empty one are not.
    if (actual == expected) return testing::AssertionSuccess();
    const std::vector<std::string_view> actual_lines =
        actual ? Lines(*actual) : std::vector<std::string_view>{};
    const std::vector<std::string_view> expected_lines =
        expected ? Lines(*expected) : std::vector<std::string_view>{};
    const Parting parting = FirstDifference(actual_lines, expected_lines);
    std::string message = std::string(actual_expression) + " does not hold " + expected_expression;
    if (actual && expected) {
        message += " (they part at line " + std::to_string(parting.line + 1) + ", byte " +
                   std::to_string(parting.column + 1) + ")";
    }
    Show(message, actual_expression, actual, actual_lines, parting.line);
    Show(message, expected_expression, expected, expected_lines, parting.line);
    return testing::AssertionFailure() << message;
}

}  // namespace testsupport
