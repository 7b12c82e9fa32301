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
    QString Family;
};
using Value = std::variant<QString, int, bool, QRect, FontValue>;

struct Widget {
    QString Class;
    QString Name;
    std::map<QString, Value> Properties;
    std::vector<Widget> Children;
};

struct Layout {
    QString ClassName;  // <class>: the form class the layout belongs to
    Widget Root;
};

// Parses the .ui text. Returns nullopt with `error` set when the text is not
// a layout: bad XML, no top-level widget, or a value it cannot read.
[[nodiscard]] std::optional<Layout> Parse(const QByteArray& text, QString& error);

}  // namespace forms::layout
