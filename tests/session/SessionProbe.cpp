// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// A host for the session module alone, for its tests: it reports on standard
// output what the module asks of it, one line per request, and ends as the
// program would (0 after an end, 0 after its loop ends).
//   session_probe core            QCoreApplication, signals and XSMP
//   session_probe refused-save    as core, and the end of a log-out has an
//                                 error to show: it asks for the dialog
//   session_probe startup-signal  as core, with SIGTERM raised before the loop
//   session_probe window-state    as core, and says how a restored session
//                                 starts its window after "ready", in the
//                                 restart command's words: "start
//                                 -window-state STATE [-workspace N]
//                                 [-layer LAYER]"
//   session_probe gui             QGuiApplication on xcb, armed for display loss
//   session_probe gui-unarmed     the same without the hook: Qt's own reaction
#include <QCoreApplication>
#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DisplayLoss.h"
#include "RestartCommand.h"
#include "SessionEnd.h"

namespace {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The placement in the restart command's own words: those after the id.
std::string Describe(const session::WindowPlacement& window) {
    const std::vector<std::string> words = session::RestartCommandFor("", "", window);
    std::string text;
    for (std::size_t i = 3; i < words.size(); ++i) text += " " + words[i];
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "core";
    session::PrepareBeforeToolkit();
    if (mode == "startup-signal") {
        std::raise(SIGTERM);
    }
    const char* leaked = std::getenv("SESSION_MANAGER");
    std::unique_ptr<QCoreApplication> app;
    if (mode == "gui" || mode == "gui-unarmed") {
        qputenv("QT_QPA_PLATFORM", "xcb");
        app = std::make_unique<QGuiApplication>(argc, argv);
        if (mode == "gui") {
            auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
            session::ArmDisplayLossExit(x11->connection(), [] { Say("end_without_display"); });
        }
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // The probe's "window" stands as the restart asked, whenever a save asks.
    const session::WindowPlacement start = session::StartWindowPlacement();
    session::SessionEnd* session_end = nullptr;
    session::SessionEnd end({[&] {
                                 Say("end_for_log_out");
                                 if (mode != "refused-save") {
                                     return;
                                 }
                                 if (session_end->RequestErrorDialog() == session::ErrorDialog::kShow) {
                                     Say("error_dialog shown");
                                     session_end->ErrorDialogClosed();
                                 } else {
                                     Say("error_dialog refused");
                                 }
                             },
                             [] {
                                 Say("end_now");
                                 std::exit(0);
                             },
                             [] {
                                 Say("close_request");
                                 QCoreApplication::quit();
                             },
                             [start] { return start; }});
    session_end = &end;
    Say(std::string("ready registered=") +
        (end.Registered() == session::Registration::kRegistered ? "yes" : "no") + " id=" + end.ClientId() +
        " env=" + (leaked != nullptr ? leaked : "-"));
    if (mode == "window-state") {
        Say("start" + Describe(start));
    }
    const int code = QCoreApplication::exec();
    Say("loop_ended");
    session::DisarmDisplayLossExit();
    return code;
}
