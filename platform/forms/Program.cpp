// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// RunProgram: the platform's start and end around the main block.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "Accessibility.h"
#include "ApplicationIcon.h"
#include "Forms.h"
#include "SessionLink.h"
#include "Reports.h"
#include "SysUtils.h"
#include "WindowSystem.h"

namespace forms {
namespace {

// The toolkit's application object. An exception that leaves the handling
// of an event is reported and the loop goes on.
class Toolkit final : public QApplication {
public:
    Toolkit(int& argc, char** argv) : QApplication(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (Application != nullptr) Application->HandleException(nullptr);
            return false;
        }
    }
};

// Everything that must hold before the toolkit exists. Throws on failure.
void PrepareToolkit() {
    // A Wayland client cannot place its own window, and placing it is this
    // program's job: always X11 (through XWayland on a Wayland desktop).
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Whether the display can be opened is what the toolkit's start finds
    // out (Reports): asking first would cost a connection more.

    // The toolkit does not exist yet: SESSION_MANAGER goes now, so that
    // Qt's own session client never registers.
    PrepareSessionBeforeToolkit();
}

// Application-wide set-up: only Terminate ends the loop, the icon, and what
// screen readers see.
void SetUpToolkit(Toolkit& toolkit) {
    x11::RequestAtoms();  // answered while the rest starts
    toolkit.setQuitOnLastWindowClosed(false);
    SetApplicationIcon();
    InstallAccessibility();
}

// Runs the main block on a started toolkit; the exit code.
int RunMainBlock(const std::function<void()>& main_block) {
    // Made inside the report's reach: its own path is the first thing the
    // application asks for, and with a display to show it on, a failure
    // there is a start-up failure like any other.
    std::optional<TApplication> application;
    int exit_code = 0;
    try {
        Application = &application.emplace();
        main_block();
    } catch (...) {
        ReportStartupFailure(FailureReport::kAlsoMessageBox);
        exit_code = 1;
    }
    if (application) application->Shutdown();
    Application = nullptr;
    return exit_code;
}

}  // namespace

int RunProgram(const std::function<void()>& main_block) {
    static std::string program_name;
    try {
        PrepareToolkit();
    } catch (...) {
        ReportStartupFailure(FailureReport::kStandardErrorOnly);
        return 1;
    }
    // The program reads no command line: the toolkit gets the program's name only.
    program_name = sysutils::ProgramName();
    static int argc = 1;
    static char* argv[] = {program_name.data(), nullptr};
    InstallStartupMessageHandler();
    Toolkit toolkit(argc, argv);  // the one place the toolkit is started
    RestoreMessageHandler();
    SetUpToolkit(toolkit);
    return RunMainBlock(main_block);
}

}  // namespace forms
