// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// A plain Qt message box with a given caption and text, built like the
// program's error reports (stop icon, one OK button, plain text) in a bare
// application. The X server cannot tell us what text a box shows, but two
// boxes that draw the same pixels in the same session show the same text:
// the tests compare the program's box with this one.
// Usage: e2e_refbox CAPTION TEXT
#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const QString caption = QString::fromLocal8Bit(argv[1]);
    const QString text = QString::fromLocal8Bit(argv[2]);
    QApplication app(argc, argv);
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return 0;
}
