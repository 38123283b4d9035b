#include "controls/CWaitBox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <thread>

#include "link/DeviceLink.h"
#include "controls/UserInterface.h"
#include "controls/WindowHold.h"

CWaitBox::CWaitBox(DeviceLink& link, const QString& text, QWidget* parent, Cancel cancel)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_link(link),
      m_text(text),
      m_label(new QLabel(text, this)),
      m_cancel(new QPushButton(QStringLiteral("&Отмена"), this)),
      m_clock(new QTimer(this)),
      m_cancellable(cancel == Cancel::Allowed) {
    setWindowTitle(kProgramName);
    m_cancel->setAutoDefault(false);
    m_cancel->setVisible(m_cancellable);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &CWaitBox::ShowTimeLeft);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_cancel);
    row->addStretch(1);
    layout->addLayout(row);
}

void CWaitBox::SetTimeLimit(int ms) {
    m_deadline = QDateTime::currentMSecsSinceEpoch() + std::max(ms, 0);
    ShowTimeLeft();
    m_clock->start();
}

QString CWaitBox::Text() const {
    return m_label->text();
}

void CWaitBox::ShowTimeLeft() {
    const qint64 left = std::max<qint64>(m_deadline - QDateTime::currentMSecsSinceEpoch(), 0);
    m_label->setText(m_text + QStringLiteral("\nОсталось около %1 с").arg((left + 999) / 1000));
}

void CWaitBox::Run(const std::function<void()>& job) {
    std::atomic<bool> done{false};
    const auto stop = [this] {
        if (!m_cancellable) {
            return;  // the device finishes this command whatever is pressed
        }
        m_link.m_cancel.store(true);
        m_cancel->setEnabled(false);
    };
    connect(m_cancel, &QPushButton::clicked, this, stop);
    // Escape cuts the read short too; the box comes back until the worker has ended.
    connect(this, &QDialog::rejected, this, [&done, stop] {
        if (!done.load()) {
            stop();
        }
    });
    m_link.m_cancel.store(false);
    std::thread worker([&] {
        job();
        done.store(true);
        QMetaObject::invokeMethod(
            this, [this] { accept(); }, Qt::QueuedConnection);
    });
    // In front of the window without blocking its close command (the window asks, then waits).
    while (!done.load()) {
        ExecHolding(*this);
    }
    worker.join();
    // What the job handed to this thread (the log lines it showed) arrives before the caller
    // goes on, also when the job ended before the box could wait for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    m_link.m_cancel.store(false);
}
