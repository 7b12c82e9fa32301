// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "IniFiles.h"

#include <exception>
#include <utility>

#include "Store.h"

namespace inifiles {

TIniFile::TIniFile(std::string FileName) : file_name_(std::move(FileName)) {}

TIniFile::~TIniFile() {
    try {
        UpdateFile();
    } catch (...) {
        // The outcome of the flush at release is not looked at.
    }
}

std::int32_t TIniFile::ReadInteger(std::string_view Section, std::string_view Ident,
                                   std::int32_t Default) const noexcept {
    return ReadIntegerWithStatus(Section, Ident, Default).value;
}

IntegerRead TIniFile::ReadIntegerWithStatus(std::string_view section, std::string_view ident,
                                            std::int32_t fallback) const noexcept {
    const store::ReadResult read = store::ReadValue(file_name_, section, ident, wait_budget_);
    return IntegerRead{.value = sysutils::StrToIntDef(read.value, fallback),
                       .status = read.status,
                       .error_number = read.error_number};
}

void TIniFile::WriteInteger(std::string_view Section, std::string_view Ident, std::int32_t Value) {
    const std::string text = sysutils::IntToStr(Value);
    try {
        store::WriteString(file_name_, Section, Ident, text, wait_budget_);
    } catch (const std::exception&) {
        throw EIniFileException("Unable to write to " + file_name_);
    }
}

void TIniFile::UpdateFile() {
    // Each WriteInteger has already reached the disk (fsync of the file and
    // of its folder): there is no cached copy to flush.
}

}  // namespace inifiles
