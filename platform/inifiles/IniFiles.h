// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// TIniFile: named values in sections of an INI file, read and written one at a
// time straight to the file. It keeps no copy of the file, so a save that stops
// half-way leaves every earlier write on disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Store.h"
#include "SysUtils.h"

namespace inifiles {

// A write that the system refused. The message is "Unable to write to <path>".
class EIniFileException : public sysutils::Exception {
public:
    using sysutils::Exception::Exception;
};

// What ReadIntegerWithStatus found: ReadInteger's value, and whether the
// file gave it. Not part of the class library.
struct IntegerRead {
    std::int32_t value = 0;
    // kUnreadable: `value` is the default because the file is there but
    // could not be read (error_number says why), not because nothing usable
    // is stored.
    store::ReadStatus status = store::ReadStatus::kAbsent;
    int error_number = 0;
};

class TIniFile {
public:
    // Records the name only: opens, creates and checks nothing, cannot fail on
    // the file's account.
    explicit TIniFile(std::string FileName);
    // Runs UpdateFile and ignores its outcome; never throws.
    ~TIniFile();

    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    [[nodiscard]] const std::string& FileName() const noexcept { return file_name_; }

    // The key's value converted by sysutils::StrToIntDef, or Default when the
    // file, section or key is absent, unreadable, empty or not a number.
    // Never throws.
    [[nodiscard]] std::int32_t ReadInteger(std::string_view Section, std::string_view Ident,
                                           std::int32_t Default) const noexcept;

    // ReadInteger, and whether the file was read: an extension of this
    // program's, not part of the class library, for a caller that must not
    // take a default it fell back to for the stored value. Never throws.
    [[nodiscard]] IntegerRead ReadIntegerWithStatus(std::string_view section, std::string_view ident,
                                                    std::int32_t fallback) const noexcept;

    // Stores the plain decimal text of Value under the key, creating the file,
    // section and key as needed. Throws EIniFileException when refused.
    void WriteInteger(std::string_view Section, std::string_view Ident, std::int32_t Value);

    // Every write already reached the disk; kept so that releasing the object
    // does what callers expect of an INI file class.
    void UpdateFile();

private:
    std::string file_name_;
    // One wait for other processes' locks for all the reads, or all the
    // writes, of this object: a close that saves three values waits once.
    mutable store::WaitBudget wait_budget_;
};

}  // namespace inifiles
