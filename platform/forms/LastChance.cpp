#include "LastChance.h"

#include <cstdio>

#include "ExceptionNames.h"
#include "StopBox.h"
#include "SysUtils.h"

namespace forms {
namespace {

// A position-independent executable has no fixed address to give, and C++
// exceptions do not carry the place they were thrown from: the module is the
// executable's file name and the address always 00000000.
constexpr const char* kNoAddress = "00000000";

}  // namespace

std::string ModuleName() {
    try {
        return sysutils::ExtractFileName(sysutils::ExeName());
    } catch (...) {
        return "stayput";
    }
}

std::string LastChanceText(const std::string& class_name, const std::string& message) {
    return "Exception " + class_name + " in module " + ModuleName() + " at " + kNoAddress + ".\n" +
           sysutils::WithFullStop(message) + "\n";
}

void ReportStartupFailure(FailureReport report) noexcept {
    try {
        const std::string text = LastChanceText(CurrentExceptionClassName(), CurrentExceptionMessage());
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        if (report == FailureReport::AlsoMessageBox) ShowStopBox("Application Error", text, nullptr);
    } catch (...) {
    }
}

}  // namespace forms
