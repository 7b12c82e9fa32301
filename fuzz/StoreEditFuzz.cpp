// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// libFuzzer target for the INI store's whole edit path (platform/store/Store):
// the input's bytes become a file on tmpfs, WriteString stores a value in
// it, and the file must then hold exactly the planned edit of those bytes
// (every other byte unchanged), read back as the value, and leave no other
// name in the folder. Input: 3 bytes choosing the section, key and value,
// then the file's bytes; exactly 3 bytes: no file yet.
// The folder: $STAYPUT_FUZZ_DIR (default /dev/shm), one per process.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "IniText.h"
#include "Store.h"
#include "support/ReferenceIni.h"

namespace {

constexpr std::string_view kSections[] = {"P", "p", "Position", "Q", "a b", "[s", "\xC3\xA9", "x]"};
constexpr std::string_view kKeys[] = {"X", "x", "Y", "Boolean", "k", "a b", "]k", "=k"};
constexpr std::string_view kValues[] = {"",    "10", "-2147483648", " padded ", "\xFF\xFE",
                                        "a=b", ";c", "[Q]",         "x\ny"};

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

std::string& FolderName() {
    static std::string name;
    return name;
}

// Gone at exit, with the file in it (libFuzzer ends through exit()).
void RemoveFolder() {
    ::unlink((FolderName() + "/Ini.ini").c_str());
    ::rmdir(FolderName().c_str());
}

const std::string& Folder() {
    std::string& folder = FolderName();
    if (folder.empty()) {
        const char* base = std::getenv("STAYPUT_FUZZ_DIR");
        std::string pattern = std::string(base != nullptr ? base : "/dev/shm") + "/stayput-edit-fuzz-XXXXXX";
        Check(::mkdtemp(pattern.data()) != nullptr, "cannot make the fuzz folder");
        folder = pattern;
        std::atexit(RemoveFolder);
    }
    return folder;
}

void Put(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Check(fd >= 0, "cannot write the input file");
    Check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "short write");
    ::close(fd);
}

std::optional<std::string> Get(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char chunk[65536];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes;
}

// The folder holds the file only, when it exists.
bool OnlyTheFile(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    Check(dir != nullptr, "cannot list the fuzz folder");
    bool only = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != ".." && name != "Ini.ini") only = false;
    }
    ::closedir(dir);
    return only;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::string_view section = kSections[data[0] % std::size(kSections)];
    const std::string_view key = kKeys[data[1] % std::size(kKeys)];
    const std::string_view value = kValues[data[2] % std::size(kValues)];
    const bool exists = size > 3;
    const std::string before(reinterpret_cast<const char*>(data + 3), size - 3);
    const std::string path = Folder() + "/Ini.ini";
    ::unlink(path.c_str());
    if (exists) Put(path, before);

    const bool valid = store::IsValidSection(section) && store::IsValidKey(key) && store::IsValidValue(value);
    bool refused = false;
    try {
        store::WriteString(path, section, key, value);
    } catch (const store::WriteError&) {
        refused = true;
    }
    const std::optional<std::string> after = Get(path);
    Check(OnlyTheFile(Folder()), "a name other than the file stayed behind");
    if (!valid) {
        Check(refused, "invalid names or value accepted");
        Check(exists ? after == before : !after, "a refused write changed the file");
        return 0;
    }
    Check(!refused, "a valid write was refused");
    Check(after.has_value(), "no file after a write");
    Check(*after == store::ApplySplice(before, store::PlanWrite(before, section, key, value)),
          "the file is not the planned edit of its old bytes");
    Check(store::ReadString(path, section, key) == store::CutValue(reference::Trim(value)),
          "the stored value does not read back");
    return 0;
}
