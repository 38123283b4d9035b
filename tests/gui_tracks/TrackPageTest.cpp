// The track page against the simulator: table, download, clear, interval.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "controls/CLabel.h"
#include "controls/CMyListCtrl.h"
#include "controls/CTextProgressCtrl.h"
#include "controls/CWaitBox.h"
#include "controls/Settings.h"
#include "link/DeviceLink.h"
#include "sim/DeviceSimulator.h"
#include "tests/support/FakeUserInterface.h"
#include "tests/support/GuiTestApp.h"
#include "tests/support/OffInterfaceThread.h"
#include "tests/tracks/KmlConsumers.h"
#include "tracks/CTrackDlg.h"
#include "tracks/CTrackProgressDlg.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Icon = UserInterface::Icon;

// The table reads such a record back as day.03.13 at hour:00:00. Each point sits 0.001 further
// along the first coordinate, and a track of zero points is the one the table calls faulty.
sim::SimTrack MakeTrack(int day, int hour, int points, uint8_t interval = 2) {
    sim::SimTrack track;
    track.record = sim::DeviceSimulator::MakeRecord(day, 3, 13, hour, 0, 0, interval,
                                                    static_cast<uint16_t>(points));
    for (int i = 0; i < points; ++i) {
        track.points.push_back(
            sim::DeviceSimulator::MakePoint(55.75 + i * 0.001, 37.6, 150, 80, 1.5, 85));
    }
    return track;
}

// Watches the download dialog while it runs: captions, bar values, gaps in the event loop.
class DialogWatcher : public QObject {
public:
    // The 5 ms timer fires only while something runs the event loop, such as the download dialog
    // during OnGetTrack, so the gap between polls measures how long the interface thread was held.
    explicit DialogWatcher(std::function<void(CTrackProgressDlg&)> onPoll = {})
        : m_onPoll(std::move(onPoll)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(5);
        m_clock.start();
        // The filter is application-wide because the dialog is created after the watcher, inside
        // the call under test.
        qApp->installEventFilter(this);
    }
    // The filter must be removed before the watcher goes, or the application would call into a
    // destroyed object.
    ~DialogWatcher() override { qApp->removeEventFilter(this); }

    std::vector<QString> captions;
    std::vector<int> barValues;
    qint64 longestGapMs = 0;
    qint64 polls = 0;

protected:
    // Every caption the dialog is given, however quickly the next one follows.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Captions are caught as events rather than polled, since a caption can change twice
        // between two polls.
        if (event->type() == QEvent::WindowTitleChange) {
            auto* dialog = qobject_cast<CTrackProgressDlg*>(watched);
            // Captions equal to "Dialog" are left out.
            if (dialog != nullptr && dialog->windowTitle() != QStringLiteral("Dialog")) {
                captions.push_back(dialog->windowTitle());
            }
        }
        // Returning false lets every event reach its target as usual.
        return false;
    }

private:
    void Poll() {
        // restart() returns the time since the last poll, or since construction on the first poll,
        // so this keeps the largest gap.
        longestGapMs = std::max(longestGapMs, m_clock.restart());
        ++polls;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CTrackProgressDlg*>(widget);
            // Hidden dialogs are skipped, so values come only from a dialog that is on screen.
            if (dialog == nullptr || !dialog->isVisible()) {
                continue;
            }
            barValues.push_back(dialog->Bar()->value());
            // The callback runs inside the timer, on the interface thread, while the dialog is
            // live; tests use it to press keys or request stops.
            if (m_onPoll) {
                m_onPoll(*dialog);
            }
        }
    }

    std::function<void(CTrackProgressDlg&)> m_onPoll;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

class TrackPage : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from empty settings and UTC, so stored offsets, stored formats and the
        // times written into files do not depend on the machine.
        ClearTestSettings();
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_TRUE(m_folder.isValid());
        // The library lives in the test's temporary folder, so every test starts without one.
        m_page.SetLibraryPath(m_folder.filePath(QStringLiteral("library.sqlite")).toStdString());
    }
    void TearDown() override {
        // The port is closed before the simulator stops.
        m_link.m_port.Close();
        m_sim.Stop();
    }

    // Starts the device with these tracks and reads the table on the page.
    void Connect(std::vector<sim::SimTrack> tracks, bool layout = true) {
        // layout is handed to the simulator as it is.
        m_sim.SetTracks(std::move(tracks), layout);
        const std::string path = m_sim.Start();
        m_link.m_port.Open(path, 115200, 0, 8, 0);
        // Short timeouts make a silent device fail quickly.
        m_link.m_port.SetTimeouts(200, 200);
        // The link's exchanges are recorded in m_log, which the lost-line test reads back.
        m_link.m_terminal = &m_log;
    }
    void ReadTable() {
        m_page.OnGetTable();
        // Clearing what the simulator received, and the fake interface's record, after the read
        // makes later counts cover only the action under test.
        m_sim.ClearReceived();
        m_ui.Reset();
    }
    void Select(std::initializer_list<int> rows) {
        for (const int row : rows) {
            m_page.List()->SetRowSelected(row, true);
        }
    }
    QString KmlPath(const char* name = "tracks.kml") const { return m_folder.filePath(name); }
    QString ReadKml(const char* name = "tracks.kml") const {
        QFile file(KmlPath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            // A file that cannot be opened reads as empty, so a missing file fails the content
            // checks instead of stopping the test.
            return {};
        }
        return QString::fromUtf8(file.readAll());
    }
    // The one box after a download: how many tracks went into which file.
    static void ExpectSavedBox(const FakeUserInterface& ui, const QString& text) {
        ASSERT_NE(ui.LastMessage(), nullptr);
        EXPECT_EQ(ui.LastMessage()->text, text);
        EXPECT_EQ(ui.LastMessage()->icon, Icon::Information);
    }
    // A lost line during a download: one box says so, then what was saved where.
    static void ExpectLostLineBox(const FakeUserInterface& ui, const QString& saved) {
        ASSERT_EQ(ui.Messages().size(), 1u);
        EXPECT_TRUE(ui.Messages()[0].text.startsWith(QStringLiteral("Связь с прибором потеряна: ")))
            << ui.Messages()[0].text.toStdString();
        EXPECT_TRUE(ui.Messages()[0].text.endsWith(QStringLiteral("\n\n") + saved))
            << ui.Messages()[0].text.toStdString();
        EXPECT_EQ(ui.Messages()[0].icon, Icon::Error);
    }
    static std::vector<uint32_t> Colours(const CMyListCtrl* list) {
        std::vector<uint32_t> colours;
        for (int row = 0; row < list->GetItemCount(); ++row) {
            colours.push_back(list->GetItemData(row));
        }
        return colours;
    }
    static constexpr uint32_t kGrey = CMyListCtrl::kDoneRowColour;
    static constexpr uint32_t kBlack = CMyListCtrl::kDefaultRowColour;
    int DownloadCommands() const {
        const auto commands = m_sim.Received().commands;
        // Counts the 0x11 bytes among the commands the simulator received; the tests treat each
        // one as one track asked for.
        return static_cast<int>(std::count(commands.begin(), commands.end(), 0x11));
    }

    // Members are made in declaration order: the application first, then the link and the fake
    // interface, which the page, declared last, takes by reference. They are destroyed in reverse,
    // so the page goes first.
    QApplication& m_app = GuiTestApp();
    QTemporaryDir m_folder;
    sim::DeviceSimulator m_sim;
    DeviceLink m_link;
    EchoLogRecorder m_log;
    FakeUserInterface m_ui;
    CTrackDlg m_page{m_link, m_ui};
};

TEST_F(TrackPage, TableFillsRowsAndMemoryBar) {
    auto faulty = MakeTrack(6, 11, 0);
    auto last = MakeTrack(7, 12, 100, 5);
    last.record[6] = 0;  // start page 1000
    last.record[7] = 0x03;
    last.record[8] = 0xE8;
    Connect({MakeTrack(5, 9, 3), faulty, last}, false);
    // Before any table is read, the bar reads zero and its text matches its background, so the
    // figure cannot be seen.
    EXPECT_EQ(m_page.MemoryBar()->DisplayText(), QStringLiteral("0,000000 %"));
    EXPECT_EQ(m_page.MemoryBar()->GetTextColour(), m_page.MemoryBar()->GetBkColour());

    m_page.OnGetTable();

    EXPECT_TRUE(m_ui.Messages().empty());
    CMyListCtrl* list = m_page.List();
    ASSERT_EQ(list->GetItemCount(), 3);
    // Durations are points times interval: 3 × 2 s gives 00:00:06 and 100 × 5 s gives 500 s, or
    // 00:08:20; the zero-point track is named faulty.
    const QStringList first = {"0", "05.03.13", "09:00:00", "00:00:06", "2"};
    const QStringList second = {"1", "06.03.13", "11:00:00", "неисправный трек", "2"};
    const QStringList third = {"2", "07.03.13", "12:00:00", "00:08:20", "5"};
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(list->GetItemText(0, column), first[column]);
        EXPECT_EQ(list->GetItemText(1, column), second[column]);
        EXPECT_EQ(list->GetItemText(2, column), third[column]);
    }
    EXPECT_EQ(list->GetItemData(2), CMyListCtrl::kDefaultRowColour);
    CTextProgressCtrl* bar = m_page.MemoryBar();
    // The bar counts thousandths of a percent: position 191 of 100000 shows as 0,191000 %, with a
    // decimal comma.
    EXPECT_EQ(bar->GetPos(), 191);
    EXPECT_EQ(bar->GetRange(false), 100000);
    EXPECT_EQ(bar->GetBarColour(), QColor(0, 200, 60));
    EXPECT_EQ(bar->DisplayText(), QStringLiteral("0,191000 %"));
    // Once a table is read, the text takes the palette's WindowText and becomes visible.
    EXPECT_EQ(bar->GetTextColour(), m_page.palette().color(QPalette::WindowText));
    EXPECT_TRUE(m_page.Hint()->isHidden());
}

TEST_F(TrackPage, EmptyTableKeepsRowsAndSays) {
    Connect({MakeTrack(5, 9, 3), MakeTrack(5, 10, 3)});
    ReadTable();
    // The device now has no tracks, so the next read returns an empty table.
    m_sim.SetTracks({});

    m_page.OnGetTable();

    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_EQ(m_ui.Messages()[0].text, QStringLiteral("Не удалось получить информацию о треках"));
    EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Information);
    // The old rows stay on screen after the failed read.
    EXPECT_EQ(m_page.List()->GetItemCount(), 2);

    // Those rows are no longer the device's table: none of them is asked for.
    m_ui.Reset();
    m_sim.ClearReceived();
    Select({0, 1});
    m_ui.QueueFile(KmlPath());
    m_page.OnGetTrack();
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    // The refusal comes before the save dialog, so no file is asked for, no command is sent and no
    // file is made.
    EXPECT_TRUE(m_ui.Messages()[0].text.startsWith(QStringLiteral("Таблица треков не получена")));
    EXPECT_TRUE(m_ui.FileRequests().empty());
    EXPECT_EQ(DownloadCommands(), 0);
    EXPECT_FALSE(QFile::exists(KmlPath()));
}

TEST_F(TrackPage, LinkErrorOnTableShowsBothMessages) {
    // There is no Connect here, so the port was never opened. The link's error comes first, then
    // the page's own notice, and the hint is shown.
    m_page.OnGetTable();  // the port is not open
    ASSERT_EQ(m_ui.Messages().size(), 2u);
    EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Error);
    EXPECT_FALSE(m_ui.Messages()[0].text.isEmpty());
    EXPECT_EQ(m_ui.Messages()[1].text, QStringLiteral("Не удалось получить информацию о треках"));
    EXPECT_FALSE(m_page.Hint()->isHidden());
}

TEST_F(TrackPage, OneIntactTrackIsWritten) {
    Connect({MakeTrack(5, 9, 3)});
    ReadTable();
    Select({0});
    m_ui.QueueFile(KmlPath());
    DialogWatcher watcher;
    QElapsedTimer clock;
    clock.start();

    m_page.OnGetTrack();

    EXPECT_LT(clock.elapsed(), 2500);  // ends about a second after the last track
    // One track gives exactly one caption, numbered 1 of 1.
    EXPECT_EQ(watcher.captions, std::vector<QString>{QStringLiteral("Получение 1 трека из 1")});
    ASSERT_EQ(m_ui.FileRequests().size(), 1u);
    EXPECT_EQ(m_ui.FileRequests()[0].filter,
              QStringLiteral(" (Google Earth *.kml) (*.kml);;KML со временем (*.kml);;GPX "
                             "(*.gpx);;IGC (папка) (*.igc)"));
    EXPECT_EQ(m_ui.FileRequests()[0].selectedFilter, kKmlFilter);  // the track KML first
    // The suggested name is the track's date in year-month-day form.
    EXPECT_EQ(m_ui.FileRequests()[0].suggestedName, QStringLiteral("2013-03-05.kml"));
    EXPECT_TRUE(m_ui.Questions().empty());
    EXPECT_EQ(m_ui.Messages().size(), 1u);
    ExpectSavedBox(m_ui, QStringLiteral("Сохранён 1 трек из 1 в файл ") + KmlPath());
    EXPECT_EQ(m_page.List()->GetItemData(0), CMyListCtrl::kDoneRowColour);
    const QString kml = ReadKml();
    EXPECT_EQ(kml.count(QStringLiteral("<LineString>")), 1);
    EXPECT_TRUE(kml.contains(QStringLiteral("<name>09:00:00</name>")));
}

// The downloaded tracks' file is checked and written on a worker behind a wait box: the window
// stays live while the disk is slow (here a FIFO that only the interface thread reads).
TEST_F(TrackPage, TracksFileIsWrittenOffTheInterfaceThread) {
    Connect({MakeTrack(5, 9, 3)});
    ReadTable();
    Select({0});
    const QString path = KmlPath("slow.kml");
    // The FIFO's writer can go on only while the interface thread keeps reading it, so the save
    // would hang if it ran on that thread.
    FifoOnInterfaceThread fifo(path, QStringLiteral("Запись файла треков…"));
    ASSERT_TRUE(fifo.Made());
    WaitBoxWatch boxes;
    m_ui.QueueFile(path);

    m_page.OnGetTrack();

    // Two wait boxes appear in order: the check, then the write.
    EXPECT_EQ(boxes.Texts(), (QStringList{QStringLiteral("Проверка файла треков…"),
                                          QStringLiteral("Запись файла треков…")}));
    ExpectSavedBox(m_ui, QStringLiteral("Сохранён 1 трек из 1 в файл ") + path);
    EXPECT_EQ(QString::fromUtf8(fifo.Received()).count(QStringLiteral("<LineString>")), 1)
        << fifo.Received().left(300).toStdString();
}

// GPX chosen in the save dialog: the times follow the UTC page's stored offset, the box says
// which offset was used, and the next dialog offers GPX first with a .gpx name.
TEST_F(TrackPage, GpxDownloadUsesTheUtcPageOffsetAndIsRemembered) {
    // The stored offset is 3 h 30 min.
    WriteSettingInt(kUtcSettingsSection, kUtcHourSetting, 3);
    WriteSettingInt(kUtcSettingsSection, kUtcMinuteSetting, 30);
    Connect({MakeTrack(5, 9, 3), MakeTrack(6, 2, 4)});
    ReadTable();
    Select({0, 1});
    const QString gpx = QStringLiteral("GPX (*.gpx)");
    m_ui.QueueFilter(gpx);
    m_ui.QueueFile(KmlPath("flights.gpx"));

    m_page.OnGetTrack();

    ExpectSavedBox(m_ui, QStringLiteral("Сохранено 2 трека из 2 в файл ") + KmlPath("flights.gpx") +
                             QStringLiteral("\nСмещение часов прибора от UTC: +3:30"));
    const QString text = ReadKml("flights.gpx");
    EXPECT_EQ(text.count(QStringLiteral("<trk>")), 2);
    // Seven points, because the two tracks have 3 and 4.
    EXPECT_EQ(text.count(QStringLiteral("<trkpt ")), 7);
    // 05.03.13 09:00:00 on the device is 05:30Z; 06.03.13 02:00 is the day before in UTC.
    EXPECT_TRUE(text.contains(QStringLiteral("<time>2013-03-05T05:30:00Z</time>")));
    // 06.03.13 02:00:00 minus 3:30 is 22:30:00 on the 5th; the fourth point, 3 × 2 s later, is
    // 22:30:06.
    EXPECT_TRUE(text.contains(QStringLiteral("<time>2013-03-05T22:30:06Z</time>")));
    int status = 0;
    // xmllint with --noout exits 0 only for well-formed XML.
    kml_test::Run("xmllint --noout " + kml_test::Quote(KmlPath("flights.gpx").toStdString()),
                  status);
    EXPECT_EQ(status, 0);
    // The chosen format is stored, and the second call below reads it back.
    EXPECT_EQ(ReadSettingString(kTrackSettingsSection, kFormatSetting, QString()), "gpx");

    m_ui.Reset();
    m_ui.QueueFile(QString());  // cancelled: nothing asked of the device
    m_sim.ClearReceived();
    m_page.OnGetTrack();
    ASSERT_EQ(m_ui.FileRequests().size(), 1u);
    EXPECT_EQ(m_ui.FileRequests()[0].selectedFilter, gpx);
    // With two dates selected, the name spans both, and the extension follows the remembered
    // format.
    EXPECT_EQ(m_ui.FileRequests()[0].suggestedName, QStringLiteral("2013-03-05_2013-03-06.gpx"));
    EXPECT_EQ(DownloadCommands(), 0);
}

// IGC: after the save dialog a folder dialog; one log per track in it, the faulty track named
// in the box as left out; the folder is remembered for the next time.
TEST_F(TrackPage, IgcDownloadGoesIntoTheChosenFolder) {
    // The middle track has no points, so only two of the three can be saved.
    Connect({MakeTrack(5, 9, 3), MakeTrack(6, 11, 0), MakeTrack(6, 12, 2)});
    ReadTable();
    Select({0, 1, 2});
    const QString folder = m_folder.filePath(QStringLiteral("igc"));
    m_ui.QueueFilter(QStringLiteral("IGC (папка) (*.igc)"));
    m_ui.QueueFile(KmlPath("ignored"));
    // Two paths are queued: the first answers the save dialog and is never written, the second
    // answers the folder dialog.
    m_ui.QueueFile(folder);

    m_page.OnGetTrack();

    ASSERT_EQ(m_ui.FileRequests().size(), 2u);
    EXPECT_TRUE(m_ui.FileRequests()[1].folder);
    // The folder dialog starts in the directory of the first dialog's path.
    EXPECT_EQ(m_ui.FileRequests()[1].selectedFilter, m_folder.path());  // where the dialog was
    ASSERT_NE(m_ui.LastMessage(), nullptr);
    const QString box = m_ui.LastMessage()->text;
    EXPECT_TRUE(box.startsWith(QStringLiteral("Сохранено 2 трека из 3 в папку ") + folder))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("Трек 06.03.13 11:00:00 неисправен")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("Смещение часов прибора от UTC: +0:00")));
    EXPECT_FALSE(QFile::exists(KmlPath("ignored")));
    // The log's name begins with the track's date.
    QFile log(folder + QStringLiteral("/2013-03-05-XXX-000-01.IGC"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    EXPECT_TRUE(bytes.startsWith("AXXX"));
    EXPECT_TRUE(bytes.contains("\r\nB0900005545000N03736000EA0000000150"));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/2013-03-06-XXX-000-01.IGC")));
    // The folder is stored for the next IGC download.
    EXPECT_EQ(ReadSettingString(kTrackSettingsSection, kIgcFolderSetting, QString()), folder);
}

// A stored UTC offset out of range: the box names the field, nothing is asked of the device.
TEST_F(TrackPage, BadStoredUtcOffsetAsksNothing) {
    // 24 is just past the allowed range of 0 to 23.
    WriteSettingInt(kUtcSettingsSection, kUtcHourSetting, 24);
    Connect({MakeTrack(5, 9, 3)});
    ReadTable();
    Select({0});
    // With the timed KML chosen, the bad hour is reported before any command is sent.
    m_ui.QueueFilter(QStringLiteral("KML со временем (*.kml)"));
    m_ui.QueueFile(KmlPath());
    m_page.OnGetTrack();
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_TRUE(m_ui.Messages()[0].text.contains(QStringLiteral("от 0 до 23")));
    EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Error);
    EXPECT_EQ(DownloadCommands(), 0);
    EXPECT_FALSE(QFile::exists(KmlPath()));
}

TEST_F(TrackPage, NothingSelectedOrCancelledDoesNothing) {
    Connect({MakeTrack(5, 9, 3)});
    ReadTable();
    // With nothing selected, no save dialog opens.
    m_page.OnGetTrack();
    EXPECT_TRUE(m_ui.FileRequests().empty());

    Select({0});
    // An empty path means a cancelled dialog: the row keeps its colour and the device is not
    // asked.
    m_ui.QueueFile(QString());
    m_page.OnGetTrack();
    EXPECT_EQ(m_ui.FileRequests().size(), 1u);
    EXPECT_EQ(m_page.List()->GetItemData(0), CMyListCtrl::kDefaultRowColour);
    EXPECT_EQ(DownloadCommands(), 0);
}

TEST_F(TrackPage, MiddleTrackWithBadChecksumIsAskedAbout) {
    // Each answer gets its own simulator, link and page, so tracks received in the first run
    // cannot serve the second.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "dropped");
        sim::DeviceSimulator device;
        device.SetTracks({MakeTrack(5, 9, 3), MakeTrack(5, 10, 4), MakeTrack(6, 8, 2)});
        sim::SimFaults faults;
        // Index 1 is the middle of the three tracks.
        faults.badChecksumTrack = 1;
        device.SetFaults(faults);
        DeviceLink link;
        link.m_port.Open(device.Start(), 115200, 0, 8, 0);
        link.m_port.SetTimeouts(200, 200);
        FakeUserInterface ui;
        CTrackDlg page(link, ui);
        page.OnGetTable();
        for (const int row : {0, 1, 2}) {
            page.List()->SetRowSelected(row, true);
        }
        ui.QueueFile(KmlPath());
        // The one queued answer decides whether the bad track is kept.
        ui.QueueAnswer(keep);
        DialogWatcher watcher;

        page.OnGetTrack();

        // All three tracks are still asked for; the question comes for the middle one only.
        EXPECT_EQ(watcher.captions,
                  (std::vector<QString>{QStringLiteral("Получение 1 трека из 3"),
                                        QStringLiteral("Получение 2 трека из 3"),
                                        QStringLiteral("Получение 3 трека из 3")}));
        ASSERT_EQ(ui.Questions().size(), 1u);
        EXPECT_EQ(ui.Questions()[0].text,
                  QStringLiteral("Ошибка при получении трека (контрольная сумма не совпадает).\n"
                                 "Сохранить трек?"));
        EXPECT_EQ(ui.Questions()[0].icon, Icon::Question);
        EXPECT_EQ(ui.Messages().size(), 1u);
        ExpectSavedBox(ui, (keep ? QStringLiteral("Сохранено 3 трека из 3 в файл ")
                                 : QStringLiteral("Сохранено 2 трека из 3 в файл ")) +
                               KmlPath());
        // A dropped track's row gets its colour back.
        EXPECT_EQ(Colours(page.List()),
                  (std::vector<uint32_t>{kGrey, keep ? kGrey : kBlack, kGrey}));
        const QString kml = ReadKml();
        EXPECT_EQ(kml.count(QStringLiteral("<LineString>")), keep ? 3 : 2);
        EXPECT_EQ(kml.contains(QStringLiteral("<name>10:00:00</name>")), keep);
        EXPECT_TRUE(kml.contains(QStringLiteral("<name>06.03.13</name>")));
        link.m_port.Close();
    }
}

TEST_F(TrackPage, IntactTrackIsNotTransferredTwice) {
    Connect({MakeTrack(5, 9, 3)});
    ReadTable();
    // The same selected row is saved twice, to different files.
    for (const char* name : {"first.kml", "second.kml"}) {
        Select({0});
        m_ui.QueueFile(KmlPath(name));
        m_page.OnGetTrack();
        EXPECT_TRUE(ReadKml(name).contains(QStringLiteral("<name>09:00:00</name>"))) << name;
    }
    // The second save takes the track already received whole, so there is one download command in
    // all.
    EXPECT_EQ(DownloadCommands(), 1);
    EXPECT_TRUE(m_ui.Questions().empty());
}

TEST_F(TrackPage, SilentDeviceLeadsToTheQuestion) {
    Connect({MakeTrack(5, 9, 3)});
    ReadTable();
    sim::SimFaults faults;
    // The device stays silent only to the download command, so the table read above still worked.
    faults.silentCommands = {0x11};
    m_sim.SetFaults(faults);
    Select({0});
    m_ui.QueueFile(KmlPath());
    // Answering no about the failed track ends with an error and no file.
    m_ui.QueueAnswer(false);

    m_page.OnGetTrack();

    EXPECT_EQ(m_ui.Questions().size(), 1u);
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_EQ(m_ui.Messages()[0].text, QStringLiteral("Ошибка при получении треков"));
    EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Error);
    EXPECT_FALSE(QFile::exists(KmlPath()));
}

TEST_F(TrackPage, HangUpKeepsWhatArrivedAndReportsTheError) {
    Connect({MakeTrack(5, 9, 10), MakeTrack(5, 10, 10), MakeTrack(5, 11, 10)});
    ReadTable();
    sim::SimFaults faults;
    // 10 × 32 + 34 + 100 comes to 454 bytes before the line drops.
    faults.hangupAfterBytes = 10 * 32 + 34 + 100;  // the whole first track, part of the second
    m_sim.SetFaults(faults);
    Select({0, 1, 2});
    m_ui.QueueFile(KmlPath());
    // Every question gets no, however many come.
    m_ui.SetDefaultAnswer(false);

    m_page.OnGetTrack();

    ExpectLostLineBox(m_ui, QStringLiteral("Сохранён 1 трек из 3 в файл ") + KmlPath());
    // Only the first row is greyed; rows whose tracks did not arrive keep their colour.
    EXPECT_EQ(Colours(m_page.List()), (std::vector<uint32_t>{kGrey, kBlack, kBlack}));
    const QString kml = ReadKml();
    EXPECT_EQ(kml.count(QStringLiteral("<LineString>")), 1);
    EXPECT_TRUE(kml.contains(QStringLiteral("<name>09:00:00</name>")));
}

// Stop during the second of three tracks: once, that track still arrives whole; twice, it is
// cut short. Either way the tracks before it are kept and the third is never asked for.
TEST_F(TrackPage, StopKeepsWhatArrivedWhole) {
    struct Case {
        const char* name;
        std::vector<int> keys;  // Qt::Key_Escape, or 0 for the Stop button
        std::size_t saved;
    };
    // One stop request lets the current track finish; two cut it short.
    const std::vector<Case> cases = {
        {"button", {0}, 2},
        {"Escape", {Qt::Key_Escape}, 2},
        {"button twice", {0, 0}, 1},
        {"Escape twice", {Qt::Key_Escape, Qt::Key_Escape}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DeviceSimulator device;
        // The second track, with 240 points, is long enough at the slow pacing to be stopped while
        // it runs.
        device.SetTracks({MakeTrack(5, 9, 20), MakeTrack(5, 10, 240), MakeTrack(5, 11, 120)});
        DeviceLink link;
        link.m_port.Open(device.Start(), 115200, 0, 8, 0);
        link.m_port.SetTimeouts(200, 200);
        FakeUserInterface ui;
        CTrackDlg page(link, ui);
        page.OnGetTable();
        sim::SimFaults faults;
        // The pacing is set after the table read, so only the download is slow.
        faults.pacingBaud = 57600;  // about 1.3 s for the second track
        device.SetFaults(faults);
        for (const int row : {0, 1, 2}) {
            page.List()->SetRowSelected(row, true);
        }
        const QString name = QString::fromUtf8(c.name) + QStringLiteral(".kml");
        ui.QueueFile(m_folder.filePath(name));
        bool pressed = false;
        DialogWatcher watcher([&](CTrackProgressDlg& dialog) {
            // Acts once, as soon as the caption names the second of three tracks.
            if (pressed || dialog.windowTitle() != QStringLiteral("Получение 2 трека из 3")) {
                return;
            }
            pressed = true;
            // Return alone must neither stop nor close the dialog.
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(&dialog, &enter);
            EXPECT_TRUE(dialog.isVisible());
            for (const int key : c.keys) {
                if (key != 0) {
                    QKeyEvent escape(QEvent::KeyPress, key, Qt::NoModifier);
                    QApplication::sendEvent(&dialog, &escape);
                } else {
                    dialog.findChild<QPushButton*>()->click();
                }
            }
            EXPECT_TRUE(dialog.isVisible());  // it ends only once the worker has
        });

        page.OnGetTrack();

        EXPECT_TRUE(pressed);
        // Two captions mean the third track was never started.
        EXPECT_EQ(watcher.captions.size(), 2u);
        const auto commands = device.Received().commands;
        EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x11), 2);
        // The second track kept all 240 of its points exactly when one request was sent.
        EXPECT_EQ(link.m_tracks[1].points.size() == 240u, c.saved == 2);
        EXPECT_EQ(ui.Messages().size(), 1u);
        ExpectSavedBox(ui, (c.saved == 2 ? QStringLiteral("Сохранено 2 трека из 3 в файл ")
                                         : QStringLiteral("Сохранён 1 трек из 3 в файл ")) +
                               m_folder.filePath(name));
        EXPECT_EQ(Colours(page.List()),
                  (std::vector<uint32_t>{kGrey, c.saved == 2 ? kGrey : kBlack, kBlack}));
        QFile file(m_folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(file.readAll()).count(QStringLiteral("<LineString>")),
                  static_cast<int>(c.saved));
        link.m_port.Close();
    }
}

// A download cut off by a link error never replaces the file that is there.
TEST_F(TrackPage, IncompleteDownloadGoesBesideTheGoodFile) {
    Connect({MakeTrack(5, 9, 10), MakeTrack(5, 10, 10), MakeTrack(5, 11, 10)});
    ReadTable();
    {
        QFile good(KmlPath());
        ASSERT_TRUE(good.open(QIODevice::WriteOnly));
        // A file already stands at the target path.
        good.write("good old file\n");
    }
    sim::SimFaults faults;
    // The same 454-byte cut as above: the first track arrives whole and the second is cut off.
    faults.hangupAfterBytes = 10 * 32 + 34 + 100;
    m_sim.SetFaults(faults);
    Select({0, 1, 2});
    m_ui.QueueFile(KmlPath());

    m_page.OnGetTrack();

    EXPECT_EQ(ReadKml(), QStringLiteral("good old file\n"));
    // The partial file takes the chosen name with "-неполный" before the extension.
    EXPECT_EQ(ReadKml("tracks-неполный.kml").count(QStringLiteral("<LineString>")), 1);
    ExpectLostLineBox(m_ui, QStringLiteral("Сохранён 1 трек из 3 в файл ") +
                                KmlPath("tracks-неполный.kml") +
                                QStringLiteral("\nЗагрузка неполная, файл ") + KmlPath() +
                                QStringLiteral(" не изменён."));
}

// Tracks already received whole: the text shows 100 % before the first tick.
TEST_F(TrackPage, ProgressShowsTrueFiguresAtOnce) {
    Connect({MakeTrack(5, 9, 3)});
    ReadTable();
    Select({0});
    m_ui.QueueFile(KmlPath("first.kml"));
    // This first download leaves the track received whole on the link, so the second has nothing
    // left to fetch.
    m_page.OnGetTrack();
    Select({0});
    m_ui.QueueFile(KmlPath("second.kml"));
    QElapsedTimer shown;
    qint64 fullAfterMs = -1;
    std::vector<QString> texts;
    DialogWatcher watcher([&](CTrackProgressDlg& dialog) {
        if (!shown.isValid()) {
            shown.start();
        }
        texts.push_back(dialog.Summary()->text());
        // Records the first time the summary reads 100 %, counted from the first poll that saw the
        // dialog.
        if (fullAfterMs < 0 && dialog.Summary()->text() == QStringLiteral("Всего: 100 %")) {
            fullAfterMs = shown.elapsed();
        }
    });

    m_page.OnGetTrack();

    ASSERT_GE(fullAfterMs, 0) << (texts.empty() ? std::string() : texts.back().toStdString());
    // The full figure must come before the first tick, with 200 ms to spare.
    EXPECT_LT(fullAfterMs, CTrackProgressDlg::kTickMs - 200);
    EXPECT_EQ(DownloadCommands(), 1);
}

// The table is read on a worker behind a wait box; its cancel button cuts the read short and
// the rows that came are shown.
TEST_F(TrackPage, TableReadStaysLiveAndCanBeCancelled) {
    std::vector<sim::SimTrack> many;
    for (int i = 0; i < 400; ++i) {
        // 400 small tracks spread over days 1 to 28 and hours 0 to 23, so the table alone takes
        // seconds to send.
        many.push_back(MakeTrack(1 + i % 28, i % 24, 3));
    }
    Connect(many);
    sim::SimFaults faults;
    faults.pacingBaud = 9600;  // about 5 s for the whole table
    m_sim.SetFaults(faults);
    PaintFirst(m_page, m_link);
    BoxWatch watch(m_page, 400);
    QElapsedTimer clock;
    clock.start();

    m_page.OnGetTable();

    EXPECT_TRUE(watch.pressed);
    EXPECT_LT(clock.elapsed(), 2500);
    // The event loop never stalled for 300 ms while the table was read.
    EXPECT_LT(watch.longestGapMs, 300);
    const int rows = m_page.List()->GetItemCount();
    EXPECT_GT(rows, 0);
    // The read was cut short: some rows arrived but not all 400, and the page shows exactly what
    // the link received.
    EXPECT_LT(rows, 400);
    EXPECT_EQ(static_cast<std::size_t>(rows), m_link.m_tracks.size());
    EXPECT_FALSE(m_link.m_cancel.load());  // the next command is not cut short
}

TEST_F(TrackPage, WindowStaysLiveWhileATrackDownloads) {
    Connect({MakeTrack(5, 9, 3000)});
    ReadTable();
    sim::SimFaults faults;
    faults.pacingBaud = 460800;  // about 2 s for 96 KiB
    m_sim.SetFaults(faults);
    Select({0});
    m_ui.QueueFile(KmlPath());
    DialogWatcher watcher;

    m_page.OnGetTrack();

    // A blocked window would miss its timers for the whole transfer (about 2 s).
    EXPECT_LT(watcher.longestGapMs, 1500);
    // Polling every 5 ms over about 2 s, more than 50 polls shows the timers kept running.
    EXPECT_GT(watcher.polls, 50);
    // At least one poll saw the bar part-way.
    EXPECT_TRUE(std::any_of(watcher.barValues.begin(), watcher.barValues.end(),
                            [](int v) { return v > 0 && v < 100; }));
    EXPECT_EQ(ReadKml().count(QStringLiteral("<LineString>")), 1);
}

TEST_F(TrackPage, UnwritableFileIsReported) {
    Connect({MakeTrack(5, 9, 3)});
    ReadTable();
    Select({0});
    // The directory "missing" does not exist, so the file cannot be created.
    m_ui.QueueFile(m_folder.filePath(QStringLiteral("missing/tracks.kml")));
    m_page.OnGetTrack();
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Error);
    EXPECT_TRUE(m_ui.Messages()[0].text.contains(QStringLiteral("missing/tracks.kml")));
    // Refused before the first byte: nothing asked of the device, the row not greyed.
    EXPECT_EQ(DownloadCommands(), 0);
    EXPECT_EQ(m_page.List()->GetItemData(0), kBlack);
}

// The library column, "Получить новые" taking only what the library lacks, and the clear
// question counting the tracks that exist nowhere else.
TEST_F(TrackPage, LibraryMarksNewFlightsAndTheClearQuestion) {
    Connect({MakeTrack(5, 9, 3), MakeTrack(5, 12, 4), MakeTrack(6, 8, 2)});
    ReadTable();
    m_page.WaitForLibrary();
    // The sixth column, index 5, is the library column; it stays empty until a track is stored.
    ASSERT_EQ(m_page.List()->GetColumnCount(), 6);
    EXPECT_EQ(m_page.LibraryIds(), LibraryMarks(3));
    EXPECT_EQ(m_page.List()->GetItemText(1, 5), QString());

    // A download to a file stores the track too.
    Select({1});
    m_ui.QueueFile(KmlPath());
    m_page.OnGetTrack();
    m_page.WaitForLibrary();
    // The first track stored gets number 1.
    EXPECT_EQ(m_page.List()->GetItemText(1, 5), QStringLiteral("да (№ 1)"));
    ExpectSavedBox(m_ui, QStringLiteral("Сохранён 1 трек из 1 в файл ") + KmlPath());

    // The clear question counts what is missing; declined, nothing is sent.
    m_ui.Reset();
    m_sim.ClearReceived();
    m_ui.QueueAnswer(false);
    m_page.OnClearMemory();
    ASSERT_EQ(m_ui.Questions().size(), 1u);
    // Rows 0 and 2 are not in the library yet: 2 of 3.
    EXPECT_TRUE(m_ui.Questions()[0].text.contains(
        QStringLiteral("Треков прибора нет в библиотеке полётов: 2 из 3.")))
        << m_ui.Questions()[0].text.toStdString();
    // The question was declined, so no clear reaches the device.
    EXPECT_EQ(m_sim.Received().clearCount, 0u);

    // Only the two missing ones are asked for; they go into the library, no file.
    m_ui.Reset();
    m_sim.ClearReceived();
    m_page.OnGetNew();
    m_page.WaitForLibrary();
    // Only the two missing tracks are downloaded, and no file dialog opens.
    EXPECT_EQ(DownloadCommands(), 2);
    ASSERT_NE(m_ui.LastMessage(), nullptr);
    EXPECT_TRUE(m_ui.LastMessage()->text.contains(QStringLiteral("сохранено треков: 2 из 2")))
        << m_ui.LastMessage()->text.toStdString();
    EXPECT_TRUE(m_ui.FileRequests().empty());
    EXPECT_EQ(m_page.List()->GetItemText(0, 5), QStringLiteral("да (№ 2)"));
    // Numbers continue in download order: row 0 gets 2 and row 2 gets 3.
    EXPECT_EQ(m_page.List()->GetItemText(2, 5), QStringLiteral("да (№ 3)"));
    m_ui.Reset();
    m_sim.ClearReceived();
    m_page.OnGetNew();
    // Nothing is missing now, so no command is sent and the message says there are no new tracks.
    EXPECT_EQ(DownloadCommands(), 0);
    ASSERT_NE(m_ui.LastMessage(), nullptr);
    EXPECT_TRUE(m_ui.LastMessage()->text.startsWith(QStringLiteral("Новых треков нет")));

    // A page that has read no table reads it before asking.
    CTrackDlg fresh(m_link, m_ui);
    fresh.SetLibraryPath(m_folder.filePath(QStringLiteral("library.sqlite")).toStdString());
    // A fourth track appears on the device, for the fresh page only.
    m_sim.SetTracks({MakeTrack(5, 9, 3), MakeTrack(5, 12, 4), MakeTrack(6, 8, 2),
                     MakeTrack(7, 8, 2)});
    m_ui.Reset();
    m_ui.QueueAnswer(false);
    fresh.OnClearMemory();
    ASSERT_EQ(m_ui.Questions().size(), 1u);
    EXPECT_TRUE(m_ui.Questions()[0].text.contains(
        QStringLiteral("Треков прибора нет в библиотеке полётов: 1 из 4.")))
        << m_ui.Questions()[0].text.toStdString();
    // The clear question made the fresh page read the table first; only the new track is missing,
    // 1 of 4.
    EXPECT_EQ(fresh.List()->GetItemCount(), 4);
}

// A flight kept only with a wrong checksum: marked so, counted as missing by the clear
// question, and taken again by "Получить новые", whose matched copy replaces it.
TEST_F(TrackPage, AFlightKeptWithAWrongChecksumIsTakenAgain) {
    Connect({MakeTrack(5, 9, 3), MakeTrack(5, 12, 4)});
    ReadTable();
    sim::SimFaults faults;
    // The second track arrives with a wrong checksum and is kept.
    faults.badChecksumTrack = 1;
    m_sim.SetFaults(faults);
    Select({1});
    m_ui.QueueFile(KmlPath());
    m_ui.QueueAnswer(true);  // keep it
    m_page.OnGetTrack();
    m_page.WaitForLibrary();
    // The mark shows both in the cell and in its tooltip.
    EXPECT_EQ(m_page.List()->GetItemText(1, 5),
              QStringLiteral("да (№ 1), контрольная сумма не совпала"));
    EXPECT_EQ(m_page.List()->model()->index(1, 5).data(Qt::ToolTipRole).toString(),
              QStringLiteral("да (№ 1), контрольная сумма не совпала"));

    m_ui.Reset();
    m_ui.QueueAnswer(false);
    m_page.OnClearMemory();
    ASSERT_EQ(m_ui.Questions().size(), 1u);
    // The copy with the mismatched checksum is counted apart from the missing track.
    EXPECT_TRUE(m_ui.Questions()[0].text.contains(
        QStringLiteral("Треков прибора нет в библиотеке полётов: 1 из 2, ещё 1 — там только с "
                       "несовпавшей контрольной суммой.")))
        << m_ui.Questions()[0].text.toStdString();

    // Faults are cleared, so the next download arrives matched.
    m_sim.SetFaults({});
    m_ui.Reset();
    m_sim.ClearReceived();
    m_page.OnGetNew();
    m_page.WaitForLibrary();
    // Two commands: one for the missing track and one for the track held only with a wrong
    // checksum.
    EXPECT_EQ(DownloadCommands(), 2);
    EXPECT_EQ(m_page.List()->GetItemText(1, 5), QStringLiteral("да (№ 1)"));
    // Row 1's new copy keeps number 1, and row 0 becomes number 2.
    EXPECT_EQ(m_page.LibraryIds(), (LibraryMarks{LibraryCopy{2, true}, LibraryCopy{1, true}}));
}

TEST_F(TrackPage, ClearMemoryAsksFirst) {
    struct Case {
        const char* name;
        bool confirm;
        std::optional<std::array<uint8_t, 4>> answer;
        uint32_t clears;
        const char* message;  // nullptr: none
        int rowsLeft;
        Icon icon = Icon::Error;
    };
    // A declined clear sends nothing; a confirmed clear empties the table; a refusing answer
    // leaves both rows and reports an error.
    const std::vector<Case> cases = {
        {"declined", false, std::nullopt, 0, nullptr, 2},
        {"cleared", true, std::nullopt, 1, "Память треков очищена.", 0, Icon::Information},
        {"refused", true, std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0x00}, 1,
         "Не удалось очистить память", 2},
    };
    // The port opens once; each case restores the two tracks and reads the table again.
    Connect({MakeTrack(5, 9, 3), MakeTrack(5, 10, 3)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_sim.SetTracks({MakeTrack(5, 9, 3), MakeTrack(5, 10, 3)});
        ReadTable();
        sim::SimFaults faults;
        // An empty clearAnswer lets the simulator answer as it normally does.
        faults.clearAnswer = c.answer;
        m_sim.SetFaults(faults);
        m_ui.QueueAnswer(c.confirm);

        m_page.OnClearMemory();
        // The device empties its memory just after its answer; let it finish first.
        for (int i = 0; i < 200 && c.clears == 1 && !c.answer && !m_sim.Tracks().empty(); ++i) {
            // Only the plainly confirmed case waits, for at most 200 × 5 ms.
            QThread::msleep(5);
        }

        ASSERT_EQ(m_ui.Questions().size(), 1u);
        EXPECT_TRUE(m_ui.Questions()[0].text.contains(QStringLiteral("треки")));
        EXPECT_TRUE(m_ui.Questions()[0].defaultNo);  // Enter alone erases nothing
        EXPECT_EQ(m_sim.Received().clearCount, c.clears);
        if (!c.confirm) {
            EXPECT_TRUE(m_sim.Received().commands.empty());
        }
        if (c.message != nullptr) {
            ASSERT_EQ(m_ui.Messages().size(), 1u);
            EXPECT_EQ(m_ui.Messages()[0].text, QString::fromUtf8(c.message));
            EXPECT_EQ(m_ui.Messages()[0].icon, c.icon);
        } else {
            EXPECT_TRUE(m_ui.Messages().empty());
        }
        EXPECT_EQ(m_page.List()->GetItemCount(), c.rowsLeft);
        if (c.rowsLeft == 0) {
            // After a clear, the memory bar returns to zero and the link holds no tracks.
            EXPECT_EQ(m_page.MemoryBar()->GetPos(), 0);
            EXPECT_TRUE(m_link.m_tracks.empty());
        }
    }
}

// The clear runs on a worker behind a wait box that counts the time left: the window stays
// live while the device erases; a line lost meanwhile is told as lost, with the bytes that
// came in the log.
TEST_F(TrackPage, ClearRunsBehindAWaitBoxAndALostLineIsToldAsLost) {
    Connect({MakeTrack(5, 9, 3)});
    ReadTable();
    sim::SimFaults faults;
    // The device takes 1.5 s to erase, long enough for the box's countdown to show.
    faults.clearDelayMs = 1500;
    m_sim.SetFaults(faults);
    m_ui.QueueAnswer(true);
    PaintFirst(m_page, m_link);
    BoxWatch watch(m_page);

    m_page.OnClearMemory();

    watch.Stop();
    const QString boxText = watch.texts.value(0);
    EXPECT_TRUE(boxText.contains(QStringLiteral("Осталось около"))) << boxText.toStdString();
    // The interface thread was never held for 300 ms during the erase.
    EXPECT_LT(watch.longestGapMs, 300);
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_EQ(m_ui.Messages()[0].text, QStringLiteral("Память треков очищена."));

    // The line goes after two bytes of the answer.
    Connect({MakeTrack(5, 9, 3)});
    ReadTable();
    faults = {};
    faults.hangupAfterBytes = 2;
    m_sim.SetFaults(faults);
    m_ui.QueueAnswer(true);
    bool lost = false;
    // LineLost is the page's signal for a dropped line.
    QObject::connect(&m_page, &CTabDialog::LineLost, [&lost] { lost = true; });
    // The log is cleared, so the count below covers only the clear command's exchange.
    m_log.Log().Clear();

    m_page.OnClearMemory();

    EXPECT_TRUE(lost);
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_TRUE(m_ui.Messages()[0].text.startsWith(QStringLiteral("Связь с прибором потеряна: ")))
        << m_ui.Messages()[0].text.toStdString();
    std::size_t received = 0;
    for (const EchoChunk chunk : m_log.Log().Chunks()) {
        // Only received bytes are counted, not sent ones.
        received += chunk.received ? chunk.bytes.size() : 0;
    }
    EXPECT_EQ(received, 2u);  // EE EE, as they came
}

// Stop during the only track says that track comes whole and keeps the time left in view; the
// second press cuts it short, which is what the pilot asked for and no error.
TEST_F(TrackPage, StopOnTheOnlyTrackSaysItFinishesAndCuttingShortIsNoError) {
    Connect({MakeTrack(5, 9, 3000)});
    ReadTable();
    sim::SimFaults faults;
    faults.pacingBaud = 460800;  // about 2 s for 96 KiB
    m_sim.SetFaults(faults);
    Select({0});
    m_ui.QueueFile(KmlPath());
    int presses = 0;
    QString afterFirst;
    DialogWatcher watcher([&](CTrackProgressDlg& dialog) {
        // The first request comes once the bar passes 5 %.
        if (presses == 0 && dialog.Bar()->value() > 5) {
            dialog.RequestStop();
            presses = 1;
        } else if (presses == 1) {
            afterFirst = dialog.Summary()->text();
            // The second request waits until the summary, after the first one, shows the time
            // left.
            if (afterFirst.contains(QStringLiteral("осталось около"))) {
                dialog.RequestStop();
                presses = 2;
            }
        }
    });

    m_page.OnGetTrack();

    EXPECT_EQ(presses, 2) << afterFirst.toStdString();
    // After the first press, the summary says the last track will be received in full.
    EXPECT_TRUE(afterFirst.contains(QStringLiteral("последний трек будет получен до конца")))
        << afterFirst.toStdString();
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    // A stopped single track writes no file, and this is reported as information, not as an error.
    EXPECT_EQ(m_ui.Messages()[0].text,
              QStringLiteral("Получение треков остановлено. Файл не записан."));
    EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Information);
    EXPECT_FALSE(QFile::exists(KmlPath()));
}

// The format is the one the typed name's extension names; the filter only proposes one.
TEST_F(TrackPage, TypedExtensionChoosesTheFormat) {
    Connect({MakeTrack(5, 9, 3)});
    ReadTable();
    const QString kmlFilter = QStringLiteral(" (Google Earth *.kml) (*.kml)");
    const QString gpxFilter = QStringLiteral("GPX (*.gpx)");
    struct Case {
        const char* name;
        QString filter;
        const char* expected;  // what the file begins its body with
    };
    // An upper-case extension still counts, and a name without one takes the filter's format.
    const std::vector<Case> cases = {
        {"big.gpx", kmlFilter, "<gpx"},
        {"BIG2.GPX", kmlFilter, "<gpx"},
        {"plain.kml", gpxFilter, "<kml"},
        {"noextension", gpxFilter, "<gpx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_ui.Reset();
        Select({0});
        // The filter is queued before the file path.
        m_ui.QueueFilter(c.filter);
        m_ui.QueueFile(KmlPath(c.name));

        m_page.OnGetTrack();

        const QString text = ReadKml(c.name);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.expected))) << text.left(300).toStdString();
        ASSERT_NE(m_ui.LastMessage(), nullptr);
        EXPECT_EQ(m_ui.LastMessage()->icon, Icon::Information);
    }
}

TEST_F(TrackPage, IntervalSettingAndBytes) {
    struct Case {
        QString stored;
        int selected;  // -1: none
        uint8_t sent;
        QString saved;
    };
    // Stored text may be a bare number or include the unit; "не писать" maps to 0x80; an unknown
    // "7" selects nothing, sends 0 and saves an empty value.
    const std::vector<Case> cases = {
        {QStringLiteral("2"), 0, 2, QStringLiteral("2 с")},
        {QStringLiteral("10 с"), 4, 10, QStringLiteral("10 с")},
        {QStringLiteral("не писать"), 5, 0x80, QStringLiteral("Не писать трек")},
        {QStringLiteral("7"), -1, 0, QString()},
    };
    Connect({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // The setting is written before the page is made, so LoadSettings reads it.
        WriteSettingString(QStringLiteral("Track"), QStringLiteral("Interval"), c.stored);
        CTrackDlg page(m_link, m_ui);
        page.LoadSettings();
        EXPECT_EQ(page.IntervalBox()->currentIndex(), c.selected);
        m_ui.Reset();

        page.OnSendInterval();

        // The device has the byte once the message shows; give the line a moment.
        for (int i = 0; i < 100 && m_sim.Received().interval != c.sent; ++i) {
            // Waits up to 100 × 5 ms for the byte to reach the simulator.
            QThread::msleep(5);
        }
        EXPECT_EQ(m_sim.Received().interval, c.sent);
        ASSERT_EQ(m_ui.Messages().size(), 1u);
        EXPECT_EQ(m_ui.Messages()[0].text, QStringLiteral("Временной интервал передан успешно"));
        EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Information);
        page.SaveSettings();
        EXPECT_EQ(ReadSettingString(QStringLiteral("Track"), QStringLiteral("Interval"), "?"),
                  c.saved);
    }
    // With the port closed, sending the interval must end in an error message.
    m_link.m_port.Close();
    CTrackDlg page(m_link, m_ui);
    m_ui.Reset();
    page.OnSendInterval();
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Error);
}

}  // namespace

namespace {

// The bar shows the fraction of the current track: not finite → 0, past the end → full.
TEST(DownloadDialog, BarFollowsTheFraction) {
    GuiTestApp();
    // NaN shows 0, 0.505 shows 50 rather than 51, and 1.5 is held at 100.
    const struct {
        double fraction;
        int position;
    } cases[] = {{std::nan(""), 0}, {0.505, 50}, {1.5, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fraction);
        DeviceLink link;
        // The fraction is set before the dialog is made, so its first tick reads it.
        link.m_progress = c.fraction;
        FakeUserInterface ui;
        // The list of tracks is empty, so nothing is fetched.
        CTrackProgressDlg dialog(link, {}, ui);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);  // nothing to fetch: the first tick ends it
        EXPECT_LT(clock.elapsed(), 2500);
        EXPECT_EQ(dialog.Bar()->value(), c.position);
        EXPECT_TRUE(dialog.Result().saved.empty());
        // There is no link error and nothing saved.
        EXPECT_FALSE(dialog.LinkError().has_value());
    }
}

}  // namespace
