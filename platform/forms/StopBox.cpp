#include "StopBox.h"

#include <QMessageBox>

namespace forms {

void ShowStopBox(const std::string& caption, const std::string& text, QWidget* parent) noexcept {
    try {
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    } catch (...) {
    }
}

}  // namespace forms
