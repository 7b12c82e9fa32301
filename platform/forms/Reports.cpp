#include "Reports.h"

#include <QMessageBox>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>
#include <unistd.h>

#include "X11.h"

namespace forms {
namespace {

// A position-independent executable has no fixed address to give, and C++
// exceptions do not carry the place they were thrown from: the module is the
// executable's file name and the address always 00000000.
constexpr const char* kNoAddress = "00000000";

QtMessageHandler previous_handler = nullptr;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        try {
            throw ENoDisplay(message.toStdString());
        } catch (...) {
            ReportStartupFailure(FailureReport::StandardErrorOnly);
        }
        ::_exit(1);
    }
    if (previous_handler != nullptr) previous_handler(type, context, message);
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

void InstallStartupMessageHandler() { previous_handler = qInstallMessageHandler(StartupMessageHandler); }

void RestoreMessageHandler() { qInstallMessageHandler(previous_handler); }

}  // namespace forms
