// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "StdCtrls.h"

#include "FormsPrivate.h"

namespace forms {
namespace {

Qt::CheckState ToQt(TCheckBoxState state) {
    switch (state) {
        case TCheckBoxState::cbChecked:
            return Qt::Checked;
        case TCheckBoxState::cbGrayed:
            return Qt::PartiallyChecked;
        case TCheckBoxState::cbUnchecked:
            break;
    }
    return Qt::Unchecked;
}

TCheckBoxState FromQt(int state) {
    switch (state) {
        case Qt::Checked:
            return TCheckBoxState::cbChecked;
        case Qt::PartiallyChecked:
            return TCheckBoxState::cbGrayed;
        default:
            return TCheckBoxState::cbUnchecked;
    }
}

}  // namespace

// Qt asks for the next state on a click. Its own cycle would include the partial state once code
// has set it; here a grayed box goes to checked, then unchecked, then checked again.
void CheckBoxWidget::nextCheckState() {
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// The widget is also the connection's context object, so the lambda holding this is disconnected
// when the widget goes.
TCheckBox::TCheckBox(TComponent* AOwner) : TComponent(AOwner), impl_(std::make_unique<Impl>()) {
    QObject::connect(&impl_->widget, &QCheckBox::stateChanged, &impl_->widget,
                     [this](int state) { UserToggled(FromQt(state)); });
}

TCheckBox::~TCheckBox() = default;

bool TCheckBox::Checked() const noexcept { return impl_->state == TCheckBoxState::cbChecked; }

void TCheckBox::SetChecked(bool Value) {
    SetState(Value ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
}

TCheckBoxState TCheckBox::State() const noexcept { return impl_->state; }

void TCheckBox::SetState(TCheckBoxState Value) {
    if (Value == impl_->state) return;
    // Stored before OnClick runs, so the handler reads the new state, and setting that same state
    // from within it returns at once.
    impl_->state = Value;
    {
        // Our own change: the click below is run here, not by the signal.
        const QSignalBlocker quiet(&impl_->widget);
        impl_->widget.setCheckState(ToQt(Value));
    }
    if (OnClick) OnClick(this);
}

// Reached from the widget's signal, with no caller of ours to catch anything, so a handler's
// exception goes to Application, or is dropped when there is none. SetState lets it through
// instead.
void TCheckBox::UserToggled(TCheckBoxState Value) noexcept {
    if (Value == impl_->state) return;
    impl_->state = Value;
    try {
        if (OnClick) OnClick(this);
    } catch (...) {
        if (Application != nullptr) Application->HandleException(this);
    }
}

void TCheckBox::SetParent(TForm& Parent) {
    impl_->widget.setParent(&Parent.Native().widget);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    impl_->widget.show();  // shown with its parent
}

void TCheckBox::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    impl_->widget.setGeometry(ALeft, ATop, AWidth, AHeight);
}

// Qt reads an ampersand as the shortcut mark: "&Save" shows Save with Alt+S, and "&&" shows one
// ampersand.
void TCheckBox::SetCaption(const std::string& Value) { impl_->widget.setText(QString::fromStdString(Value)); }

// Only records the number; the toolkit's focus order is not touched here.
void TCheckBox::SetTabOrder(int Value) { impl_->tab_order = Value; }

int TCheckBox::TabOrder() const noexcept { return impl_->tab_order; }

}  // namespace forms
