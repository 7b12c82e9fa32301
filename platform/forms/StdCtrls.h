// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// TCheckBox: a two-state box for the user, three states for code, with an
// OnClick that runs on every change of state and on nothing else.
#pragma once

#include <memory>
#include <string>

#include "Classes.h"

namespace forms {

class TForm;

// cbGrayed is reachable from code only; clicks never produce it.
enum class TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TComponent {
public:
    // A clear box without a parent window; the layout gives it one.
    explicit TCheckBox(TComponent* AOwner);
    ~TCheckBox() override;

    // True exactly when State is cbChecked.
    [[nodiscard]] bool Checked() const noexcept;
    // true -> cbChecked, false -> cbUnchecked (see SetState).
    void SetChecked(bool Value);

    // The box's state.
    [[nodiscard]] TCheckBoxState State() const noexcept;
    // Stores a different state, redraws, then runs OnClick (whose exceptions
    // reach the caller); the current state again does nothing at all.
    void SetState(TCheckBoxState Value);

    // Runs on every change of state, by the user or by code.
    TNotifyEvent OnClick;

    // Puts the box into the client area of Parent (which must outlive it).
    void SetParent(TForm& Parent);
    // Position and size in the parent's client area, in layout pixels.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    // The text beside the box, to its right.
    void SetCaption(const std::string& Value);
    // Place in the parent's tab order; 0 is the first control to take focus.
    void SetTabOrder(int Value);
    [[nodiscard]] int TabOrder() const noexcept;

    // The toolkit side (private/FormsPrivate.h), opaque to application code.
    struct Impl;

private:
    // The form puts the box into its window and tab order.
    friend class TForm;
    [[nodiscard]] Impl& Native() noexcept { return *impl_; }

    void UserToggled(TCheckBoxState Value) noexcept;
    std::unique_ptr<Impl> impl_;
};

}  // namespace forms
