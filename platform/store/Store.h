// The INI store: one value read from, or written to, an INI file on disk.
// Standard library and POSIX (Linux) only. See IniText.h for the text rules
// and README.md beside this file for the reasons behind the choices.
//
// Reading opens the file (through symlinks), checks that it is a regular
// file, and reads it in pieces of 128 KiB into a buffer that each thread
// keeps; each piece's whole lines go to the scanner, which stops at the first
// match, so the rest of the file is not read. No lock: writers replace the
// file atomically. It never throws and gives "" for anything unusable.
//
// Writing is a locked read-modify-write that keeps every byte it does not
// have to change and replaces the file atomically and durably:
//  1. open the folder of the file (through symlinks: of the final target) and
//     take flock(LOCK_EX) on it, so that writers in other processes wait.
//     When the folder cannot be opened for reading (no read permission),
//     lock the file itself instead and check, once locked, that it still is
//     the file under that name (else lock the new one);
//  2. open and read the file under the lock (refuse when it cannot be read,
//     is not a regular file, has no write permission bit at all, or may not
//     be written by this user);
//  3. write the edited bytes to an unnamed file (O_TMPFILE) in that folder,
//     give it the old file's mode (and owner, when allowed), fsync it;
//  4. link it (linkat AT_EMPTY_PATH, or /proc/self/fd where that is not
//     allowed) to the name ".<name>.stayput-tmp" and rename that over the
//     file; a file that did not exist is linked straight to its name, which
//     never replaces anything. Then fsync the folder.
// A failure before the rename leaves the old file untouched and no name
// behind, and throws WriteError. A failure of the folder's fsync, after the
// rename, throws as well but the new content is then in place. A process
// killed between the link and the rename leaves ".<name>.stayput-tmp"; the
// next write in that folder removes it under the lock before its own link.
// File systems without O_TMPFILE get a named temporary file of that name,
// removed on failure (and by the next write after a kill).
// Where the folder refuses the temporary file (EACCES, EPERM) but the file
// itself may be written, the edit is written into the file in place (only
// from the first changed byte on, only the value when its length stays)
// and fsync'd; should that fail, the old bytes are put back as far as the
// system allows. A kill in the middle of such a write can tear the file
// when the value gets shorter (write, then truncate): the best the system
// allows without a new file.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "IniText.h"

namespace store {

// A refused write. what() names the step and the system's reason;
// error_number() is the errno.
class WriteError : public std::runtime_error {
public:
    WriteError(const std::string& what, int error_number);
    [[nodiscard]] int error_number() const noexcept { return error_number_; }

private:
    int error_number_;
};

// The value of `key` in `section` of the file at `path` (trimmed, at most
// kMaxValueChars characters), or "" when the file cannot be opened or read,
// is not a regular file (after symlinks), or has no such section or key, or
// a name is not valid. Never throws.
[[nodiscard]] std::string ReadString(const std::string& path, std::string_view section,
                                     std::string_view key) noexcept;

// Stores `value` for `key` in `section` of the file at `path` as described
// above. Throws WriteError when a name or the value is not valid or the
// system refuses the write.
void WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value);

// The name a write gives its finished temporary file for the instant between
// linking and renaming it: "." + name + ".stayput-tmp", in the same folder.
[[nodiscard]] std::string TempNameFor(std::string_view file_name);

}  // namespace store
