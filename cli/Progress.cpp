/*
 * Draws the download's progress on standard error from a helper thread started by the constructor.
 * That thread wakes every 200 ms on a terminal, or every 1000 ms otherwise, and redraws unless
 * paused. TrackStarted resumes drawing, TrackEnded shows the track complete, and Interrupt pauses
 * and ends the line. Finish sets m_done, wakes and joins the thread, then ends the line. Every
 * draw and flag change happens under m_mutex.
 */
#include "cli/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "cli/Interrupt.h"
#include "cli/Platform.h"
#include "tracks/TrackDownload.h"

namespace cli {

// A negative input means "not known" (PrintLocked passes -1), so it shows dashes, as NaN and
// infinity do.
std::string DurationText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) {
        return "--:--";
    }
    // The value is rounded to whole seconds, so 3725.4 gives 3725, shown as "1:02:05", and 65
    // gives "1:05".
    const long s = std::lround(seconds);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

ProgressReporter::ProgressReporter(const TrackDownload& session)
    : m_session(session),
      m_terminal(StderrIsTerminal()),
      m_start(std::chrono::steady_clock::now()) {
    // The thread starts in the body, after every member is constructed, so Run never sees an unset
    // field.
    m_thread = std::thread([this] { Run(); });
}

ProgressReporter::~ProgressReporter() {
    Finish();
}

void ProgressReporter::TrackStarted() {
    std::lock_guard lock(m_mutex);
    // m_paused starts true, so nothing is drawn before the first track. Clearing m_lastLine makes
    // the first plain line of each track print even if its text matches the last one.
    m_paused = false;
    m_lastLine.clear();
    PrintLocked(false);
}

void ProgressReporter::TrackEnded() {
    std::lock_guard lock(m_mutex);
    // After Interrupt the finished line is not drawn, so a question or message that followed stays
    // on its own line.
    if (!m_paused) {
        PrintLocked(true);
    }
}

void ProgressReporter::Interrupt() {
    std::lock_guard lock(m_mutex);
    m_paused = true;
    // A newline is written only if a line is drawn in place with no newline yet; plain-line output
    // already ends each line.
    if (m_terminal && m_drawn) {
        std::cerr << "\n" << std::flush;
        m_drawn = false;
    }
}

void ProgressReporter::Finish() {
    {
        std::lock_guard lock(m_mutex);
        // A second call returns at once, so the destructor after an explicit Finish does not join
        // the thread twice.
        if (m_done) {
            return;
        }
        m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // This runs after the join, so the thread cannot draw again after the closing newline.
    Interrupt();
}

void ProgressReporter::Run() {
    BlockSignals();  // the main thread takes them
    std::unique_lock lock(m_mutex);
    const auto period = std::chrono::milliseconds(m_terminal ? 200 : 1000);
    // The predicate makes wait_for return true only once m_done is set. A timeout returns false
    // and leads to a redraw.
    while (!m_wake.wait_for(lock, period, [this] { return m_done; })) {
        if (!m_paused) {
            PrintLocked(false);
        }
    }
}

void ProgressReporter::PrintLocked(bool trackDone) {
    const double track = trackDone ? 1.0 : m_session.CurrentTrackFraction();
    double overall = m_session.OverallFraction();
    // A non-finite fraction counts as 0, and the rest is clamped to 0–1.
    overall = std::isfinite(overall) ? std::clamp(overall, 0.0, 1.0) : 0.0;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    // The remaining time scales the elapsed time by the part left. For example, 60 s at 0.25 gives
    // 60·0.75/0.25 = 180 s, shown as "3:00". Below 0.1 % the estimate is -1, which shows as
    // dashes.
    const double remaining = overall > 0.001 ? elapsed * (1 - overall) / overall : -1;
    char text[256];
    std::snprintf(text, sizeof text, "Получение %zu трека из %zu: трек %3.0f%%, всего %3.0f%%",
                  m_session.CurrentTrack(), m_session.TrackCount(), track * 100, overall * 100);
    const std::string line = std::string(text) + ", осталось " + DurationText(remaining);
    if (m_terminal) {
        // The carriage return redraws over the same line, and the erase-to-end sequence clears
        // leftovers of a longer earlier line.
        std::cerr << "\r" << line << "\033[K" << std::flush;
        m_drawn = true;
    } else if (trackDone || line != m_lastLine) {
        std::cerr << line << "\n" << std::flush;
        m_lastLine = line;
    }
}

}  // namespace cli
