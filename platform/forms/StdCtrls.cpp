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

void CheckBoxWidget::nextCheckState() {
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

TCheckBox::TCheckBox(TComponent* AOwner) : TComponent(AOwner), impl_(std::make_unique<Impl>()) {
    QObject::connect(&impl_->Widget, &QCheckBox::stateChanged, &impl_->Widget,
                     [this](int state) { UserToggled(FromQt(state)); });
}

TCheckBox::~TCheckBox() = default;

bool TCheckBox::Checked() const noexcept { return impl_->State == TCheckBoxState::cbChecked; }

void TCheckBox::SetChecked(bool Value) {
    SetState(Value ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
}

TCheckBoxState TCheckBox::State() const noexcept { return impl_->State; }

void TCheckBox::SetState(TCheckBoxState Value) {
    if (Value == impl_->State) return;
    impl_->State = Value;
    {
        // Our own change: the click below is run here, not by the signal.
        const QSignalBlocker quiet(&impl_->Widget);
        impl_->Widget.setCheckState(ToQt(Value));
    }
    if (OnClick) OnClick(this);
}

void TCheckBox::UserToggled(TCheckBoxState Value) noexcept {
    if (Value == impl_->State) return;
    impl_->State = Value;
    try {
        if (OnClick) OnClick(this);
    } catch (...) {
        if (Application != nullptr) Application->HandleException(this);
    }
}

void TCheckBox::SetParent(TForm& Parent) {
    impl_->Widget.setParent(&Parent.Native().Widget);
    impl_->Widget.show();  // shown with its parent
}

void TCheckBox::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    impl_->Widget.setGeometry(ALeft, ATop, AWidth, AHeight);
}

void TCheckBox::SetCaption(const std::string& Value) { impl_->Widget.setText(QString::fromStdString(Value)); }

void TCheckBox::SetTabOrder(int Value) { impl_->TabOrder = Value; }

int TCheckBox::TabOrder() const noexcept { return impl_->TabOrder; }

}  // namespace forms
