/*
 * Reads the script once at construction, keeping trimmed lines that are neither blank nor starting
 * with #. Attach watches the window's events. The first paint logs the time and queues Run, which
 * feeds each line to RunCommand; the commands drive the window's own handlers. As the
 * UserInterface, the object answers file dialogs from the queued file answers and questions from
 * m_answer, and logs messages. Log writes to the named log file; before a log command it holds the
 * lines in m_early, which that command replays.
 */
#include "app/ScriptedRun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QEventLoop>
#include <QFont>
#include <QFontInfo>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <utility>

#include "app/CPelnoraDlg.h"
#include "app/CPortComboBox.h"
#include "controls/CMyListCtrl.h"
#include "controls/CMyTabCtrl.h"
#include "marks_route/CRouteDlg.h"
#include "tracks/CTrackDlg.h"

namespace {

const char* IconName(UserInterface::Icon icon) {
    switch (icon) {
        case UserInterface::Icon::Information:
            return "information";
        case UserInterface::Icon::Error:
            return "error";
        case UserInterface::Icon::Question:
            return "question";
        case UserInterface::Icon::Warning:
            return "warning";
        case UserInterface::Icon::None:
            break;
    }
    return "none";
}

}  // namespace

QString ScriptedRun::ScriptFromEnvironment() {
    return qEnvironmentVariable("PELNORA_SCRIPT");
}

// An unreadable script leaves m_lines empty, so Run only logs "end".
ScriptedRun::ScriptedRun(const QString& scriptPath) {
    QFile file(scriptPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "pelnora: cannot read the script %s\n", qPrintable(scriptPath));
        return;
    }
    // trimmed also strips any carriage return left at a line's end.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString command = line.trimmed();
        if (!command.isEmpty() && !command.startsWith(QLatin1Char('#'))) {
            m_lines << command;
        }
    }
}

void ScriptedRun::Attach(CPelnoraDlg& window) {
    m_window = &window;
    window.installEventFilter(this);
}

bool ScriptedRun::eventFilter(QObject* watched, QEvent* event) {
    // m_started limits this to the first paint. Returning false lets the paint go on as usual.
    if (watched == m_window && event->type() == QEvent::Paint && !m_started) {
        m_started = true;
        // Wall-clock milliseconds: the caller compares them with the moment it started us.
        Log(QStringLiteral("painted %1").arg(QDateTime::currentMSecsSinceEpoch()));
        // The zero-delay timer starts Run from the event loop after the paint is handled, not
        // inside the filter.
        QTimer::singleShot(0, this, [this] { Run(); });
    }
    return false;
}

void ScriptedRun::Run() {
    for (const QString& line : m_lines) {
        // Every kept line is non-empty after trimming, and empty parts are skipped, so words
        // always has a first element. Runs of spaces are dropped: "log a  b" names "a b".
        RunCommand(line.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
    Log(QStringLiteral("end"));
}

void ScriptedRun::RunCommand(const QStringList& words) {
    const QString& command = words.first();
    const QString rest = words.mid(1).join(QLatin1Char(' '));
    // The track page serves the table, select and tracks commands.
    auto* track = static_cast<CTrackDlg*>(m_window->Tabs()->Page(CMyTabCtrl::kTrackPage));
    if (command == QLatin1String("log")) {
        m_log.close();
        m_log.setFileName(rest);  // lines end in \n on every system, for comparison
        // When opening fails the file stays closed, so later lines keep going to m_early and
        // stderr.
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "pelnora: cannot write the log %s\n", qPrintable(rest));
        }
        // m_early is emptied before the replay; if the log failed to open, the replayed lines are
        // collected once more rather than twice.
        const QStringList early = std::exchange(m_early, {});
        for (const QString& line : early) {
            Log(line);
        }
    } else if (command == QLatin1String("port")) {
        m_window->PortBox()->setEditText(rest);
    } else if (command == QLatin1String("ports")) {
        // The port box's list as the pilot opens it.
        if (auto* box = dynamic_cast<CPortComboBox*>(m_window->PortBox())) {
            box->RefreshPorts();
        }
        QStringList names;
        for (int i = 0; i < m_window->PortBox()->count(); ++i) {
            names << m_window->PortBox()->itemText(i);
        }
        Log(QStringLiteral("ports ") + names.join(QLatin1Char(' ')));
    } else if (command == QLatin1String("font")) {
        // The face the system gives for a family (whether the fonts the window asks for exist).
        const QFontInfo info{QFont(rest)};
        Log(QStringLiteral("font %1: %2%3")
                .arg(rest, info.family(),
                     info.fixedPitch() ? QStringLiteral(", fixed pitch") : QString()));
    } else if (command == QLatin1String("connect") || command == QLatin1String("disconnect")) {
        // After the toggle's handler has run, the log records whether the port is open.
        m_window->ConnectButton()->setChecked(command == QLatin1String("connect"));
        Log(QStringLiteral("connected %1").arg(m_window->Link().m_port.IsOpen() ? 1 : 0));
    } else if (command == QLatin1String("page")) {
        m_window->Tabs()->SetCurFocus(rest.toInt());
    } else if (command == QLatin1String("table")) {
        track->OnGetTable();
        Log(QStringLiteral("rows %1").arg(track->List()->GetItemCount()));
    } else if (command == QLatin1String("select")) {
        for (int row = 0; row < track->List()->GetItemCount(); ++row) {
            // Rows are matched as decimal text: "select 0 2" selects rows 0 and 2, while "02"
            // matches none.
            track->List()->SetRowSelected(row, words.mid(1).contains(QString::number(row)));
        }
    } else if (command == QLatin1String("file")) {
        // Without a FILTER the index is -1. A bare "file" queues an empty path, which callers
        // receive as a cancel.
        FileAnswer answer{words.value(1), words.size() > 2 ? words.value(2).toInt() : -1};
        m_files.push_back(answer);
    } else if (command == QLatin1String("tracks")) {
        track->OnGetTrack();
    } else if (command == QLatin1String("route")) {
        static_cast<CRouteDlg*>(m_window->Tabs()->Page(CMyTabCtrl::kRoutePage))->OnOpenAndSend();
    } else if (command == QLatin1String("answer")) {
        // Any word other than "yes" answers no.
        m_answer = rest == QLatin1String("yes");
    } else if (command == QLatin1String("shot")) {
        if (!m_window->grab().save(rest, "PNG")) {
            Log(QStringLiteral("shot failed ") + rest);
        }
    } else if (command == QLatin1String("shots")) {
        const int shown = m_window->Tabs()->GetCurFocus();
        // Each page gets 200 ms to paint before its picture. The page shown before is restored at
        // the end.
        for (int page = 0; page < CMyTabCtrl::kPageCount; ++page) {
            m_window->Tabs()->SetCurFocus(page);
            Wait(200);
            const QString path = rest + QString::number(page) + QStringLiteral(".png");
            if (!m_window->grab().save(path, "PNG")) {
                Log(QStringLiteral("shot failed ") + path);
            }
        }
        m_window->Tabs()->SetCurFocus(shown);
    } else if (command == QLatin1String("wait")) {
        Wait(rest.toInt());
    } else if (command == QLatin1String("stamp")) {
        Log(QStringLiteral("%1 %2").arg(rest).arg(QDateTime::currentMSecsSinceEpoch()));
    } else if (command == QLatin1String("translate")) {
        // The first word after the command is the context; the rest, rejoined with spaces, is the
        // text.
        Log(QStringLiteral("translate %1: %2")
                .arg(rest, QCoreApplication::translate(qPrintable(words.value(1)),
                                                       qPrintable(words.mid(2).join(u' ')))));
    } else if (command == QLatin1String("close")) {
        m_window->close();
    } else {
        Log(QStringLiteral("unknown command ") + command);
    }
}

// A nested event loop, so the window keeps handling timers and input while the script waits.
void ScriptedRun::Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Answers are used in the order they were queued. With none left, the dialog counts as cancelled
// and an empty path is returned.
ScriptedRun::FileAnswer ScriptedRun::NextFile(const QString& dialog) {
    if (m_files.empty()) {
        Log(dialog + QStringLiteral(" cancelled"));
        return {};
    }
    FileAnswer answer = m_files.front();
    m_files.pop_front();
    return answer;
}

void ScriptedRun::Log(const QString& entry) {
    // One line per entry: a message's own line breaks as \n.
    const QString line = QString(entry).replace(u'\n', QStringLiteral("\\n"));
    const QByteArray text = line.toUtf8() + '\n';
    // Flushing each line keeps the log complete even if the program stops abruptly.
    if (m_log.isOpen()) {
        m_log.write(text);
        m_log.flush();
    } else {
        m_early << line;
        std::fputs(text.constData(), stderr);
    }
}

void ScriptedRun::ShowMessage(const QString& text, Icon icon) {
    Log(QStringLiteral("message %1: %2").arg(QLatin1String(IconName(icon)), text));
}

bool ScriptedRun::AskYesNo(const QString& text, Icon icon) {
    Log(QStringLiteral("question %1: %2 -> %3")
            .arg(QLatin1String(IconName(icon)), text,
                 m_answer ? QStringLiteral("yes") : QStringLiteral("no")));
    return m_answer;
}

QString ScriptedRun::GetSaveFileName(const QString&, const QString&, const QString&) {
    return NextFile(QStringLiteral("save")).path;
}

QString ScriptedRun::GetOpenFileName(const QString&, const QString&) {
    return NextFile(QStringLiteral("open")).path;
}

// FILTER indexes the ";;"-separated filters. With "KML (*.kml);;GPX (*.gpx)", "file out.gpx 1"
// selects "GPX (*.gpx)". An index out of range leaves selectedFilter unchanged.
QString ScriptedRun::ChooseSaveFile(const QString& filters, const QString& suggestedName,
                                    QString& selectedFilter) {
    Log(QStringLiteral("suggested ") + suggestedName);
    const FileAnswer answer = NextFile(QStringLiteral("save"));
    const QStringList list = filters.split(QStringLiteral(";;"));
    if (answer.filter >= 0 && answer.filter < list.size()) {
        selectedFilter = list[answer.filter];
    }
    return answer.path;
}

QString ScriptedRun::GetExistingDirectory(const QString&) {
    return NextFile(QStringLiteral("folder")).path;
}
