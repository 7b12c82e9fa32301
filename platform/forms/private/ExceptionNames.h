// What a report says about the exception being handled: its class name as
// the program's code spells it, and its message.
#pragma once

#include <string>

namespace forms {

// The exception's class name without namespaces ("EIniFileException" for
// inifiles::EIniFileException); "Exception" when none is being handled.
// Must run in a catch block.
[[nodiscard]] std::string CurrentExceptionClassName();

// The exception's message ("" when it carries none); must run in a catch block.
[[nodiscard]] std::string CurrentExceptionMessage();

// The class name rule on its own: `demangled` without its namespaces,
// template arguments left whole.
[[nodiscard]] std::string WithoutNamespaces(const std::string& demangled);

}  // namespace forms
