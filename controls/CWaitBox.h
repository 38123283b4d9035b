#pragma once
// The wait box of a device command that runs on a worker.

#include <QDialog>
#include <QString>
#include <functional>

class DeviceLink;
class QLabel;
class QPushButton;
class QTimer;

// A small box with a cancel button in front of the window (held, see WindowHold) that keeps
// the window live while a job runs on a worker; cancel (or Escape) cuts the link's transfer
// short, and the box stays until the job has ended.
class CWaitBox : public QDialog {
    Q_OBJECT
public:
    // How a command may be cut short: between records by the cancel button, or not at all
    // (a command the device carries out whole once it has begun: no cancel button).
    enum class Cancel { Allowed, None };

    CWaitBox(DeviceLink& link, const QString& text, QWidget* parent,
             Cancel cancel = Cancel::Allowed);

    // Shows "Осталось около N с" counting down from ms (the command's longest time on the line).
    void SetTimeLimit(int ms);
    // The text shown, the time left included.
    QString Text() const;

    // Runs job on a worker and returns when it has ended.
    void Run(const std::function<void()>& job);

private:
    void ShowTimeLeft();

    DeviceLink& m_link;
    QString m_text;
    QLabel* m_label;
    QPushButton* m_cancel;
    QTimer* m_clock;
    bool m_cancellable;
    qint64 m_deadline = 0;  // ms since the epoch, 0 for none
};
