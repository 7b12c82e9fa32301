// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "Accessibility.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>

#include "FormsPrivate.h"

namespace forms {
namespace {

// Qt names the application after the executable's file name and makes a bare
// top-level widget a filler: the application is named with its title here,
// and a form is a window.
class AccessibleApplication final : public QAccessibleApplication {
public:
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && Application != nullptr)
            return QString::fromStdString(Application->Title());
        return QAccessibleApplication::text(t);
    }
};

QAccessibleInterface* AccessibleFor(const QString&, QObject* object) {
    if (object == qApp) return new AccessibleApplication;
    if (auto* form = dynamic_cast<FormWidget*>(object))
        return new QAccessibleWidget(form, QAccessible::Window);
    return nullptr;
}

}  // namespace

void InstallAccessibility() { QAccessible::installFactory(AccessibleFor); }

}  // namespace forms
