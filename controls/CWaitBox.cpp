#include "controls/CWaitBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <atomic>
#include <thread>

#include "link/DeviceLink.h"
#include "controls/UserInterface.h"

CWaitBox::CWaitBox(DeviceLink& link, const QString& text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_link(link),
      m_cancel(new QPushButton(QStringLiteral("&Отмена"), this)) {
    setWindowTitle(kProgramName);
    setModal(true);
    auto* label = new QLabel(text, this);
    m_cancel->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_cancel);
    row->addStretch(1);
    layout->addLayout(row);
}

void CWaitBox::Run(const std::function<void()>& job) {
    std::atomic<bool> done{false};
    const auto stop = [this] {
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
    while (!done.load()) {
        exec();
    }
    worker.join();
    m_link.m_cancel.store(false);
}
