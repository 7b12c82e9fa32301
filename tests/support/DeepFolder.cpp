// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "DeepFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Files.h"

namespace testsupport {
namespace {

// Builds a chain of nested folders with mkdirat and openat, each step relative to the folder
// above, so that below the parent no call takes more than a single name. One descriptor per level
// stays open in fds_, and the last of them is where WriteFile and ReadFile work. Remove() walks
// the same descriptors back up, both for the destructor and for a constructor that fails halfway.
constexpr std::size_t kLongestStep = 250;  // NAME_MAX is 255

[[noreturn]] void Die(const std::string& what, int err) {
    throw std::runtime_error(what + ": " + std::strerror(err));
}

int OpenFolderAt(int at, const std::string& name) {
    const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) Die("open folder " + name, errno);
    return fd;
}

// Removes every entry of the open folder `fd` that is not a folder.
void RemoveFiles(int fd) {
    // closedir() also closes the descriptor given to fdopendir(), so the listing gets a copy and
    // `fd` stays usable for unlinkat.
    const int listing = ::dup(fd);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (dir == nullptr) {
        if (listing >= 0) ::close(listing);
        return;
    }
    // Names are gathered first, since removing entries during a listing may upset what readdir
    // returns.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    for (const auto& name : names) ::unlinkat(fd, name.c_str(), 0);
}

}  // namespace

DeepFolder::DeepFolder(const std::string& parent, std::size_t length) : path_(parent) {
    // The shortest length that passes is parent.size() + 2, a "/" and one letter. This also keeps
    // the unsigned subtraction below from wrapping.
    if (length <= parent.size() + 1)
        throw std::invalid_argument("a deep folder must be longer than its parent");
    // Steps of nearly equal length, each a "/" and a name.
    const std::size_t to_add = length - parent.size();
    // Rounded up, 251 bytes being the longest step with its "/". For 4076 bytes to add, count is
    // 17 and letters 4059: the first 13 names get 239 letters, the other 4 get 238.
    const std::size_t count = (to_add + kLongestStep) / (kLongestStep + 1);
    const std::size_t letters = to_add - count;
    fds_.push_back(OpenFolderAt(AT_FDCWD, parent));
    try {
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name(letters / count + (i < letters % count ? 1 : 0), 'e');
            if (::mkdirat(fds_.back(), name.c_str(), 0755) != 0) Die("mkdir " + name, errno);
            names_.push_back(name);
            fds_.push_back(OpenFolderAt(fds_.back(), name));
            path_ += "/" + name;
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws.
        Remove();
        throw;
    }
}

DeepFolder::~DeepFolder() { Remove(); }

void DeepFolder::Remove() noexcept {
    // With a single descriptor the last folder is the parent itself, whose files must stay.
    if (fds_.size() > 1) RemoveFiles(fds_.back());
    // fds_[i] is the folder names_[i - 1] in fds_[i - 1].
    for (std::size_t i = fds_.size(); i-- > 1;) {
        ::close(fds_[i]);
        ::unlinkat(fds_[i - 1], names_[i - 1].c_str(), AT_REMOVEDIR);
    }
    if (!fds_.empty()) ::close(fds_.front());
    fds_.clear();
}

void DeepFolder::WriteFile(std::string_view name, std::string_view bytes, mode_t mode) const {
    WriteFileAt(fds_.back(), std::string(name), bytes, mode);
}

std::optional<std::string> DeepFolder::ReadFile(std::string_view name) const {
    return ReadFileAt(fds_.back(), std::string(name));
}

}  // namespace testsupport
