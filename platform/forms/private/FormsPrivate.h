// The Qt side of TForm and TCheckBox, shared by the layer's own sources and
// never seen by the application code.
#pragma once

#include <QCheckBox>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "Forms.h"
#include "StdCtrls.h"
#include "X11.h"

namespace forms {

// The top-level widget of a form. A close request from the window system
// (close box, Alt+F4, the window menu, a taskbar, wmctrl -c) goes to
// TForm::Close; the window never closes itself.
class FormWidget final : public QWidget {
public:
    explicit FormWidget(TForm& form) : form_(form) {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TForm& form_;
};

struct TForm::Impl {
    FormWidget Widget;
    // Left/Top as last reported; frozen while the program keeps the form hidden.
    x11::Point Position;
    bool Shown = false;
    bool EverShown = false;
    bool Mapped = false;  // as the MapNotify and UnmapNotify handled so far have it
    // What a taskbar shows for the window: the application title, never the
    // caption, even when the title is empty (nothing until the window is made).
    std::optional<std::string> TaskbarLabel;
    std::vector<TCheckBox*> TabOrder;

    explicit Impl(TForm& form) : Widget(form) {}
    // Re-reads Position after `event` (an xcb_generic_event_t) while the
    // window is mapped.
    void RefreshPosition(const void* event);
    // Moves the outer frame to Position, before or after the first showing.
    void ApplyPosition();
};

// A check box whose clicks toggle between clear and ticked only: from
// grayed a click ticks it.
class CheckBoxWidget final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override;
};

struct TCheckBox::Impl {
    CheckBoxWidget Widget;
    TCheckBoxState State = TCheckBoxState::cbUnchecked;
    int TabOrder = 0;
};

}  // namespace forms
