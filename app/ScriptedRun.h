#pragma once
// A scripted session: with PELNORA_SCRIPT naming a file of commands, the window runs them through
// its own handlers once it is painted, answering its dialogs from the script and writing what it
// says to a log. It lets the installed program be checked where no one clicks (under Wine).
//
// Commands, one a line (UTF-8; empty lines and lines from # are skipped):
//   log PATH             messages, questions and results go to PATH (with those from before)
//   port NAME            the text of the port box
//   ports                logs the port box's list, refreshed
//   connect | disconnect the connect toggle
//   page N               shows page N (0 UTC time … 5 terminal, 6 flights)
//   table                the track page's table read; logs the number of rows
//   select R...          selects these rows of the track table (and no others)
//   file PATH [FILTER]   the answer to the next file dialog, with the save filter numbered FILTER
//   tracks               the track page's download of the selected rows
//   route                the route page's upload
//   answer yes|no        the answer to every later question (yes at first)
//   shot PATH            a picture of the window as it is painted now
//   shots PREFIX         every page shown in turn, its picture in PREFIX0.png, PREFIX1.png …
//   wait MS              lets the window run for MS milliseconds
//   stamp NAME           logs NAME and the wall-clock time in milliseconds
//   translate CONTEXT T  logs Qt's translation of the text T
//   font FAMILY          logs the face the system gives for FAMILY, and whether it is fixed-pitch
//   close                the window's close command (it stores its values)

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>

#include "controls/UserInterface.h"

class CPelnoraDlg;

class ScriptedRun : public QObject, public UserInterface {
public:
    // The script file of PELNORA_SCRIPT, or nothing when it is not set.
    static QString ScriptFromEnvironment();

    explicit ScriptedRun(const QString& scriptPath);
    // Runs the script on window once it is first painted.
    void Attach(CPelnoraDlg& window);

    void ShowMessage(const QString& text, Icon icon) override;
    bool AskYesNo(const QString& text, Icon icon) override;
    QString GetSaveFileName(const QString& filter, const QString& defaultSuffix,
                            const QString& suggestedName) override;
    QString GetOpenFileName(const QString& filter, const QString& defaultSuffix) override;
    QString ChooseSaveFile(const QString& filters, const QString& suggestedName,
                           QString& selectedFilter) override;
    QString GetExistingDirectory(const QString& start) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct FileAnswer {
        QString path;
        int filter = -1;
    };
    void Run();
    void RunCommand(const QStringList& words);
    FileAnswer NextFile(const QString& dialog);
    void Log(const QString& line);
    static void Wait(int ms);

    QStringList m_lines;
    CPelnoraDlg* m_window = nullptr;
    bool m_started = false;
    bool m_answer = true;
    std::deque<FileAnswer> m_files;
    QFile m_log;
    QStringList m_early;  // lines from before the log was named
};
