/*
 * Keeps a box in front of its window by disabling the window's direct child widgets and its
 * actions instead of using Qt modality, and enables them again when the hold ends. Each live
 * WindowHold sits in a shared list in the order it was made, so Holding can return the latest box
 * over a given window. ExecHolding pairs a hold with a local event loop to give results the way
 * exec() does.
 */
#include "controls/WindowHold.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <algorithm>

namespace {

std::vector<WindowHold*>& Holds() {
    static std::vector<WindowHold*> holds;  // interface thread only
    return holds;
}

}  // namespace

// The focus is taken before anything is disabled, because disabling moves it away.
WindowHold::WindowHold(QWidget& box) : m_box(&box), m_focus(QApplication::focusWidget()) {
    Holds().push_back(this);
    QWidget* parent = box.parentWidget();
    if (parent == nullptr) {
        return;
    }
    m_window = parent->window();
    // Only direct children are touched, and child windows are skipped. Only those still enabled
    // are recorded, so the destructor enables exactly these again.
    for (QWidget* child : m_window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && child->isEnabled()) {
            child->setEnabled(false);
            m_widgets.emplace_back(child);
        }
    }
    for (QAction* action : m_window->actions()) {
        if (action->isEnabled()) {
            action->setEnabled(false);
            m_actions.emplace_back(action);
        }
    }
    box.setEnabled(true);  // a window of its own, enabled under a disabled parent
}

WindowHold::~WindowHold() {
    auto& holds = Holds();
    holds.erase(std::remove(holds.begin(), holds.end(), this), holds.end());
    for (const QPointer<QWidget>& widget : m_widgets) {
        if (!widget.isNull()) {
            widget->setEnabled(true);
        }
    }
    for (const QPointer<QAction>& action : m_actions) {
        if (!action.isNull()) {
            action->setEnabled(true);
        }
    }
    if (!m_focus.isNull() && m_focus->isEnabled() && m_focus->isVisible()) {
        m_focus->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* WindowHold::Holding(const QWidget* window) {
    const auto& holds = Holds();
    for (auto it = holds.rbegin(); it != holds.rend(); ++it) {
        // Searching from the back finds the latest hold; a hold whose box was deleted is passed
        // over.
        if ((*it)->m_window == window && !(*it)->m_box.isNull()) {
            return (*it)->m_box;
        }
    }
    return nullptr;
}

int ExecHolding(QDialog& dialog) {
    const WindowHold hold(dialog);
    QEventLoop loop;
    int result = QDialog::Rejected;
    const QMetaObject::Connection ended =
        QObject::connect(&dialog, &QDialog::finished, &loop, [&loop, &result](int code) {
            result = code;
            loop.quit();
        });
    // Not modal, because the hold does the blocking. The local loop returns once finished has set
    // result. The connection is dropped afterwards so that a later finish cannot reach the loop or
    // result once they are gone.
    dialog.setModal(false);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    loop.exec(QEventLoop::DialogExec);
    QObject::disconnect(ended);
    return result;
}
