/*
 * Between install and restore, passes Qt's messages to the earlier handler, except a fatal one,
 * which is reported on standard error as ENoDisplay and ends the process with code 1.
 */
#include "StartupMessages.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <unistd.h>

#include "LastChance.h"

namespace forms {
namespace {

QtMessageHandler previous_handler = nullptr;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        const std::string text = LastChanceText("ENoDisplay", message.toStdString());
        std::fputs(text.c_str(), stderr);
        // _exit does not flush stdio, so the text must go out first.
        std::fflush(stderr);
        ::_exit(1);
    }
    if (previous_handler != nullptr) previous_handler(type, context, message);
}

}  // namespace

void InstallStartupMessageHandler() { previous_handler = qInstallMessageHandler(StartupMessageHandler); }

void RestoreMessageHandler() { qInstallMessageHandler(previous_handler); }

}  // namespace forms
