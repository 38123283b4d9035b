#pragma once
// Checks that a page's file work runs behind its wait box, off the interface thread.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QApplication>
#include <QPushButton>
#include <QByteArray>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include "controls/CWaitBox.h"

// Records the text of every wait box put up while it lives: made for a job, whether or not the
// job ended before the box could show.
class WaitBoxWatch : public QObject {
public:
    WaitBoxWatch() { QApplication::instance()->installEventFilter(this); }
    ~WaitBoxWatch() override { QApplication::instance()->removeEventFilter(this); }

    const QStringList& Texts() const { return m_texts; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // The box takes the program's name as its title while it is made.
        if (event->type() == QEvent::WindowTitleChange) {
            if (const auto* box = qobject_cast<CWaitBox*>(object)) {
                m_texts << box->Text();
            }
        }
        return false;
    }

private:
    QStringList m_texts;
};

// The first paint of the window and of a wait box (fonts, glyphs: slow under a sanitizer on a
// busy machine) done before a test times the window's event loop: a cost of the first show,
// not of the command.
inline void PaintFirst(QWidget& window, DeviceLink& link) {
    window.grab();
    CWaitBox box(link, QStringLiteral("Подключение к прибору…\nОсталось около 10 с"), &window);
    box.show();
    box.grab();
    QCoreApplication::processEvents();
}

// Whether a wait box showing text is up.
inline bool WaitBoxShown(const QString& text) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const auto* box = qobject_cast<CWaitBox*>(widget);
        if (box != nullptr && box->isVisible() && box->Text() == text) {
            return true;
        }
    }
    return false;
}

// A FIFO at path that the interface thread reads once the wait box showing boxText is up. A writer on a worker
// finds its reader; a writer on the interface thread waits in vain (the timer never fires)
// and gives up, so the file arrives only when the writing ran off that thread.
class FifoOnInterfaceThread : public QObject {
public:
    FifoOnInterfaceThread(const QString& path, const QString& boxText)
        : m_path(QFile::encodeName(path)), m_boxText(boxText) {
        m_made = mkfifo(m_path.constData(), 0600) == 0;
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start();
    }

    bool Made() const { return m_made; }
    // What the writer put into the FIFO.
    const QByteArray& Received() const { return m_received; }

private:
    void Poll() {
        if (!WaitBoxShown(m_boxText)) {
            return;
        }
        m_timer.stop();
        const int fd = open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // Until the writer has come and gone (or 10 s).
        QElapsedTimer clock;
        clock.start();
        bool writerSeen = false;
        while (clock.elapsed() < 10000) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 50);
            char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                m_received.append(buffer, static_cast<int>(n));
                writerSeen = true;
            } else if (n == 0 && writerSeen) {
                break;
            }
        }
        close(fd);
    }

    QByteArray m_path;
    QString m_boxText;
    bool m_made = false;
    QTimer m_timer;
    QByteArray m_received;
};

// Watches a command's wait boxes while the window's events go on: the longest gap between two
// turns of the event loop, each box's text as first seen (a file's box may come before or
// after the command's, or end before it could show), and (from a moment on) presses buttons.
class BoxWatch {
public:
    explicit BoxWatch(QWidget& window, qint64 pressAfterMs = -1) : m_window(window) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, pressAfterMs] {
            longestGapMs = std::max(longestGapMs, m_gap.isValid() ? m_gap.restart()
                                                                  : (m_gap.start(), 0));
            for (CWaitBox* box : m_window.findChildren<CWaitBox*>()) {
                if (!box->isVisible()) {
                    continue;
                }
                const QString shown = box->Text();
                const QString command = shown.section('\n', 0, 0);
                if (texts.isEmpty() || texts.back().section('\n', 0, 0) != command) {
                    texts << shown;
                }
                if (!pressed && pressAfterMs >= 0 && m_clock.elapsed() > pressAfterMs) {
                    pressed = true;
                    for (QPushButton* button : box->findChildren<QPushButton*>()) {
                        button->click();
                    }
                }
            }
        });
        m_timer.start(5);
        m_clock.start();
    }
    void Stop() { m_timer.stop(); }

    qint64 longestGapMs = 0;
    QStringList texts;
    bool pressed = false;

private:
    QWidget& m_window;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_gap;
};
