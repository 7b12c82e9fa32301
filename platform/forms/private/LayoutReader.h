// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Reads a form's layout, kept as data in the Qt Designer .ui format, into a
// plain tree: widgets with their class, name, properties and children. What
// the properties mean is for the form to decide, not the reader.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace forms::layout {

// A property value as the file writes it: <string>, <number>, <bool>,
// <rect>, or <font> (only its family is kept).
struct FontValue {
    QString family;
};
using Value = std::variant<QString, int, bool, QRect, FontValue>;

struct Widget {
    QString class_name;
    QString name;
    std::map<QString, Value> properties;
    std::vector<Widget> children;
};

struct Layout {
    QString form_class;  // <class>: the form class the layout belongs to
    Widget root;
};

// Parses the .ui text. Returns nullopt with `error` set when the text is not
// a layout: bad XML, no top-level widget, or a value it cannot read.
[[nodiscard]] std::optional<Layout> Parse(const QByteArray& text, QString& error);

}  // namespace forms::layout
