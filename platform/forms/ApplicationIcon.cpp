// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "ApplicationIcon.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace forms {

std::vector<std::string> XpmStrings(const QByteArray& text) {
    std::vector<std::string> strings;
    for (qsizetype open = text.indexOf('"'); open >= 0; open = text.indexOf('"', open)) {
        const qsizetype close = text.indexOf('"', open + 1);
        if (close < 0) break;
        strings.emplace_back(text.constData() + open + 1, static_cast<std::size_t>(close - open - 1));
        open = close + 1;
    }
    return strings;
}

// XPM because QImage reads it directly: a PNG would go through the image
// plugin loader, which costs more start-up time than all the rest of our layer.
void SetApplicationIcon() {
    QFile file(QStringLiteral(":/MAINICON.xpm"));
    if (!file.open(QIODevice::ReadOnly)) return;  // a program without an icon
    const std::vector<std::string> strings = XpmStrings(file.readAll());
    std::vector<const char*> lines;
    for (const std::string& line : strings) lines.push_back(line.c_str());
    lines.push_back(nullptr);
    const QImage image(lines.data());
    if (!image.isNull()) QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

}  // namespace forms
