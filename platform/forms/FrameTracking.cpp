// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Where a form's window stands: the place OnCreate gave, sent to the server
// with the first showing, and Left/Top kept in step with what the window
// system reports afterwards; and the taskbar label, kept against window
// managers that rewrite it. Nothing here waits for the server where an event
// or Qt already says, or where the answer can be read later.
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include "Forms.h"
#include "FormsPrivate.h"

namespace forms {
namespace {

std::vector<TForm::Impl*>& LiveForms() {
    static std::vector<TForm::Impl*> forms;
    return forms;
}

// Keeps each form's Left/Top in step with what the window system reports:
// moves, resizes, maps and unmaps, reparenting, and frame extents; and keeps
// the taskbar's label the application title when a window manager rewrites it.
class FrameWatcher final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto& event = *static_cast<const xcb_generic_event_t*>(message);
        for (TForm::Impl* form : LiveForms()) form->HandleEvent(event);
        return false;  // Qt handles every event as usual
    }
};

void WatchFrames() {
    static FrameWatcher watcher;
    static const bool kInstalled = [] {
        qApp->installNativeEventFilter(&watcher);
        return true;
    }();
    (void)kInstalled;
}

// Qt's device-independent point for the screen pixel `native`, and back
// (Qt's own rounding, so NativePoint gives what Qt tells the X server).
QPoint ScreenOrigin(const QWindow& window) {
    return window.screen() != nullptr ? window.screen()->geometry().topLeft() : QPoint();
}

QPoint LogicalPoint(const QWindow& window, x11::ScreenPoint native) {
    const QPoint origin = ScreenOrigin(window);
    return origin + (QPointF(QPoint(native.x, native.y) - origin) / window.devicePixelRatio()).toPoint();
}

x11::ScreenPoint NativePoint(const QWindow& window, QPoint logical) {
    const QPoint origin = ScreenOrigin(window);
    const QPoint native = origin + (QPointF(logical - origin) * window.devicePixelRatio()).toPoint();
    return {native.x(), native.y()};
}

// Qt keeps a screen's corner and divides its size by its scale.
QRect NativeGeometry(const QScreen& screen) {
    const QRect logical = screen.geometry();
    return {logical.topLeft(), (QSizeF(logical.size()) * screen.devicePixelRatio()).toSize()};
}

x11::ScreenSize NativeSize(QSize logical, double ratio) {
    const QSize native = (QSizeF(logical) * ratio).toSize();
    return {static_cast<std::uint32_t>(native.width()), static_cast<std::uint32_t>(native.height())};
}

// The screen a window of `logical` size whose corner is at `native` stands
// on, by Qt's own rule for a window the server has moved: the screen that
// holds the middle of it at that screen's scale; the window's present
// screen while that one does.
QScreen* ScreenOfPlace(const QWindow& window, x11::ScreenPoint native, QSize logical) {
    QScreen* present = window.screen();
    const auto at = [&](const QScreen& screen) {
        const x11::ScreenSize size = NativeSize(logical, screen.devicePixelRatio());
        return QRect(native.x, native.y, static_cast<int>(size.width), static_cast<int>(size.height));
    };
    if (present == nullptr || NativeGeometry(*present).contains(at(*present).center())) return present;
    QScreen* touched = present;
    for (QScreen* screen : present->virtualSiblings()) {
        if (NativeGeometry(*screen).contains(at(*screen).center())) return screen;
        if (NativeGeometry(*screen).intersects(at(*screen))) touched = screen;
    }
    return touched;
}

}  // namespace

void TrackFrames(TForm::Impl& form) {
    LiveForms().push_back(&form);
    WatchFrames();
}

void StopTrackingFrames(TForm::Impl& form) { std::erase(LiveForms(), &form); }

void TForm::Impl::HandleEvent(const xcb_generic_event_t& event) {
    const auto window = static_cast<xcb_window_t>(widget.internalWinId());
    if (window == XCB_WINDOW_NONE) return;
    if (const auto mapped = x11::MappingChange(event, window)) {
        window_mapped = *mapped;
        // A window manager that ends before it has seen the program hide a
        // window it framed leaves the server to map it again (its save-set):
        // withdrawn again, frameless and unpainted.
        if (*mapped && !shown) x11::Withdraw(window);
        // Where the manager framed it, the window may stand on a screen of
        // another scale than the one it was made for.
        if (*mapped && shown)
            QMetaObject::invokeMethod(
                &widget, [this] { FollowScale(); }, Qt::QueuedConnection);
    }
    TakeReportedSize(event, window);
    if (release_wait != nullptr && x11::WmStateChanged(event, window)) release_wait->quit();
    if (shown && x11::MayMoveFrame(event, window)) {
        RefreshPosition(event, window);
        // A window that kept its size on a screen of another scale (FollowScale)
        // takes it once a move has taken it far enough.
        if (const QWindow* handle = widget.windowHandle(); handle && handle->devicePixelRatio() != size_ratio)
            QMetaObject::invokeMethod(
                &widget, [this] { FollowScale(); }, Qt::QueuedConnection);
    }
    if (taskbar_label) KeepTaskbarLabel(event, window);
}

void TForm::Impl::RefreshPosition(const xcb_generic_event_t& event, xcb_window_t window) {
    // A program that was busy finds a move and the minimise after it waiting
    // in its queue together. By the time it handles the move, the server has
    // the window unmapped (or half-way through the manager's minimise
    // animation), so the server's answer now is no use. The manager's own
    // report of the move carries the place as it was then; and whether the
    // window was on screen is what the events handled so far say.
    if (!shown || !window_mapped) return;
    // Asked now, read when the next event comes or Left/Top is read: by then
    // the answer has come, and nothing waits for the server.
    SettlePosition();
    pending_frame.emplace(window, x11::ReportedClientPosition(event, window));
}

void TForm::Impl::SettlePosition() {
    if (!pending_frame) return;
    if (const auto position = pending_frame->Result(x11::Mapping::kViewableOnly)) place = *position;
    pending_frame.reset();
}

void TForm::Impl::AwaitRelease() noexcept {
    const auto window = static_cast<xcb_window_t>(widget.internalWinId());
    if (window == XCB_WINDOW_NONE || !ever_shown) return;
    const QDeadlineTimer deadline(kReleaseBound);
    try {
        for (;;) {
            // Nothing is dispatched between the question and the loop: a
            // change after the question comes as an event, inside the loop.
            if (x11::ManagerHasLetGo(window) || deadline.hasExpired()) return;
            QEventLoop loop;
            QTimer::singleShot(deadline.remainingTime(), &loop, &QEventLoop::quit);
            release_wait = &loop;
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            release_wait = nullptr;
        }
    } catch (...) {
        release_wait = nullptr;  // the window goes now; the manager copes or not
    }
}

void TForm::Impl::KeepTaskbarLabel(const xcb_generic_event_t& event, xcb_window_t window) {
    switch (x11::VisibleNameChange(event, window)) {
        case x11::PropertyChange::kNone:
            return;
        case x11::PropertyChange::kNewValue:
            // Each write of ours comes back as one notification, in order.
            // One counted as ours may have been another client's write made
            // before ours reached the server: then ours came last and stands.
            if (visible_name_echoes > 0) {
                --visible_name_echoes;
                return;
            }
            break;
        case x11::PropertyChange::kDeleted:
            break;
    }
    WriteTaskbarLabel(window);
}

void TForm::Impl::WriteTaskbarLabel(xcb_window_t window) {
    x11::SetVisibleName(window, *taskbar_label);
    ++visible_name_echoes;
}

bool TForm::Impl::ApplyPosition() {
    QWindow* window = widget.windowHandle();
    if (window == nullptr) return true;
    if (!ever_shown) StandOnScreenOfPlace(*window);
    // Qt counts in device-independent pixels, the position is in screen
    // pixels: convert for Qt's bookkeeping, and tell the X server the exact
    // value ourselves where Qt's, converted back, differs.
    const QPoint logical = LogicalPoint(*window, place);
    // A frame position (north-west gravity), so the window manager puts the
    // outer frame, not the client area, at the point.
    window->setFramePosition(logical);
    // Before the first showing the widget must agree, or show() would move
    // the window back to where the widget thinks it is.
    if (!ever_shown) widget.move(logical);
    const bool exact = NativePoint(*window, logical) == place;
    if (!exact) x11::MoveWindow(static_cast<xcb_window_t>(widget.winId()), place);
    x11::Flush();
    return exact;
}

void TForm::Impl::ShowFirstTime() {
    const auto window = static_cast<xcb_window_t>(widget.winId());
    // The place OnCreate gave goes to the server now, in one move.
    const bool exact = !position_given || ApplyPosition();
    ever_shown = true;
    RequestFirstState();
    if (exact) {
        widget.show();
        return;
    }
    // Qt writes its own idea of the place into the size hints as it maps the
    // window: when it scales, a logical point, rounded, times the scale. i3
    // places a new window by those hints. With the server held, the manager
    // sees the map only once the exact place has replaced Qt's. Qt's show()
    // itself waits for the server inside the hold, which every other client
    // then waits for too: only where the place cannot be said in logical
    // pixels, and with the hints read before it.
    x11::PositionHint hint(window);
    hint.Read();
    const x11::ServerGrab grab;
    widget.show();
    hint.Write(place);
}

void TForm::Impl::RequestFirstState() {
    switch (first_state) {
        case Qt::WindowMaximized:
            // The place given stays the restored one; the manager maximises
            // the window as it maps it (_NET_WM_STATE set before the map).
            widget.setWindowState(Qt::WindowMaximized);
            break;
        case Qt::WindowMinimized:
            // Mapped iconic (WM_HINTS' initial state) and with a user time
            // of 0, so that it does not take the focus from the user.
            widget.setAttribute(Qt::WA_ShowWithoutActivating);
            widget.setWindowState(Qt::WindowMinimized);
            break;
        default:
            break;
    }
}

void TForm::Impl::TakeInitialPosition() {
    QWindow* window = widget.windowHandle();
    if (window == nullptr) return;
    // A new window has no frame yet: its corner is the place Qt made it at.
    place = NativePoint(*window, window->geometry().topLeft());
    size_ratio = window->devicePixelRatio();
    native_size = NativeSize(widget.size(), size_ratio);
    // Qt keeps a window's size in screen pixels when the server moves it to
    // a screen of another scale, and then draws it at the new scale: too
    // small for what it holds, or too big. Handled once Qt is done with the
    // change.
    QObject::connect(
        window, &QWindow::screenChanged, &widget, [this] { FollowScale(); }, Qt::QueuedConnection);
}

void TForm::Impl::StandOnScreenOfPlace(QWindow& window) {
    // The window was made where Qt made it, before OnCreate gave its place.
    QScreen* screen = ScreenOfPlace(window, place, widget.size());
    if (screen == nullptr || screen == window.screen()) return;
    // The same screen for Qt's coordinates: no new window on X11. Qt then
    // gives the server the size at that screen's scale.
    window.setScreen(screen);
    window.setGeometry(QRect(LogicalPoint(window, place), widget.size()));
    size_ratio = window.devicePixelRatio();
    native_size = NativeSize(widget.size(), size_ratio);
}

void TForm::Impl::TakeReportedSize(const xcb_generic_event_t& event, xcb_window_t window) {
    const auto reported = x11::ConfiguredSize(event, window);
    if (!reported) return;
    if (scale_resize) {
        if (x11::MadeBefore(reported->sequence, *scale_resize)) return;
        scale_resize.reset();
    }
    native_size = reported->size;
}

void TForm::Impl::FollowScale() {
    QWindow* window = widget.windowHandle();
    const auto id = static_cast<xcb_window_t>(widget.internalWinId());
    // While a manager frames a window, Qt may see it for a moment where the
    // frame stood before the manager placed it: mapped, it stands still.
    if (window == nullptr || id == XCB_WINDOW_NONE || !window_mapped ||
        window->devicePixelRatio() == size_ratio)
        return;
    // A maximised or full-screen window is the manager's to size.
    if ((widget.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0) return;
    const double ratio = window->devicePixelRatio();
    const QSize logical =
        (QSizeF(static_cast<double>(native_size.width), static_cast<double>(native_size.height)) / size_ratio)
            .toSize();
    // Where the larger scale stands on the left, the resized window's middle
    // may fall back on the screen it came from, which would resize it back,
    // and so on: such a window keeps its size, as Qt leaves it, until a move
    // takes it far enough.
    const x11::ScreenSize resized = NativeSize(logical, ratio);
    const x11::ScreenPoint corner = NativePoint(*window, window->geometry().topLeft());
    const QRect after(corner.x, corner.y, static_cast<int>(resized.width), static_cast<int>(resized.height));
    if (window->screen() == nullptr || !NativeGeometry(*window->screen()).contains(after.center())) return;
    size_ratio = ratio;
    native_size = resized;
    scale_resize = x11::ResizeWindow(id, native_size);
    x11::Flush();
}

}  // namespace forms
