// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The toolkit's floor for the start-up benchmark: a bare Qt 6 program that
// shows an 862x611 window "Form1" with one check box, and nothing else.
#include <QApplication>
#include <QCheckBox>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Form1"));
    window.resize(862, 611);
    QCheckBox box(QStringLiteral("CheckBox1"), &window);
    box.setGeometry(408, 264, 97, 17);
    window.show();
    return app.exec();
}
