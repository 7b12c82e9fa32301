// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// TForm: the form's life (made, shown, hidden, closed, destroyed) and its
// Left/Top. Reading its layout is FormLayout.cpp's job, following its window
// FrameTracking.cpp's.
#include "Forms.h"

#include <QCloseEvent>
#include <QWindow>

#include "FormsPrivate.h"
#include "SessionLink.h"

namespace forms {

void FormWidget::closeEvent(QCloseEvent* event) {
    event->ignore();  // the form decides; the window never closes itself
    try {
        form_.Close();
    } catch (...) {
        if (Application != nullptr) Application->HandleException(&form_);
    }
}

TForm::TForm(TComponent* AOwner) : TComponent(AOwner), impl_(std::make_unique<Impl>(*this)) {
    TrackFrames(*impl_);
}

TForm::~TForm() {
    DestroyComponents();  // the controls live inside the window: free them first
    StopTrackingFrames(*impl_);
}

std::int32_t TForm::Left() const noexcept {
    impl_->SettlePosition();
    return impl_->place.x;
}

std::int32_t TForm::Top() const noexcept {
    impl_->SettlePosition();
    return impl_->place.y;
}

void TForm::SetLeft(std::int32_t Value) {
    impl_->SettlePosition();
    impl_->place.x = Value;
    impl_->PlacePosition();
}

void TForm::SetTop(std::int32_t Value) {
    impl_->SettlePosition();
    impl_->place.y = Value;
    impl_->PlacePosition();
}

bool TForm::Visible() const noexcept { return impl_->shown; }

void TForm::Show() {
    impl_->shown = true;
    if (!impl_->ever_shown) {
        impl_->ShowFirstTime();
        return;
    }
    impl_->widget.show();
    x11::Flush();
}

void TForm::Hide() {
    impl_->SettlePosition();
    impl_->shown = false;  // from here on Left and Top keep their last values
    impl_->widget.hide();
    x11::Flush();
}

void TForm::Close() {
    if (Application != nullptr && Application->MainForm() == this)
        Application->Terminate();
    else
        Hide();
}

void TForm::DoCreate() noexcept {
    try {
        if (OnCreate) OnCreate(this);
    } catch (...) {
        if (Application != nullptr) Application->HandleException(this);
    }
}

void TForm::BeforeDestruction() noexcept {
    try {
        Hide();
        if (OnDestroy) OnDestroy(this);
    } catch (...) {
        if (Application != nullptr) Application->HandleException(this);
    }
    if (impl_->release_before_destruction) impl_->AwaitRelease();
}

void TForm::CreateSystemWindow() {
    FormWidget& widget = impl_->widget;
    const auto window = static_cast<xcb_window_t>(widget.winId());  // made here, hidden
    QWindow* handle = widget.windowHandle();
    // When Qt scales (Xft.dpi, QT_SCALE_FACTOR) it hints a resize increment
    // together with the base size, and an unset base size (-1) scales to a
    // negative one, on which fluxbox makes the window 65534 pixels square.
    // A base size of zero is what an unset one means anyway.
    handle->setBaseSize(QSize(0, 0));
    if (Application != nullptr) {
        // The taskbar entry reads the application title; the caption stays in
        // the title bar. Taskbars label an entry with the visible name, else
        // the title (tint2, lxpanel, xfce4-panel), or with the icon name
        // (libwnck's tasklist): set both.
        // An empty title is a label too: never the caption in its place.
        const std::string& label = impl_->taskbar_label.emplace(Application->Title());
        widget.setWindowIconText(QString::fromStdString(label));
        x11::SetIconName(window, label);
        impl_->WriteTaskbarLabel(window);
        // What a window manager saves with the session is matched to the
        // window by these when the session is restored.
        x11::SetSessionNames(window, Name(), SessionLink::ClientId());
    }
    impl_->TakeInitialPosition();
}

}  // namespace forms
