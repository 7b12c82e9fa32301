// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "LayoutReader.h"

#include <QXmlStreamReader>

namespace forms::layout {
namespace {

// Reads the text of the current element as an integer.
bool ReadInt(QXmlStreamReader& xml, int& out) {
    bool ok = false;
    out = xml.readElementText().trimmed().toInt(&ok);
    return ok;
}

// Elements may come in any order, and a missing one stays 0: width 80 and height 25 alone give (0,
// 0, 80, 25). ReadInt stands before "&& ok" so that each element is consumed even after a bad
// number; skipped by the short circuit, it would end the loop early.
std::optional<QRect> ReadRect(QXmlStreamReader& xml) {
    int x = 0, y = 0, w = 0, h = 0;
    bool ok = true;
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == u"x")
            ok = ReadInt(xml, x) && ok;
        else if (name == u"y")
            ok = ReadInt(xml, y) && ok;
        else if (name == u"width")
            ok = ReadInt(xml, w) && ok;
        else if (name == u"height")
            ok = ReadInt(xml, h) && ok;
        else
            xml.skipCurrentElement();
    }
    if (!ok) return std::nullopt;
    return QRect(x, y, w, h);
}

// Only the family is kept; other font elements are skipped.
FontValue ReadFont(QXmlStreamReader& xml) {
    FontValue font;
    while (xml.readNextStartElement()) {
        if (xml.name() == u"family")
            font.family = xml.readElementText();
        else
            xml.skipCurrentElement();
    }
    return font;
}

// Reads <property>'s one value element; nullopt for a kind we do not use,
// which is skipped so that a layout saved by Designer still loads.
std::optional<Value> ReadValue(QXmlStreamReader& xml, QString& error) {
    std::optional<Value> value;
    // Reading on to the property's end tag leaves the reader where ReadWidget's loop expects it.
    // Should several values appear, the last one read wins.
    while (xml.readNextStartElement()) {
        const auto kind = xml.name();
        if (kind == u"string" || kind == u"cstring") {
            value = xml.readElementText();
        } else if (kind == u"number") {
            int n = 0;
            // A bad number still yields a value, 0, but the error set here makes Parse reject the
            // whole layout.
            if (!ReadInt(xml, n)) error = QStringLiteral("Invalid number");
            value = n;
        } else if (kind == u"bool") {
            // Only lower-case "true" counts; "True" and "1" both read as false.
            value = xml.readElementText().trimmed() == u"true";
        } else if (kind == u"rect") {
            if (auto rect = ReadRect(xml))
                value = *rect;
            else
                error = QStringLiteral("Invalid rectangle");
        } else if (kind == u"font") {
            value = ReadFont(xml);
        } else {
            xml.skipCurrentElement();
        }
    }
    return value;
}

// Calls itself for nested widgets, so children keep document order. A widget inside any other
// element, such as a <layout>, is skipped along with it.
Widget ReadWidget(QXmlStreamReader& xml, QString& error) {
    Widget widget;
    widget.class_name = xml.attributes().value(QLatin1StringView("class")).toString();
    widget.name = xml.attributes().value(QLatin1StringView("name")).toString();
    while (xml.readNextStartElement()) {
        if (xml.name() == u"property") {
            const QString name = xml.attributes().value(QLatin1StringView("name")).toString();
            if (auto value = ReadValue(xml, error)) widget.properties[name] = *value;
        } else if (xml.name() == u"widget") {
            widget.children.push_back(ReadWidget(xml, error));
        } else {
            xml.skipCurrentElement();
        }
    }
    return widget;
}

}  // namespace

// The error text decides the result, so it must be empty on entry: leftover text would reject a
// good layout.
std::optional<Layout> Parse(const QByteArray& text, QString& error) {
    QXmlStreamReader xml(text);
    Layout layout;
    bool have_root = false;
    if (xml.readNextStartElement() && xml.name() == u"ui") {
        while (xml.readNextStartElement()) {
            if (xml.name() == u"class") {
                layout.form_class = xml.readElementText().trimmed();
            } else if (xml.name() == u"widget" && !have_root) {
                layout.root = ReadWidget(xml, error);
                have_root = true;
            } else {
                xml.skipCurrentElement();
            }
        }
    }
    // Malformed XML merely ends the reading loops early, so a partial tree can arrive here. The
    // reader's own error comes first and replaces any value error noted on the way.
    if (xml.hasError())
        error = xml.errorString();
    else if (!have_root && error.isEmpty())
        error = QStringLiteral("No top-level widget");
    if (!error.isEmpty()) return std::nullopt;
    return layout;
}

}  // namespace forms::layout
