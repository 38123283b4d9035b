/*
 * Runs one TrackDownload session on a worker thread behind a modal dialog with no close box. A bar
 * shows the current track's progress, and a line of text shows the whole download's share and the
 * time left. The worker starts when the dialog is first shown, and the session calls the observer
 * methods on that worker. Each of those methods posts its interface work to the dialog's thread
 * with queued invocations. A one-second timer refreshes the figures and, once the session has
 * finished, ends the dialog through done, which joins the worker. While the session runs, Escape,
 * the close command and done become stop requests, and Enter is ignored.
 */
#include "tracks/CTrackProgressDlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <string>

#include "controls/UserInterface.h"
#include "link/DeviceException.h"
#include "link/DeviceLink.h"
#include "link/UserTexts.h"

namespace {

// The damaged-track question joins the checksum mismatch text with a line asking whether to keep
// the track.
const std::string kChecksumQuestion =
    std::string(UserText::kChecksumMismatch) + "\nСохранить трек?";

// Minutes, then seconds padded to two digits; for example, 125 gives "2:05".
QString DurationText(qint64 seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

CTrackProgressDlg::CTrackProgressDlg(DeviceLink& link, std::vector<uint32_t> indices,
                                     UserInterface& ui, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),  // no close box
      m_session(link, std::move(indices)),
      m_bar(new QProgressBar(this)),
      m_summary(new QLabel(this)),
      m_stopButton(new QPushButton(QStringLiteral("&Остановить"), this)),
      m_link(&link),
      m_ui(ui) {
    setWindowTitle(QStringLiteral("Dialog"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setMinimumSize(453, 22);
    m_stopButton->setAutoDefault(false);  // Enter must not press it
    m_stopButton->setDefault(false);
    m_summary->setMinimumWidth(300);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(11, 11, 11, 11);
    // The bar is the track under way; the line below it, the whole download.
    auto* barCaption = new QLabel(QStringLiteral("Текущий трек:"), this);
    m_bar->setAccessibleName(QStringLiteral("Текущий трек"));
    layout->addWidget(barCaption);
    layout->addWidget(m_bar);
    auto* row = new QHBoxLayout;
    row->addWidget(m_summary, 1);
    row->addWidget(m_stopButton);
    layout->addLayout(row);
    connect(m_stopButton, &QPushButton::clicked, this, &CTrackProgressDlg::RequestStop);
    m_summary->setText(SummaryText());
}

// Setting m_abandoned makes a pending KeepDamagedTrack wait return false, and the full stop cuts
// the transfer. The join then keeps the worker from outliving the members it uses.
CTrackProgressDlg::~CTrackProgressDlg() {
    m_abandoned = true;
    m_session.RequestStop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CTrackProgressDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A joinable thread or a finished session means the worker has already been started, so
    // showing the dialog again never starts a second one.
    if (!m_thread.joinable() && !m_session.Finished()) {
        StartWorker();
    }
}

// The clock starts with the worker, so the time-left estimate measures only this session. The
// worker writes m_result, which done reads only after joining the thread.
void CTrackProgressDlg::StartWorker() {
    m_clock.start();
    m_thread = std::thread([this] {
        m_result = m_session.Run(*this);
        // The session publishes Finished() after its result; the text follows at once.
        QMetaObject::invokeMethod(
            this, [this] { Refresh(); }, Qt::QueuedConnection);
    });
    m_timerId = startTimer(kTickMs);
}

// Called on the worker. The caption is built there, while the title and figures are set on the
// dialog's thread.
void CTrackProgressDlg::OnTrackStarted(std::size_t k, std::size_t n) {
    const QString caption = QStringLiteral("Получение %1 трека из %2").arg(k).arg(n);
    QMetaObject::invokeMethod(
        this,
        [this, caption] {
            setWindowTitle(caption);
            Refresh();
        },
        Qt::QueuedConnection);
}

void CTrackProgressDlg::OnTrackEnded(std::size_t, std::size_t) {
    QMetaObject::invokeMethod(
        this, [this] { Refresh(); }, Qt::QueuedConnection);
}

// Called on the worker. It posts the question to the interface thread and polls the future every
// 50 ms, so the destructor can end the wait with false instead of blocking. The shared promise
// stays alive for the queued call even after an early return.
bool CTrackProgressDlg::KeepDamagedTrack(uint32_t) {
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> future = answer->get_future();
    QMetaObject::invokeMethod(
        this,
        [this, answer] {
            answer->set_value(m_ui.AskYesNo(QString::fromStdString(kChecksumQuestion),
                                            UserInterface::Icon::Question));
        },
        Qt::QueuedConnection);
    while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (m_abandoned.load()) {
            return false;
        }
    }
    return future.get();
}

// An empty error text means the session ended without a link failure.
std::optional<LinkFailure> CTrackProgressDlg::LinkError() const {
    if (m_result.error.empty()) {
        return std::nullopt;
    }
    return LinkFailure{m_result.error, m_result.lineLost};
}

// Time left is elapsed time scaled by the share still to do. For example, fraction 0.25 after
// 60000 ms gives 60000 × 0.75 / 0.25 / 1000 = 180 seconds, shown as "3:00". A finished or full
// download shows the percentage alone.
QString CTrackProgressDlg::SummaryText() const {
    const double fraction = OverallFraction();
    QString text = QStringLiteral("Всего: %1 %").arg(static_cast<int>(fraction * 100.0));
    if (m_session.Finished() || fraction >= 1.0) {
        return text;
    }
    if (m_session.CutRequested()) {
        return text + QStringLiteral(", остановка…");
    }
    // Stopping after the last track ends nothing early: that track comes whole, and the time
    // left stays in view.
    const bool lastTrack = m_session.CurrentTrack() >= m_session.TrackCount();
    if (m_session.StopRequested()) {
        if (!lastTrack) {
            return text + QStringLiteral(", остановка после текущего трека…");
        }
        text += QStringLiteral(", последний трек будет получен до конца");
    }
    const qint64 elapsed = m_clock.isValid() ? m_clock.elapsed() : 0;
    // Nothing measured yet to estimate from.
    if (fraction < 0.005 || elapsed <= 0) {
        return text + QStringLiteral(", оставшееся время оценивается…");
    }
    const auto left =
        static_cast<qint64>(std::ceil(elapsed * (1.0 - fraction) / fraction / 1000.0));
    return text + QStringLiteral(", осталось около ") + DurationText(left);
}

// The first press asks for a stop after the current track and relabels the button. The second
// press cuts the track short and disables the button. After the session has finished, a press does
// nothing.
void CTrackProgressDlg::RequestStop() {
    if (m_session.Finished()) {
        return;
    }
    if (m_session.StopRequested()) {
        m_session.RequestStop();
        m_stopButton->setEnabled(false);
    } else {
        m_session.RequestStopAfterTrack();
        m_stopButton->setText(QStringLiteral("&Прервать"));
    }
    m_summary->setText(SummaryText());
}

void CTrackProgressDlg::reject() {
    if (!m_session.Finished()) {
        RequestStop();
        return;
    }
    QDialog::reject();
}

void CTrackProgressDlg::accept() {
    if (!m_session.Finished()) {
        return;
    }
    QDialog::accept();
}

// Once the session has finished, joining here means m_result has been written by the time the
// dialog returns from its exec.
void CTrackProgressDlg::done(int result) {
    if (!m_session.Finished()) {
        RequestStop();
        return;
    }
    if (m_thread.joinable()) {
        m_thread.join();  // the worker ends right after the session, its result in place
    }
    QDialog::done(result);
}

void CTrackProgressDlg::closeEvent(QCloseEvent* event) {
    if (!m_session.Finished()) {
        RequestStop();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Only the dialog's own timer reaches OnTick; other timers go to the base class.
void CTrackProgressDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timerId) {
        OnTick();
    } else {
        QDialog::timerEvent(event);
    }
}

// The link's fraction is scaled to percent, truncated and clamped, and a non-finite value reads as
// 0; for example, 0.456 puts the bar at 45.
void CTrackProgressDlg::Refresh() {
    const double progress = m_link->m_progress.load();
    const double position = std::isfinite(progress) ? std::trunc(progress * 100.0) : 0.0;
    m_bar->setValue(static_cast<int>(std::clamp(position, 0.0, 100.0)));
    m_summary->setText(SummaryText());
}

// m_ending and the killed timer make sure done is called only once after the session finishes.
void CTrackProgressDlg::OnTick() {
    Refresh();
    if (m_session.Finished() && !m_ending) {
        m_ending = true;
        killTimer(m_timerId);
        m_timerId = 0;
        done(QDialog::Accepted);
    }
}
