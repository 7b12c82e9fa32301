// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// What the layer says when something goes wrong: the exception being
// handled, the one kind of message box, and the last-chance report of a
// start-up that fails, Qt's fatal messages while it connects included.
#pragma once

#include <string>

#include "SysUtils.h"

class QWidget;

namespace forms {

// No X server to talk to: the program cannot start.
class ENoDisplay : public sysutils::Exception {
public:
    using sysutils::Exception::Exception;
};

// ---- The exception being handled -----------------------------------------

// Its class name without namespaces ("EIniFileException" for
// inifiles::EIniFileException); "Exception" when none is being handled.
// Must run in a catch block.
[[nodiscard]] std::string CurrentExceptionClassName();

// Its message ("" when it carries none); must run in a catch block.
[[nodiscard]] std::string CurrentExceptionMessage();

// The class name rule on its own: `demangled` without its namespaces,
// template arguments left whole.
[[nodiscard]] std::string WithoutNamespaces(const std::string& demangled);

// ---- The message box ------------------------------------------------------

// A modal box with the stop icon, one OK button and `text` as plain text,
// captioned exactly `caption`; `parent` may be null. Never throws.
void ShowStopBox(const std::string& caption, const std::string& text, QWidget* parent) noexcept;

// ---- The last-chance report -----------------------------------------------

// "Exception <class> in module <module> at 00000000.\n<message>.\n", with
// the executable's file name as the module.
[[nodiscard]] std::string LastChanceText(const std::string& class_name, const std::string& message);

// Where the report goes besides standard error.
enum class FailureReport { kStandardErrorOnly, kAlsoMessageBox };

// Reports the exception being handled as the failure of the start-up; must
// run in a catch block. Never throws.
void ReportStartupFailure(FailureReport report) noexcept;

// From here until RestoreMessageHandler, a fatal message of Qt's (no usable
// X server) ends the program as a failure of the start-up, ENoDisplay on
// standard error and exit code 1, never an abort with a core dump; Qt's
// other messages wait, and go where they went before once it has started.
void InstallStartupMessageHandler();
void RestoreMessageHandler();

}  // namespace forms
