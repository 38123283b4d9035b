#pragma once
// A box that stands in front of its window without Qt's modality: the window under it takes no
// input, yet it still repaints, moves and receives the close command (which a modal box would
// swallow), so the window can answer a close while a command runs.

#include <QAction>
#include <QPointer>
#include <QWidget>
#include <vector>

class QDialog;

// While alive, the window of box's parent takes no input: its contents and its actions are
// disabled (those already disabled stay so), box itself stays enabled. On the end, all comes
// back as it was, the focus too.
class WindowHold {
public:
    explicit WindowHold(QWidget& box);
    ~WindowHold();
    WindowHold(const WindowHold&) = delete;
    WindowHold& operator=(const WindowHold&) = delete;

    // The box holding window (the last one put up), nullptr when none does.
    static QWidget* Holding(const QWidget* window);

private:
    QPointer<QWidget> m_box;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
    std::vector<QPointer<QWidget>> m_widgets;
    std::vector<QPointer<QAction>> m_actions;
};

// Shows dialog in front of its window under a WindowHold and returns its result once it has
// finished (as exec() would, without blocking the window's close command).
int ExecHolding(QDialog& dialog);
