// TApplication: the one application object, and the title rule it names
// itself with.
#include <QApplication>

#include <cstdio>
#include <unistd.h>

#include "ApplicationTitle.h"
#include "ExceptionNames.h"
#include "Forms.h"
#include "FormsPrivate.h"
#include "LastChance.h"
#include "SessionLink.h"
#include "StopBox.h"

namespace forms {

TApplication* Application = nullptr;

std::string ApplicationTitleFor(std::string_view ExePath) {
    QString name = QString::fromStdString(FileNameOf(ExePath));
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
    if (main_form_ != nullptr) main_form_->Show();
    while (!terminated_) QCoreApplication::exec();
}

void TApplication::Terminate() {
    if (quit_posted_) return;
    quit_posted_ = true;
    QMetaObject::invokeMethod(
        qApp,
        [this] {
            terminated_ = true;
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
    // shutdown): what remains of it is skipped.
    Shutdown();
    std::fflush(nullptr);
    ::_exit(0);
}

void TApplication::HandleException(TObject*) noexcept {
    if (!std::current_exception()) return;
    try {
        throw;
    } catch (const sysutils::EAbort&) {
        return;  // the quiet abort
    } catch (...) {
        // Owned by the main window while it shows, by nothing while it is hidden.
        QWidget* owner =
            main_form_ != nullptr && main_form_->Visible() ? &main_form_->Native().Widget : nullptr;
        ShowStopBox(title_, sysutils::WithFullStop(CurrentExceptionMessage()), owner);
    }
}

void TApplication::EndWithoutDisplay() noexcept {
    if (shutdown_started_) return;
    shutdown_started_ = true;
    terminated_ = true;
    if (main_form_ == nullptr || !main_form_->OnDestroy) return;
    try {
        main_form_->OnDestroy(main_form_);
    } catch (const sysutils::EAbort&) {
    } catch (...) {
        const std::string text = title_ + ": " + sysutils::WithFullStop(CurrentExceptionMessage()) + "\n";
        std::fputs(text.c_str(), stderr);
    }
}

}  // namespace forms
