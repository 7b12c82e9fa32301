// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Reading a form's layout: its properties, its controls, and the fields and
// handlers they are bound to by name.
#include <QFile>
#include <QFont>
#include <QPalette>
#include <QString>

#include <algorithm>
#include <cstdlib>

#include "Forms.h"
#include "FormsPrivate.h"
#include "LayoutReader.h"

namespace forms {
namespace {

// The layout's property `name` of type T, or nullopt when it is absent.
template <class T>
std::optional<T> Property(const layout::Widget& widget, const char* name) {
    const auto found = widget.properties.find(QString::fromLatin1(name));
    if (found == widget.properties.end()) return std::nullopt;
    if (const T* value = std::get_if<T>(&found->second)) return *value;
    throw EReadError("Invalid property value: " + widget.name.toStdString() + "." + name);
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
    if (const auto family = Property<layout::FontValue>(props, "font"); family && !family->family.isEmpty())
        font.setFamily(AvailableFamily(family->family));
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

void TForm::ReadLayoutWith(const TLayoutBindings& Bindings) {
    QFile file(QStringLiteral(":/forms/%1.ui").arg(QString::fromStdString(Bindings.ClassName)));
    if (!file.open(QIODevice::ReadOnly)) throw EResNotFound("Resource " + Bindings.ClassName + " not found");
    QString error;
    const auto layout = layout::Parse(file.readAll(), error);
    if (!layout) throw EReadError("Error reading " + Bindings.ClassName + ": " + error.toStdString());
    const layout::Widget& root = layout->root;

    FormWidget& widget = impl_->widget;
    SetName(root.name.toStdString());
    if (const auto caption = Property<QString>(root, "windowTitle")) widget.setWindowTitle(*caption);
    // The designed position is never used: the window system places the new
    // window, and OnCreate moves it.
    if (const auto bounds = Property<QRect>(root, "geometry")) widget.resize(bounds->size());
    ApplyFont(widget, root);
    ApplyColor(widget, root);
    OnCreate = BoundHandler(Bindings, root, "OnCreate");
    OnDestroy = BoundHandler(Bindings, root, "OnDestroy");

    for (const layout::Widget& child : root.children) {
        if (child.class_name != u"QCheckBox")
            throw EReadError("Class " + child.class_name.toStdString() + " not found");
        auto* box = new TCheckBox(this);  // owned, and so freed, by the form
        box->SetName(child.name.toStdString());
        box->SetParent(*this);
        if (const auto bounds = Property<QRect>(child, "geometry"))
            box->SetBounds(bounds->x(), bounds->y(), bounds->width(), bounds->height());
        if (const auto text = Property<QString>(child, "text")) box->SetCaption(text->toStdString());
        if (const auto order = Property<int>(child, "TabOrder")) box->SetTabOrder(*order);
        box->OnClick = BoundHandler(Bindings, child, "OnClick");
        if (!Bindings.AssignField(box->Name(), *box))
            throw EReadError("Field " + Bindings.ClassName + "." + box->Name() + " not found");
        impl_->tab_order.push_back(box);
    }
    ArrangeControls();
    CreateSystemWindow();
}

void TForm::ArrangeControls() {
    auto& order = impl_->tab_order;
    std::stable_sort(order.begin(), order.end(),
                     [](const TCheckBox* a, const TCheckBox* b) { return a->TabOrder() < b->TabOrder(); });
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(&order[i - 1]->Native().widget, &order[i]->Native().widget);
    // The window has no focus yet: this makes the first control the one that
    // takes it when the window becomes active.
    if (!order.empty()) order.front()->Native().widget.setFocus(Qt::OtherFocusReason);
}

}  // namespace forms
