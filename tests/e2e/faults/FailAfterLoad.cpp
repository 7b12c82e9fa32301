// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The one fault injected into a test build of the program (stayput_failcreate):
// FormCreate fails once the load has set the position. The shipped sources
// hold no hook for it: the test build's link wraps settings::LoadSettings
// (ld's --wrap, see CMakeLists.txt), and the wrapper runs the real load, then
// throws.
#include <string>
#include <type_traits>

#include "Settings.h"
#include "SysUtils.h"

// CMakeLists.txt spells the load's symbol out, mangled from exactly this
// signature; should the signature change, the wrap would miss the load.
static_assert(std::is_same_v<decltype(settings::LoadSettings),
                             void(const std::string&, settings::WindowPosition&, settings::CheckMark&)>,
              "settings::LoadSettings changed: update load_settings_symbol in tests/e2e/CMakeLists.txt");

// STAYPUT_LOAD_SETTINGS is the load's symbol, as CMakeLists.txt wraps it;
// these are the two ends ld's --wrap gives it.
void RealLoadSettings(const std::string& path, settings::WindowPosition& form,
                      settings::CheckMark& box) __asm__("__real_" STAYPUT_LOAD_SETTINGS);
void FailingLoadSettings(const std::string& path, settings::WindowPosition& form,
                         settings::CheckMark& box) __asm__("__wrap_" STAYPUT_LOAD_SETTINGS);

void FailingLoadSettings(const std::string& path, settings::WindowPosition& form, settings::CheckMark& box) {
    RealLoadSettings(path, form, box);
    throw sysutils::Exception("Test build: FormCreate fails on purpose");
}
