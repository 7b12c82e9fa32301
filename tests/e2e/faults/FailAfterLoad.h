// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The one fault injected into a test build of the program (stayput_failcreate):
// FormCreate fails once the load has set the position. The shipped sources
// hold no hook for it: the test build compiles ui/Unit1.cpp with this header
// forced in first (-include, see CMakeLists.txt), so that its call of
// settings::LoadSettings calls LoadSettingsThenFail instead, which runs the
// real load, then throws.
#pragma once

#include <string>

#include "Settings.h"

namespace settings {

void LoadSettingsThenFail(const std::string& path, WindowPosition& form, CheckMark& box);

}  // namespace settings

// Settings.h is already in, so Unit1.cpp's own include of it changes nothing
// and only the call takes the other name. Should the load's signature
// change, that call no longer compiles.
#define LoadSettings LoadSettingsThenFail
