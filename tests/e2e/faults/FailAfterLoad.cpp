// The one fault injected into a test build of the program (stayput_failcreate):
// FormCreate fails once the load has set the position. The shipped sources
// hold no hook for it: the test build's link wraps settings::LoadSettings
// (ld's --wrap, see CMakeLists.txt), and the wrapper runs the real load, then
// throws.
#include <string>

#include "Settings.h"
#include "SysUtils.h"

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
