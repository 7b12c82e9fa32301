// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "Reports.h"

#include <QByteArray>
#include <QMessageBox>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>
#include <unistd.h>
#include <vector>

#include "SysUtils.h"
#include "WindowSystem.h"

namespace forms {
namespace {

// A position-independent executable has no fixed address to give, and C++
// exceptions do not carry the place they were thrown from: the module is the
// executable's file name and the address always 00000000.
constexpr const char* kNoAddress = "00000000";

QtMessageHandler previous_handler = nullptr;

// A message of Qt's held back while the toolkit connects: on success it goes
// on to the handler as usual, on failure the program's own report stands
// alone.
struct HeldMessage {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
};

std::vector<HeldMessage>& HeldMessages() {
    static std::vector<HeldMessage> held;
    return held;
}

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        // With the xcb platform forced, Qt gives up only when it cannot
        // connect to the X server, and its own words for that run over
        // several lines. Its attempt is the one connection tried: none is
        // opened beforehand to find the display's problem first.
        try {
            throw ENoDisplay(x11::ConnectionFailure());
        } catch (...) {
            ReportStartupFailure(FailureReport::kStandardErrorOnly);
        }
        ::_exit(1);
    }
    HeldMessages().push_back({type, context.file, context.function, context.category, context.line, message});
}

}  // namespace

std::string WithoutNamespaces(const std::string& demangled) {
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < demangled.size(); ++i) {
        if (demangled[i] == '<')
            ++depth;
        else if (demangled[i] == '>')
            --depth;
        else if (depth == 0 && demangled[i] == ':' && demangled[i + 1] == ':')
            start = i + 2;
    }
    return demangled.substr(start);
}

std::string CurrentExceptionClassName() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return "Exception";
    int status = 0;
    char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    const std::string name = (status == 0 && demangled != nullptr) ? demangled : type->name();
    std::free(demangled);
    return WithoutNamespaces(name);
}

std::string CurrentExceptionMessage() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return {};
    }
}

void ShowStopBox(const std::string& caption, const std::string& text, QWidget* parent) noexcept {
    try {
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        // The caption exactly, also an empty one (Qt would put the program's
        // file name in its place) and beyond Latin-1 (Qt types WM_NAME by
        // the locale): the box's window is made now, and named here.
        x11::SetWindowName(static_cast<xcb_window_t>(box.winId()), caption);
        box.exec();
    } catch (...) {
    }
}

std::string LastChanceText(const std::string& class_name, const std::string& message) {
    return "Exception " + class_name + " in module " + sysutils::ProgramName() + " at " + kNoAddress + ".\n" +
           sysutils::WithFullStop(message) + "\n";
}

void ReportStartupFailure(FailureReport report) noexcept {
    try {
        const std::string text = LastChanceText(CurrentExceptionClassName(), CurrentExceptionMessage());
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        if (report == FailureReport::kAlsoMessageBox) ShowStopBox("Application Error", text, nullptr);
    } catch (...) {
    }
}

void InstallStartupMessageHandler() { previous_handler = qInstallMessageHandler(StartupMessageHandler); }

void RestoreMessageHandler() {
    qInstallMessageHandler(previous_handler);
    for (const HeldMessage& held : HeldMessages()) {
        const QMessageLogContext context(held.file.isNull() ? nullptr : held.file.constData(), held.line,
                                         held.function.isNull() ? nullptr : held.function.constData(),
                                         held.category.isNull() ? nullptr : held.category.constData());
        if (previous_handler != nullptr)
            previous_handler(held.type, context, held.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(held.text));
    }
    HeldMessages().clear();
}

}  // namespace forms
