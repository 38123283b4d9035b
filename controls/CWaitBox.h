#pragma once
// The wait box of a device command that runs on a worker.

#include <QDialog>
#include <QString>
#include <functional>

class DeviceLink;
class QPushButton;

// A small modal box with a cancel button that keeps the window live while a job runs on a
// worker; cancel (or Escape) cuts the link's transfer short, and the box stays until the job
// has ended.
class CWaitBox : public QDialog {
    Q_OBJECT
public:
    CWaitBox(DeviceLink& link, const QString& text, QWidget* parent);

    // Runs job on a worker and returns when it has ended.
    void Run(const std::function<void()>& job);

private:
    DeviceLink& m_link;
    QPushButton* m_cancel;
};
