// The scripted session: the window driven through its handlers from a script file, its
// dialogs answered by the script, what it says written to the log.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/CPelnoraDlg.h"
#include "app/ScriptedRun.h"
#include "controls/CMyTabCtrl.h"
#include "controls/Settings.h"
#include "link/DataFormats.h"
#include "sim/DeviceSimulator.h"
#include "support/GuiTestApp.h"

namespace {

// The script is written to run.txt and a window is built around a ScriptedRun reading it. The run
// is then polled for up to 20 s until log.txt ends with "end". The script's own "log" command
// names the log, so callers must point it into this folder.
QStringList RunScript(const QTemporaryDir& dir, const QString& script) {
    QFile file(dir.filePath("run.txt"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(script.toUtf8());
    file.close();
    ScriptedRun run(file.fileName());
    CPelnoraDlg window(&run);
    run.Attach(window);
    window.show();
    QFile log(dir.filePath("log.txt"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // When the log is not finished, the comma expression closes the file and yields false,
            // so the next poll reopens it and reads from the start. Once finished, the file stays
            // open at its end, which is why seek(0) follows.
            return log.open(QIODevice::ReadOnly) &&
                   (log.readAll().endsWith("end\n") || (log.close(), false));
        },
        20000));
    log.seek(0);
    // Empty lines are dropped, so the final newline adds no empty entry.
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// The device holds three tracks and the script selects rows 0 and 2. The first "tracks" uses the
// queued file answer. The second finds no answer left, "bogus" must be reported, and "page 5" is
// the last page chosen before close.
TEST(ScriptedRunTest, DownloadsInTheChosenFormatsAndLogsWhatTheWindowSays) {
    ClearTestSettings();
    BuildDeviceCharTable();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    sim::DeviceSimulator sim;
    sim.SetTracks({sim::DeviceSimulator::MakeBigTrack(20), sim::DeviceSimulator::MakeBigTrack(30),
                   sim::DeviceSimulator::MakeBigTrack(40)});
    const QString port = QString::fromStdString(sim.Start());
    const QString gpx = dir.filePath("two.gpx");
    const QStringList log = RunScript(dir, QStringLiteral("# a comment\n"
                                                          "log %1\n"
                                                          "port %2\n"
                                                          "connect\n"
                                                          "page 3\n"
                                                          "table\n"
                                                          "select 0 2\n"
                                                          "file %3 2\n"
                                                          "tracks\n"
                                                          "tracks\n"
                                                          "bogus\n"
                                                          "page 5\n"
                                                          "close\n")
                                               .arg(dir.filePath("log.txt"), port, gpx));
    // At least seven lines must exist before log[0] to log[6] are read. On failure the whole log
    // is printed.
    ASSERT_GE(log.size(), 7) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log[0].startsWith("painted ")) << log[0].toStdString();
    EXPECT_EQ(log[1], "connected 1");
    EXPECT_EQ(log[2], "rows 3");
    EXPECT_TRUE(log[3].startsWith("suggested ")) << log[3].toStdString();
    EXPECT_TRUE(log[4].startsWith("message information: ")) << log[4].toStdString();
    EXPECT_TRUE(log[4].contains(gpx)) << log[4].toStdString();
    // No answer left for the second save dialog: cancelled, nothing said.
    EXPECT_TRUE(log[5].startsWith("suggested ")) << log[5].toStdString();
    EXPECT_EQ(log[6], "save cancelled");
    EXPECT_TRUE(log.contains("unknown command bogus"));
    EXPECT_EQ(log.last(), "end");

    QFile file(gpx);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Exactly two <trk> elements are expected, one for each of the two selected rows, all in the
    // one file.
    EXPECT_EQ(file.readAll().count("<trk>"), 2);
    // The filter chosen was GPX, and the close command stored the window's values.
    EXPECT_EQ(ReadSettingString(kTrackSettingsSection, kFormatSetting, QString()), "gpx");
    // The page chosen last, by "page 5", is what close stored as the selected tab.
    EXPECT_EQ(ReadSettingInt(QString(), QStringLiteral("Tab select"), -1), CMyTabCtrl::kTerminalPage);
}

}  // namespace
