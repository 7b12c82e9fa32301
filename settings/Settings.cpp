// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "Settings.h"

#include <array>
#include <cstring>

#include "IniFiles.h"
#include "SysUtils.h"

namespace settings {
namespace {

constexpr std::string_view kFileName = "Ini.ini";
constexpr std::string_view kPosition = "Position";
constexpr std::string_view kChecked = "Checked";

// The three values, in the order of the load and the save.
enum Value : std::size_t { kX, kY, kBoolean, kValues };

struct Key {
    std::string_view section;
    std::string_view ident;
};
constexpr std::array<Key, kValues> kKeys{{{kPosition, "X"}, {kPosition, "Y"}, {kChecked, "Boolean"}}};

// What the last load could not read: the file there, and the default it
// took instead. The save of the same file keeps the stored value for it.
struct Unread {
    bool unread = false;
    int error_number = 0;
    std::int32_t fallback = 0;
};
struct LastLoad {
    std::string path;
    std::array<Unread, kValues> values{};
};
LastLoad last_load;

std::int32_t Read(const inifiles::TIniFile& ini, Value which, std::int32_t fallback) {
    const Key& key = kKeys[which];
    const inifiles::IntegerRead read = ini.ReadIntegerWithStatus(key.section, key.ident, fallback);
    if (read.status == store::ReadStatus::kUnreadable) {
        last_load.values[which] = {.unread = true, .error_number = read.error_number, .fallback = fallback};
    }
    return read.value;
}

// What the save keeps, on standard error.
void SayKept(const std::string& path, Value which, const Unread& unread) noexcept {
    try {
        const Key& key = kKeys[which];
        sysutils::SayOnStandardError("kept " + std::string(key.ident) + " in [" + std::string(key.section) +
                                     "] of " + path + " as stored: it could not be read at start (" +
                                     std::strerror(unread.error_number) + ")");
    } catch (...) {
        // Saying it is not worth more than the save itself.
    }
}

// Writes one value, unless the last load could not read it and it still is
// what that load fell back to.
void Write(inifiles::TIniFile& ini, const std::string& path, Value which, std::int32_t value) {
    const Unread& unread = last_load.values[which];
    if (unread.unread && last_load.path == path && value == unread.fallback) {
        SayKept(path, which, unread);
        return;
    }
    ini.WriteInteger(kKeys[which].section, kKeys[which].ident, value);
}

}  // namespace

std::int32_t CheckedValue = 0;

std::string SettingsPathFor(std::string_view exe_path) {
    return sysutils::ExtractFilePath(exe_path) + std::string(kFileName);
}

std::string SettingsPath() { return SettingsPathFor(sysutils::ExeName()); }

void LoadSettings(const std::string& path, WindowPosition& form, CheckMark& box) {
    last_load = LastLoad{.path = path, .values = {}};
    {
        const inifiles::TIniFile ini(path);
        // Each edge goes to the window as soon as it is read.
        form.SetLeft(Read(ini, kX, kDefaultPlace.left));
        form.SetTop(Read(ini, kY, kDefaultPlace.top));
        CheckedValue = Read(ini, kBoolean, kDefaultCheckedValue);
    }
    // Ticking runs the box's click handler, which sets CheckedValue to the 1
    // it already holds; any other number leaves the box clear and is kept.
    // Two tests, not an else: the second reads CheckedValue after the handler
    // the first may have run, and a number other than 1 or 0 matches neither.
    if (CheckedValue == 1) box.SetChecked(true);
    if (CheckedValue == 0) box.SetChecked(false);
}

void SaveSettings(const std::string& path, const WindowPosition& form) {
    inifiles::TIniFile ini(path);
    Write(ini, path, kX, form.Left());
    Write(ini, path, kY, form.Top());
    Write(ini, path, kBoolean, CheckedValue);
}

}  // namespace settings
