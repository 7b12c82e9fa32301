// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// TApplication: the one application object, and the title rule it names
// itself with.
#include <QApplication>

#include <cstdio>
#include <unistd.h>
#include <utility>

#include "ApplicationTitle.h"
#include "Forms.h"
#include "FormsPrivate.h"
#include "Reports.h"
#include "SessionLink.h"

namespace forms {

TApplication* Application = nullptr;

std::string ApplicationTitleFor(std::string_view exe_path) {
    QString name = QString::fromStdString(sysutils::ExtractFileName(exe_path));
    if (const auto dot = name.indexOf(u'.'); dot >= 0) name.truncate(dot);
    if (name.isEmpty()) return {};
    const qsizetype first = (name.front().isHighSurrogate() && name.size() > 1) ? 2 : 1;
    return (name.left(first) + name.mid(first).toLower()).toStdString();
}

TApplication::TApplication()
    : TComponent(nullptr),
      exe_name_(sysutils::ExeName()),
      title_(ApplicationTitleFor(exe_name_)),
      session_(std::make_unique<SessionLink>(*this)) {}

TApplication::~TApplication() { Shutdown(); }

void TApplication::Initialize() {}

void TApplication::FormConstructed(TForm& Form) noexcept {
    Form.DoCreate();
    if (main_form_ == nullptr) main_form_ = &Form;
}

void TApplication::Run() {
    running_ = true;
    if (main_form_ != nullptr) {
        // The start-up request of a restored session: what the desktop's
        // session manager noted of the window at its last save.
        SessionLink::PlaceAtStart(*main_form_);
        main_form_->Show();
    }
    while (!terminated_) QCoreApplication::exec();
}

void TApplication::Terminate() {
    if (quit_posted_) return;
    quit_posted_ = true;
    QMetaObject::invokeMethod(
        qApp,
        [this] {
            terminated_ = true;
            // The quit would end every loop, the open box's too: its text
            // would vanish unread.
            if (!open_errors_.empty()) {
                quit_deferred_ = true;
                return;
            }
            QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
}

void TApplication::Shutdown() noexcept {
    if (shutdown_started_) return;
    shutdown_started_ = true;
    terminated_ = true;
    Free(main_form_);
    main_form_ = nullptr;
    DestroyComponents();
}

void TApplication::EndSessionNow() noexcept {
    // The loop never resumes, so nothing is posted to it: a posted quit would
    // close a message box that the shutdown below may still show.
    terminated_ = true;
    quit_posted_ = true;
    // Already under way (a callback from inside a message box of the
    // shutdown): what remains of it is skipped, but not its error.
    Shutdown();
    ReportOpenErrors();
    std::fflush(nullptr);
    ::_exit(0);
}

void TApplication::EndForLogOut() noexcept {
    if (!running_) {
        Terminate();
        return;
    }
    if (shutdown_started_) {
        ReportOpenErrors();
        return;
    }
    // The window manager may save the session as soon as the program's save
    // is done, reading the windows it still manages: the window waits for it.
    if (main_form_ != nullptr) main_form_->Native().release_before_destruction = true;
    Shutdown();
}

void TApplication::HandleException(TObject*) noexcept {
    if (!std::current_exception()) return;
    try {
        throw;
    } catch (const sysutils::EAbort&) {
        return;  // the quiet abort
    } catch (...) {
        ShowError(sysutils::WithFullStop(CurrentExceptionMessage()));
    }
}

void TApplication::ShowError(const std::string& Text) noexcept {
    try {
        open_errors_.push_back({Text});
    } catch (...) {
        ReportOnStandardError(Text);
        return;
    }
    // During a log-out the session manager is asked first, and may take a
    // while to answer, or refuse.
    if (session_->MayShowErrorBox()) {
        // Owned by the main window while it shows, by nothing while it is hidden.
        QWidget* owner =
            main_form_ != nullptr && main_form_->Visible() ? &main_form_->Native().widget : nullptr;
        ShowStopBox(title_, Text, owner);
        session_->ErrorBoxClosed();
    } else {
        ReportOnStandardError(Text);
    }
    open_errors_.pop_back();
    if (quit_deferred_ && open_errors_.empty()) {
        quit_deferred_ = false;
        QCoreApplication::exit(0);
    }
}

void TApplication::ReportOpenErrors() noexcept {
    for (OpenError& error : open_errors_) {
        if (!std::exchange(error.on_standard_error, true)) ReportOnStandardError(error.text);
    }
}

void TApplication::ReportOnStandardError(const std::string& Text) const noexcept {
    const std::string line = title_ + ": " + Text + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void TApplication::EndWithoutDisplay() noexcept {
    if (shutdown_started_) {
        // The box of the end went with the display, perhaps unread.
        ReportOpenErrors();
        return;
    }
    shutdown_started_ = true;
    terminated_ = true;
    if (main_form_ == nullptr || !main_form_->OnDestroy) return;
    try {
        main_form_->OnDestroy(main_form_);
    } catch (const sysutils::EAbort&) {
    } catch (...) {
        ReportOnStandardError(sysutils::WithFullStop(CurrentExceptionMessage()));
    }
}

}  // namespace forms
