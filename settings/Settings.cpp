// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "Settings.h"

#include "IniFiles.h"
#include "SysUtils.h"

namespace settings {
namespace {

constexpr std::string_view kFileName = "Ini.ini";
constexpr std::string_view kPosition = "Position";
constexpr std::string_view kChecked = "Checked";

}  // namespace

std::int32_t CheckedValue = 0;

std::string SettingsPathFor(std::string_view exe_path) {
    return sysutils::ExtractFilePath(exe_path) + std::string(kFileName);
}

std::string SettingsPath() { return SettingsPathFor(sysutils::ExeName()); }

void LoadSettings(const std::string& path, WindowPosition& form, CheckMark& box) {
    {
        const inifiles::TIniFile ini(path);
        // Each edge goes to the window as soon as it is read.
        form.SetLeft(ini.ReadInteger(kPosition, "X", kDefaultPlace.left));
        form.SetTop(ini.ReadInteger(kPosition, "Y", kDefaultPlace.top));
        CheckedValue = ini.ReadInteger(kChecked, "Boolean", kDefaultCheckedValue);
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
    ini.WriteInteger(kPosition, "X", form.Left());
    ini.WriteInteger(kPosition, "Y", form.Top());
    ini.WriteInteger(kChecked, "Boolean", CheckedValue);
}

}  // namespace settings
