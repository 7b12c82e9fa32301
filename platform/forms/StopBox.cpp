#include "StopBox.h"

#include <QMessageBox>

#include "X11.h"

namespace forms {

void ShowStopBox(const std::string& caption, const std::string& text, QWidget* parent) noexcept {
    try {
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        // The caption exactly, also an empty one (Qt would put the program's
        // file name in its place) and beyond Latin-1 (Qt types WM_NAME by
        // the locale): the box's window is made now, and named here.
        x11::SetWindowName(static_cast<xcb_window_t>(box.winId()), caption);
        box.exec();
    } catch (...) {
    }
}

}  // namespace forms
