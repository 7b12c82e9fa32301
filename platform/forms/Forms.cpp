#include "Forms.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFont>
#include <QPalette>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

#include "FormsPrivate.h"
#include "LayoutReader.h"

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
    static const bool installed = [] {
        qApp->installNativeEventFilter(&watcher);
        return true;
    }();
    (void)installed;
}

// The layout's property `name` of type T, or nullopt when it is absent.
template <class T>
std::optional<T> Property(const layout::Widget& widget, const char* name) {
    const auto found = widget.Properties.find(QString::fromLatin1(name));
    if (found == widget.Properties.end()) return std::nullopt;
    if (const T* value = std::get_if<T>(&found->second)) return *value;
    throw EReadError("Invalid property value: " + widget.Name.toStdString() + "." + name);
}

TNotifyEvent BoundHandler(const TLayoutBindings& bindings, const layout::Widget& widget, const char* event) {
    const auto method = Property<QString>(widget, event);
    if (!method) return {};
    if (auto handler = bindings.MethodAddress(method->toStdString())) return *handler;
    throw EReadError("Method " + method->toStdString() + " not found in " + bindings.ClassName);
}

// Our stand-in for a font family that Linux does not have.
QString AvailableFamily(const QString& family) {
    return family == u"MS Sans Serif" ? QStringLiteral("Sans Serif") : family;
}

// The window font: the layout's family at its character height in pixels
// (Font.Height < 0).
void ApplyFont(QWidget& widget, const layout::Widget& props) {
    QFont font = widget.font();
    if (const auto family = Property<layout::FontValue>(props, "font"); family && !family->Family.isEmpty())
        font.setFamily(AvailableFamily(family->Family));
    if (const auto height = Property<int>(props, "FontHeight"); height && *height != 0)
        font.setPixelSize(std::abs(*height));
    widget.setFont(font);
}

// clBtnFace: the palette's colour for the faces of buttons and dialogs.
void ApplyColor(QWidget& widget, const layout::Widget& props) {
    const auto color = Property<QString>(props, "Color");
    if (!color) return;
    if (*color != u"clBtnFace") throw EReadError("Invalid property value: Color " + color->toStdString());
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

}  // namespace

void FormWidget::closeEvent(QCloseEvent* event) {
    event->ignore();  // the form decides; the window never closes itself
    try {
        form_.Close();
    } catch (...) {
        if (Application != nullptr) Application->HandleException(&form_);
    }
}

void TForm::Impl::HandleEvent(const xcb_generic_event_t& event) {
    const auto window = static_cast<xcb_window_t>(Widget.internalWinId());
    if (window == XCB_WINDOW_NONE) return;
    if (const auto mapped = x11::MappingChange(event, window)) {
        Mapped = *mapped;
        // A window manager that ends before it has seen the program hide a
        // window it framed leaves the server to map it again (its save-set):
        // withdrawn again, frameless and unpainted.
        if (*mapped && !Shown) x11::Withdraw(window);
    }
    if (Shown && x11::MayMoveFrame(event, window)) RefreshPosition(event, window);
    if (TaskbarLabel) KeepTaskbarLabel(event, window);
}

void TForm::Impl::RefreshPosition(const xcb_generic_event_t& event, xcb_window_t window) {
    // A program that was busy finds a move and the minimise after it waiting
    // in its queue together. By the time it handles the move, the server has
    // the window unmapped (or half-way through the manager's minimise
    // animation), so the server's answer now is no use. The manager's own
    // report of the move carries the place as it was then; and whether the
    // window was on screen is what the events handled so far say.
    if (!Shown || !Mapped) return;
    // Asked now, read when the next event comes or Left/Top is read: by then
    // the answer has come, and nothing waits for the server.
    SettlePosition();
    PendingFrame.emplace(window, x11::ReportedClientPosition(event, window));
}

void TForm::Impl::SettlePosition() {
    if (!PendingFrame) return;
    if (const auto position = PendingFrame->Result(x11::Mapping::ViewableOnly)) Position = *position;
    PendingFrame.reset();
}

void TForm::Impl::KeepTaskbarLabel(const xcb_generic_event_t& event, xcb_window_t window) {
    switch (x11::VisibleNameChange(event, window)) {
        case x11::PropertyChange::kNone:
            return;
        case x11::PropertyChange::kNewValue:
            // Each write of ours comes back as one notification, in order.
            // One counted as ours may have been another client's write made
            // before ours reached the server: then ours came last and stands.
            if (VisibleNameEchoes > 0) {
                --VisibleNameEchoes;
                return;
            }
            break;
        case x11::PropertyChange::kDeleted:
            break;
    }
    WriteTaskbarLabel(window);
}

void TForm::Impl::WriteTaskbarLabel(xcb_window_t window) {
    x11::SetVisibleName(window, *TaskbarLabel);
    ++VisibleNameEchoes;
}

bool TForm::Impl::ApplyPosition() {
    QWindow* window = Widget.windowHandle();
    if (window == nullptr) return true;
    // Qt counts in device-independent pixels, the position is in screen
    // pixels: convert for Qt's bookkeeping, and tell the X server the exact
    // value ourselves where Qt's, converted back, differs.
    const qreal factor = window->devicePixelRatio();
    const QPoint origin = window->screen() != nullptr ? window->screen()->geometry().topLeft() : QPoint();
    const QPoint native(Position.X, Position.Y);
    const QPoint logical = origin + (QPointF(native - origin) / factor).toPoint();
    // A frame position (north-west gravity), so the window manager puts the
    // outer frame, not the client area, at the point.
    window->setFramePosition(logical);
    // Before the first showing the widget must agree, or show() would move
    // the window back to where the widget thinks it is.
    if (!EverShown) Widget.move(logical);
    const bool exact = origin + (QPointF(logical - origin) * factor).toPoint() == native;
    if (!exact) x11::MoveWindow(static_cast<xcb_window_t>(Widget.winId()), Position);
    x11::Flush();
    return exact;
}

void TForm::Impl::ShowFirstTime() {
    const auto window = static_cast<xcb_window_t>(Widget.winId());
    // The place OnCreate gave goes to the server now, in one move.
    const bool exact = !PositionGiven || ApplyPosition();
    EverShown = true;
    if (exact) {
        Widget.show();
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
    Widget.show();
    hint.Write(Position);
}

TForm::TForm(TComponent* AOwner) : TComponent(AOwner), impl_(std::make_unique<Impl>(*this)) {
    LiveForms().push_back(impl_.get());
    WatchFrames();
}

TForm::~TForm() {
    DestroyComponents();  // the controls live inside the window: free them first
    std::erase(LiveForms(), impl_.get());
}

std::int32_t TForm::Left() const noexcept {
    impl_->SettlePosition();
    return impl_->Position.X;
}

std::int32_t TForm::Top() const noexcept {
    impl_->SettlePosition();
    return impl_->Position.Y;
}

void TForm::SetLeft(std::int32_t Value) {
    impl_->SettlePosition();
    impl_->Position.X = Value;
    impl_->PlacePosition();
}

void TForm::SetTop(std::int32_t Value) {
    impl_->SettlePosition();
    impl_->Position.Y = Value;
    impl_->PlacePosition();
}

bool TForm::Visible() const noexcept { return impl_->Shown; }

void TForm::Show() {
    impl_->Shown = true;
    if (!impl_->EverShown) {
        impl_->ShowFirstTime();
        return;
    }
    impl_->Widget.show();
    x11::Flush();
}

void TForm::Hide() {
    impl_->SettlePosition();
    impl_->Shown = false;  // from here on Left and Top keep their last values
    impl_->Widget.hide();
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
}

void TForm::ReadLayoutWith(const TLayoutBindings& Bindings) {
    QFile file(QStringLiteral(":/forms/%1.ui").arg(QString::fromStdString(Bindings.ClassName)));
    if (!file.open(QIODevice::ReadOnly)) throw EResNotFound("Resource " + Bindings.ClassName + " not found");
    QString error;
    const auto layout = layout::Parse(file.readAll(), error);
    if (!layout) throw EReadError("Error reading " + Bindings.ClassName + ": " + error.toStdString());
    const layout::Widget& root = layout->Root;

    FormWidget& widget = impl_->Widget;
    SetName(root.Name.toStdString());
    if (const auto caption = Property<QString>(root, "windowTitle")) widget.setWindowTitle(*caption);
    // The designed position is never used: the window system places the new
    // window, and OnCreate moves it.
    if (const auto bounds = Property<QRect>(root, "geometry")) widget.resize(bounds->size());
    ApplyFont(widget, root);
    ApplyColor(widget, root);
    OnCreate = BoundHandler(Bindings, root, "OnCreate");
    OnDestroy = BoundHandler(Bindings, root, "OnDestroy");

    for (const layout::Widget& child : root.Children) {
        if (child.Class != u"QCheckBox")
            throw EReadError("Class " + child.Class.toStdString() + " not found");
        auto* box = new TCheckBox(this);  // owned, and so freed, by the form
        box->SetName(child.Name.toStdString());
        box->SetParent(*this);
        if (const auto bounds = Property<QRect>(child, "geometry"))
            box->SetBounds(bounds->x(), bounds->y(), bounds->width(), bounds->height());
        if (const auto text = Property<QString>(child, "text")) box->SetCaption(text->toStdString());
        if (const auto order = Property<int>(child, "TabOrder")) box->SetTabOrder(*order);
        box->OnClick = BoundHandler(Bindings, child, "OnClick");
        if (!Bindings.AssignField(box->Name(), *box))
            throw EReadError("Field " + Bindings.ClassName + "." + box->Name() + " not found");
        impl_->TabOrder.push_back(box);
    }
    ArrangeControls();
    CreateSystemWindow();
}

void TForm::ArrangeControls() {
    auto& order = impl_->TabOrder;
    std::stable_sort(order.begin(), order.end(),
                     [](const TCheckBox* a, const TCheckBox* b) { return a->TabOrder() < b->TabOrder(); });
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(&order[i - 1]->Native().Widget, &order[i]->Native().Widget);
    // The window has no focus yet: this makes the first control the one that
    // takes it when the window becomes active.
    if (!order.empty()) order.front()->Native().Widget.setFocus(Qt::OtherFocusReason);
}

void TForm::CreateSystemWindow() {
    FormWidget& widget = impl_->Widget;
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
        const std::string& label = impl_->TaskbarLabel.emplace(Application->Title());
        widget.setWindowIconText(QString::fromStdString(label));
        x11::SetIconName(window, label);
        impl_->WriteTaskbarLabel(window);
    }
    // A new window has no frame yet: its corner is the place Qt made it at.
    const qreal factor = handle->devicePixelRatio();
    const QPoint origin = handle->screen() != nullptr ? handle->screen()->geometry().topLeft() : QPoint();
    const QPoint native = origin + (QPointF(handle->geometry().topLeft() - origin) * factor).toPoint();
    impl_->Position = {native.x(), native.y()};
}

}  // namespace forms
