// The last-chance report: what the program says on standard error (and in
// the "Application Error" box) when it cannot start or its main block fails.
#pragma once

#include <string>
#include <string_view>

namespace forms {

// The executable's file name, or "stayput" when its path cannot be found
// (a path longer than the system gives out): the name the reports and the
// toolkit know the program by.
[[nodiscard]] std::string ModuleName();

// "Exception <class> in module <module> at 00000000.\n<message>.\n", with
// the executable's file name as the module.
[[nodiscard]] std::string LastChanceText(const std::string& class_name, const std::string& message);

// Where the report goes besides standard error.
enum class FailureReport { StandardErrorOnly, AlsoMessageBox };

// Reports the exception being handled as the failure of the start-up; must
// run in a catch block. Never throws.
void ReportStartupFailure(FailureReport report) noexcept;

}  // namespace forms
