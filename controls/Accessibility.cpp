/*
 * Gives Qt's accessibility layer its own interface for every QComboBox, through a factory that
 * InstallAccessibility registers once. A screen reader hears the box named by its accessible name,
 * or by its current text when that is empty. Its value is the current text, and its children are
 * the popup list and, when editable, the line edit. Its state reports expandable, expanded while
 * the popup is visible, and editable. Both of its actions toggle the popup. The factory returns
 * nullptr for any other class, so Qt's usual interfaces apply there.
 */
#include "controls/Accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace {

// A combo box as a screen reader sees it: named by its label, valued by its text; its list
// (and its line edit when editable) as children.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    // Index 0 is the popup's view. Index 1, the line edit, exists only while the box is editable.
    int childCount() const override { return Box()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) {
            return QAccessible::queryAccessibleInterface(Box()->view());
        }
        // Any other index, or a box set editable but lacking a line edit, gives nullptr.
        if (index == 1 && Box()->isEditable() && Box()->lineEdit() != nullptr) {
            return QAccessible::queryAccessibleInterface(Box()->lineEdit());
        }
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) {
            return -1;
        }
        // This is the reverse of child, with -1 for null or unrelated interfaces.
        if (child->object() == Box()->view()) {
            return 0;
        }
        if (Box()->isEditable() && child->object() == Box()->lineEdit()) {
            return 1;
        }
        return -1;
    }
    // Position lookups never return a child.
    QAccessibleInterface* childAt(int /*x*/, int /*y*/) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return Box()->currentText();
        }
        if (kind == QAccessible::Name) {
            // The accessible name, else the label whose buddy it is; the text only without both.
            const QString name = QAccessibleWidget::text(kind);
            return name.isEmpty() ? Box()->currentText() : name;
        }
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        // expanded follows the popup view's visibility, so it changes as the list opens and
        // closes.
        state.expanded = Box()->view()->isVisible();
        state.editable = Box()->isEditable();
        return state;
    }

    QStringList actionNames() const override {
        return {QAccessibleActionInterface::showMenuAction(),
                QAccessibleActionInterface::pressAction()};
    }
    // Both actions toggle the popup: they hide it if visible and show it otherwise. Unknown
    // actions do nothing.
    void doAction(const QString& action) override {
        if (action == QAccessibleActionInterface::showMenuAction() ||
            action == QAccessibleActionInterface::pressAction()) {
            if (Box()->view()->isVisible()) {
                Box()->hidePopup();
            } else {
                Box()->showPopup();
            }
        }
    }
    QStringList keyBindingsForAction(const QString& /*action*/) const override { return {}; }

private:
    // The cast holds because the constructor passes a QComboBox as the widget.
    QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
    // Qt passes the class name; qobject_cast still confirms the object before wrapping it.
    if (className == QLatin1String("QComboBox")) {
        if (auto* box = qobject_cast<QComboBox*>(object)) {
            return new ComboAccessible(box);
        }
    }
    return nullptr;
}

}  // namespace

void InstallAccessibility() {
    // The local static is initialised once, so later calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}
