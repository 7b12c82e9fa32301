// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The Qt side of TForm and TCheckBox, shared by the layer's own sources and
// never seen by the application code.
#pragma once

#include <QCheckBox>
#include <QEventLoop>
#include <QWidget>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Forms.h"
#include "StdCtrls.h"
#include "WindowSystem.h"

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
    FormWidget widget;
    // Left/Top as last reported; frozen while the program keeps the form hidden.
    x11::ScreenPoint place;
    // Where the window stands, asked of the server and not read yet.
    std::optional<x11::FrameQuery> pending_frame;
    bool shown = false;
    bool ever_shown = false;
    bool position_given = false;  // Left or Top set before the first showing
    bool window_mapped = false;   // as the MapNotify and UnmapNotify handled so far have it
    // Set for the end of a log-out: the window goes only once the window
    // manager has let go of it (AwaitRelease).
    bool release_before_destruction = false;
    // While AwaitRelease waits: the loop that a change of WM_STATE ends.
    QEventLoop* release_wait = nullptr;
    // The state the first showing asks for: maximised or minimised when a
    // restored session says so, else none.
    Qt::WindowState first_state = Qt::WindowNoState;
    // What a taskbar shows for the window: the application title, never the
    // caption, even when the title is empty (nothing until the window is made).
    std::optional<std::string> taskbar_label;
    // Writes of taskbar_label whose notification has not come back yet.
    int visible_name_echoes = 0;
    std::vector<TCheckBox*> tab_order;
    // The scale the window's size was made for (its screen's device pixel
    // ratio then), and that size in screen pixels as last reported or asked
    // for: together the size in Qt's points, which stays the same when the
    // window goes to a screen of another scale.
    double size_ratio = 1.0;
    x11::ScreenSize native_size;
    // The sequence number of a resize for a new scale whose outcome has not
    // been reported yet: sizes reported before it are out of date.
    std::optional<unsigned int> scale_resize;

    explicit Impl(TForm& form) : widget(form) {}
    // Follows one event of the window system: mapping, the frame's place,
    // the taskbar label.
    void HandleEvent(const xcb_generic_event_t& event);
    // Asks where the frame stands after `event`, while the window is mapped.
    void RefreshPosition(const xcb_generic_event_t& event, xcb_window_t window);
    // Reads the answer to the last question about the frame's place, if any.
    void SettlePosition();
    // Sets _NET_WM_VISIBLE_NAME again when someone else wrote it.
    void KeepTaskbarLabel(const xcb_generic_event_t& event, xcb_window_t window);
    void WriteTaskbarLabel(xcb_window_t window);
    // Moves the outer frame to `place`: at once once shown, else with the
    // first showing.
    void PlacePosition() {
        if (ever_shown)
            ApplyPosition();
        else
            position_given = true;
    }
    // Moves the outer frame to `place`; false when Qt's own idea of the
    // place differs from it (it scales, and rounds).
    bool ApplyPosition();
    // Waits, running the loop, until the window manager has let go of the
    // hidden window, for kReleaseBound at most. A manager that saves the
    // session reads what it has of the windows it still manages, some
    // (xfwm4) without guarding against one that is gone: it dies then, and
    // the session loses its windows' places.
    void AwaitRelease() noexcept;
    static constexpr std::chrono::milliseconds kReleaseBound{2000};
    // Moves the window where OnCreate put it and maps it there, in first_state.
    void ShowFirstTime();
    // Asks the window manager for first_state with the coming map: once, and
    // never again, so that what the manager or the user then does stands.
    void RequestFirstState();
    // The place of a window just made: where Qt made it; and the scale its
    // size is made for.
    void TakeInitialPosition();
    // Before the first showing: puts the window on the screen it will stand
    // on at `place`, at that screen's scale, as Qt does for a window made there.
    void StandOnScreenOfPlace(QWindow& window);
    // Follows one report of the window's size in screen pixels.
    void TakeReportedSize(const xcb_generic_event_t& event, xcb_window_t window);
    // Once the window has gone to a screen of another scale: resizes it so
    // that its size in Qt's points stays, its corner where it is.
    void FollowScale();
};

// Has the form follow the window system's events from now on (FrameTracking.cpp).
void TrackFrames(TForm::Impl& form);
void StopTrackingFrames(TForm::Impl& form);

// A check box whose clicks toggle between clear and ticked only: from
// grayed a click ticks it.
class CheckBoxWidget final : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override;
};

struct TCheckBox::Impl {
    CheckBoxWidget widget;
    TCheckBoxState state = TCheckBoxState::cbUnchecked;
    int tab_order = 0;
};

}  // namespace forms
