// The UTC, anemometer, marks and route pages through a scripted user, against the simulator.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <cstdlib>
#include <functional>

#include "app/CPelnoraDlg.h"
#include "controls/CMyListCtrl.h"
#include "controls/CMyTabCtrl.h"
#include "controls/CWaitBox.h"
#include "controls/Settings.h"
#include "link/DataFormats.h"
#include "link/DeviceException.h"
#include "link/DeviceLink.h"
#include "marks_route/CAnemometerDlg.h"
#include "marks_route/CPocketlogDlg.h"
#include "marks_route/CRouteDlg.h"
#include "marks_route/CUtcTimeDlg.h"
#include "marks_route/MarksExchange.h"
#include "sim/DeviceSimulator.h"
#include "support/FakeUserInterface.h"
#include "support/GuiTestApp.h"
#include "support/OffInterfaceThread.h"
#include "support/StubTransport.h"
#include "tracks/CTrackDlg.h"

namespace {

using Icon = UserInterface::Icon;
// Expected text of the refusal for a field that does not hold a value from 0 to 255; the tests
// below expect it with Icon::None, unlike the range errors, which come with Icon::Error.
const QString kByteRefusal = "Enter an integer between 0 and 255.";

// The port at a given pace (bytes a second), hung up after a given count of bytes written.
class PacedLine : public StubTransport {
public:
    PacedLine(MCommunication::Transport& port, int bytesPerSecond,
              std::optional<int64_t> hangUpAfter = std::nullopt)
        : m_port(port), m_bytesPerSecond(bytesPerSecond), m_hangUpAfter(hangUpAfter) {}

    int32_t Read(uint8_t* buffer, int32_t count) override { return m_port.Read(buffer, count); }
    int32_t ReadPending(uint8_t* buffer, int32_t count) override {
        return m_port.ReadPending(buffer, count);
    }
    // Bytes go out one at a time so the hang-up can land on an exact byte. The check comes before
    // each write, so exactly hangUpAfter bytes reach the port; with 600, the 601st byte throws EIO
    // instead. After every tenth byte it sleeps 10000 / bytesPerSecond ms; at 1000 bytes a second
    // that is 10 ms per 10 bytes, so 1202 bytes take about 1.2 s.
    int32_t Write(const uint8_t* buffer, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) {
            if (m_hangUpAfter && m_written >= *m_hangUpAfter) {
                throw MCommunication::ComException(EIO);
            }
            m_port.Write(buffer + i, 1);
            if (++m_written % 10 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10000 / m_bytesPerSecond));
            }
        }
        // Returns the full count, because any shortfall is reported by the exception above rather
        // than by a short write.
        return count;
    }
    void GetTimeouts(int32_t& readMs, int32_t& writeMs) const override {
        m_port.GetTimeouts(readMs, writeMs);
    }
    void SetTimeouts(int32_t readMs, int32_t writeMs) override {
        m_port.SetTimeouts(readMs, writeMs);
    }

private:
    // Held by reference, so the wrapped port must outlive this object.
    MCommunication::Transport& m_port;
    int m_bytesPerSecond;
    std::optional<int64_t> m_hangUpAfter;
    // Counts every byte passed to the port over this object's whole life, not per call, so the
    // hang-up point spans several writes.
    int64_t m_written = 0;
};

// Builds count identical 8-byte marks for tests that only care how many marks arrive.
std::vector<std::array<uint8_t, 8>> SomeMarks(int count) {
    return std::vector<std::array<uint8_t, 8>>(
        static_cast<std::size_t>(count), {0x37, 0x2D, 0x0D, 0xAC, 0x25, 0x25, 0x01, 0x7C});
}

// Counts the "<Placemark>" occurrences in the file, one per written mark; returns -1 when the file
// cannot be opened, so an unwritten file never counts as zero marks.
int Placemarks(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("<Placemark>")) : -1;
}

class PagesTest : public ::testing::Test {
protected:
    // Each test starts from empty settings, so remembered filters and UTC offsets from earlier
    // tests cannot leak in. A temporary directory that failed to be created aborts the test before
    // any file is written.
    void SetUp() override {
        ClearTestSettings();
        BuildDeviceCharTable();
        ASSERT_TRUE(m_dir.isValid());
    }
    // Connects a window to the simulator (with the given faults) and forgets the query.
    void Connect(const sim::SimFaults& faults = {}) {
        // Faults are set before Start so that they apply from the first byte, the connection query
        // included.
        m_sim.SetFaults(faults);
        const QString path = QString::fromStdString(m_sim.Start());
        m_window.PortBox()->setEditText(path);
        m_window.SpeedBox()->setCurrentText("115200");
        m_window.ConnectButton()->click();
        // The button label switching to its disconnect text is what proves the connection took;
        // '&' is stripped because it is only the keyboard-mnemonic marker.
        ASSERT_EQ(m_window.ConnectButton()->text().remove(QLatin1Char('&')), "Отключиться");
        // Drops whatever the connection itself showed or asked, so the message checks in each test
        // see only its own action.
        m_ui.Reset();
    }
    // Commands the device received after the connection's query.
    std::vector<uint8_t> Commands() {
        // Works on a copy of the simulator's record. Only a single 0x33 at the very front is
        // removed; an empty record stays empty.
        std::vector<uint8_t> commands = m_sim.Received().commands;
        if (!commands.empty() && commands.front() == 0x33) {
            commands.erase(commands.begin());
        }
        return commands;
    }
    template <typename Page>
    Page* PageAt(int index) {
        // Unchecked cast: the index must name a page of the requested type.
        return static_cast<Page*>(m_window.Tabs()->Page(index));
    }
    void ExpectOnlyMessage(const QString& text, Icon icon) {
        // Asserted first so that index 0 below is valid; a second message fails here instead of
        // being silently ignored.
        ASSERT_EQ(m_ui.Messages().size(), 1u);
        EXPECT_EQ(m_ui.Messages()[0].text, text);
        EXPECT_EQ(m_ui.Messages()[0].icon, icon);
    }
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        // The file is closed when the QFile goes out of scope, so the bytes are on disk before the
        // caller hands the path to the application. The path is returned even if opening failed,
        // letting the test go on to its own failure.
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Members are built in declaration order, so the application object exists before any widget.
    // The window comes last because it is given the fake interface, which therefore outlives it.
    QApplication& m_app = GuiTestApp();  // before any widget
    QTemporaryDir m_dir;
    FakeUserInterface m_ui;
    sim::DeviceSimulator m_sim;
    CPelnoraDlg m_window{&m_ui};
};

// ---- UTC page ----

TEST_F(PagesTest, UtcOffsetIsSentWhenInRange) {
    Connect();
    auto* page = PageAt<CUtcTimeDlg>(CMyTabCtrl::kUtcPage);
    struct Case {
        const char* hours;
        const char* minutes;
        uint8_t h, m;
    };
    // The third case shows how lenient field parsing is: " +3.5" yields 3 and "12abc" yields 12,
    // so leading space, a plus sign and trailing characters are tolerated as long as a leading
    // integer is there.
    for (const Case& c :
         {Case{"23", "59", 23, 59}, Case{"0", "0", 0, 0}, Case{" +3.5", "12abc", 3, 12}}) {
        m_ui.Reset();
        page->HoursField()->setText(c.hours);
        page->MinutesField()->setText(c.minutes);
        page->SendButton()->click();
        ExpectOnlyMessage("Сдвиг времени передан успешно", Icon::Information);
        const std::array<uint8_t, 2> expected = {c.h, c.m};
        // The device gets the offset asynchronously, so the test polls with events running for up
        // to 3 s instead of checking once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_sim.Received().utcOffset == expected; }, 3000))
            << c.hours;
        // Stored at once: the track page's times use the offset the device now has.
        EXPECT_EQ(ReadSettingInt(kUtcSettingsSection, kUtcHourSetting, -1), c.h);
        EXPECT_EQ(ReadSettingInt(kUtcSettingsSection, kUtcMinuteSetting, -1), c.m);
    }
}

TEST_F(PagesTest, UtcRangeAndFieldRefusalsSendNothing) {
    Connect();
    auto* page = PageAt<CUtcTimeDlg>(CMyTabCtrl::kUtcPage);
    m_window.show();
    struct Case {
        const char* hours;
        const char* minutes;
        QString message;
        Icon icon;
    };
    const Case cases[] = {
        {"24", "60", "Значение поля Часы должно быть от 0 до 23", Icon::Error},  // hours first
        {"5", "60", "Значение поля Минуты должно быть от 0 до 59", Icon::Error},
        {"-1", "0", kByteRefusal, Icon::None},
        {"256", "0", kByteRefusal, Icon::None},
        {"abc", "0", kByteRefusal, Icon::None},
        {"", "0", kByteRefusal, Icon::None},
        {"1", "x", kByteRefusal, Icon::None},
    };
    for (const Case& c : cases) {
        m_ui.Reset();
        page->HoursField()->setText(c.hours);
        page->MinutesField()->setText(c.minutes);
        page->SendButton()->click();
        ExpectOnlyMessage(c.message, c.icon);
    }
    // Gives any stray command 50 ms to reach the simulator before asserting that none came.
    QTest::qWait(50);
    EXPECT_TRUE(Commands().empty());
}

// There is no Connect here, so the first send only serves to store 7 and 8 in the page; the link
// error it raises is cleared. Focus can only be checked once the window is really active, hence
// the activation and the wait.
TEST_F(PagesTest, RefusedFieldKeepsItsValueAndTakesTheFocusSelected) {
    auto* page = PageAt<CUtcTimeDlg>(CMyTabCtrl::kUtcPage);
    m_window.show();
    QApplication::setActiveWindow(&m_window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    page->HoursField()->setText("7");
    page->MinutesField()->setText("8");
    page->SendButton()->click();  // no port: a link error, but the members are read
    m_ui.Reset();
    page->HoursField()->setText("abc");
    page->MinutesField()->setText("9");
    page->SendButton()->click();
    ExpectOnlyMessage(kByteRefusal, Icon::None);
    EXPECT_EQ(page->Hours(), 7);
    // The minutes field holds "9" but the page keeps 8: reading stops at the refused hours field,
    // and nothing after it is taken.
    EXPECT_EQ(page->Minutes(), 8);  // after the refused field nothing is read
    EXPECT_TRUE(page->HoursField()->hasFocus());
    EXPECT_EQ(page->HoursField()->selectedText(), "abc");
}

// ---- Anemometer page ----

TEST_F(PagesTest, CalibrationQuotientRules) {
    Connect();
    auto* page = PageAt<CAnemometerDlg>(CMyTabCtrl::kAnemometerPage);
    const QString tooBig =
        "Вы ввели неправильные данные!\nРезультат деления калибровочного анемометра на "
        "бортовой анемометр не может быть больше 1.5";
    const QString tooSmall =
        "Вы ввели неправильные данные!\nРезультат деления калибровочного анемометра на "
        "бортовой анемометр не может быть меньше 0.5";
    const QString sent = "Калибровка передана успешно";
    struct Case {
        const char* reference;
        const char* onboard;
        QString message;
    };
    // The page checks reference divided by onboard against 0.5 and 1.5, bounds included. So
    // 150/100 = 1.5 and 50/100 = 0.5 pass, while 151/100 = 1.51 and 49/100 = 0.49 are refused.
    // 10/0 is infinite, hence too big; 0/10 = 0, hence too small.
    const Case cases[] =
        {
            {"150", "100", sent},    {"151", "100", tooBig}, {"50", "100", sent},
            {"49", "100", tooSmall}, {"10", "0", tooBig},    {"0", "10", tooSmall},
            {"0", "0", sent},  // not a number passes both tests
        };
    for (const Case& c : cases) {
        m_ui.Reset();
        // The count before the send lets each case check that exactly one command was added on
        // success and none on refusal.
        const auto before = m_sim.Received().commands.size();
        page->ReferenceField()->setText(c.reference);
        page->OnboardField()->setText(c.onboard);
        page->OnSendCalibration();
        ExpectOnlyMessage(c.message, c.message == sent ? Icon::Information : Icon::Error);
        if (c.message == sent) {
            // What the device receives is the two entered numbers as they stand, one byte each,
            // not the quotient.
            const std::array<uint8_t, 2> expected = {uint8_t(QString(c.reference).toInt()),
                                                     uint8_t(QString(c.onboard).toInt())};
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return m_sim.Received().calibration == expected; }, 3000))
                << c.reference;
            EXPECT_EQ(m_sim.Received().commands.size(), before + 1);
        } else {
            QTest::qWait(20);
            EXPECT_EQ(m_sim.Received().commands.size(), before) << c.reference;
        }
    }
}

// ---- Marks page ----

TEST_F(PagesTest, MarksAreWrittenToTheChosenFile) {
    // Marks are loaded before Connect so that the simulator answers with them from the start.
    m_sim.SetMarks({{0x37, 0x2D, 0x0D, 0xAC, 0x25, 0x25, 0x01, 0x7C},
                    {0x37, 0x2D, 0x0D, 0xAC, 0x25, 0x25, 0x01, 0x7C}});
    Connect();
    const QString path = m_dir.filePath("Points.kml");
    m_ui.QueueFile(path);
    PageAt<CPocketlogDlg>(CMyTabCtrl::kMarksPage)->GetButton()->click();
    ASSERT_EQ(m_ui.FileRequests().size(), 1u);
    // Marks are saved, so a save dialog is expected, with KML offered by default and GPX as the
    // other choice.
    EXPECT_TRUE(m_ui.FileRequests()[0].save);
    EXPECT_EQ(m_ui.FileRequests()[0].filter, kKmlFilter + ";;GPX (*.gpx)");
    EXPECT_EQ(m_ui.FileRequests()[0].selectedFilter, kKmlFilter);
    ExpectOnlyMessage("Метки получены успешно", Icon::Information);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The file name's base, "Points", is reused in the mark names; "Points2" is the second of the
    // two marks.
    EXPECT_TRUE(text.contains("<name>Points2</name>"));
    EXPECT_TRUE(text.contains("<coordinates>37.6173,55.7558</coordinates>"));
}

// The file is written on a worker behind a wait box: the window stays live while the disk is
// slow (here a FIFO that only the interface thread reads).
TEST_F(PagesTest, MarksFileIsWrittenOffTheInterfaceThread) {
    m_sim.SetMarks({{0x37, 0x2D, 0x0D, 0xAC, 0x25, 0x25, 0x01, 0x7C}});
    Connect();
    const QString path = m_dir.filePath("slow.kml");
    FifoOnInterfaceThread fifo(path, QStringLiteral("Запись файла меток…"));
    // The FIFO must exist before the chosen path is queued, or the page would write an ordinary
    // file and the test would prove nothing about threads.
    ASSERT_TRUE(fifo.Made());
    m_ui.QueueFile(path);
    PageAt<CPocketlogDlg>(CMyTabCtrl::kMarksPage)->GetButton()->click();
    ExpectOnlyMessage("Метки получены успешно", Icon::Information);
    // Only the first 300 characters go into the failure output, to keep it readable.
    EXPECT_TRUE(fifo.Received().contains("<coordinates>37.6173,55.7558</coordinates>"))
        << fifo.Received().left(300).toStdString();
}

// GPX chosen: waypoints with their names, read back by xmllint; the choice is offered first
// the next time.
TEST_F(PagesTest, MarksAsGpxAreRemembered) {
    m_sim.SetMarks({{0x37, 0x2D, 0x0D, 0xAC, 0x25, 0x25, 0x01, 0x7C},
                    {0x37, 0x2D, 0x0D, 0xAC, 0x25, 0x25, 0x01, 0x7C}});
    Connect();
    const QString path = m_dir.filePath("Points.gpx");
    // The filter is queued before the file: this dialog answer picks GPX instead of the default
    // KML.
    m_ui.QueueFilter("GPX (*.gpx)");
    m_ui.QueueFile(path);
    auto* page = PageAt<CPocketlogDlg>(CMyTabCtrl::kMarksPage);
    page->GetButton()->click();
    ExpectOnlyMessage("Метки получены успешно", Icon::Information);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_EQ(text.count("<wpt "), 2);
    EXPECT_TRUE(text.contains("<name>Points2</name>"));
    EXPECT_TRUE(text.contains("lat=\"55.7558"));
    // xmllint exits with 0 only when the file is well-formed XML. The path is single-quoted so the
    // shell takes it as one argument.
    EXPECT_EQ(std::system(("xmllint --noout '" + path.toStdString() + "'").c_str()), 0);
    m_ui.Reset();
    // An empty answer cancels the second dialog; the point of the second click is only to see
    // which filter is offered first.
    m_ui.QueueFile("");
    page->GetButton()->click();
    ASSERT_EQ(m_ui.FileRequests().size(), 1u);
    EXPECT_EQ(m_ui.FileRequests()[0].selectedFilter, "GPX (*.gpx)");
}

// Marks that came only in part never replace an older file: they go beside it, named.
TEST_F(PagesTest, MarksThatCameInPartGoBesideAnOlderFile) {
    m_sim.SetMarks({{0x37, 0x2D, 0x0D, 0xAC, 0x25, 0x25, 0x01, 0x7C},
                    {0x37, 0x2D, 0x0D, 0xAC, 0x25, 0x25, 0x01, 0x7C}});
    Connect();
    sim::SimFaults faults;
    // Set after Connect, so the connection itself is unaffected and only the marks answer is cut
    // short, after 1 of the 2 marks.
    faults.marksSent = 1;
    m_sim.SetFaults(faults);
    const QString path = WriteFile("Points.kml", "good");
    m_ui.QueueFile(path);
    PageAt<CPocketlogDlg>(CMyTabCtrl::kMarksPage)->GetButton()->click();
    // The partial file takes the chosen name with "-неполный" added before the extension, in the
    // same folder.
    const QString beside = m_dir.filePath("Points-неполный.kml");
    ExpectOnlyMessage("Получена 1 метка из 2. Записаны в файл " + beside, Icon::Error);
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "good");
    QFile file(beside);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count("<Placemark>"), 1);
}

// Fewer marks than announced: the ones that came are written, and the message says so.
TEST_F(PagesTest, MarksThatDidNotComeAreNotWrittenAndAreCounted) {
    m_sim.SetMarks({{0x37, 0x2D, 0x0D, 0xAC, 0x25, 0x25, 0x01, 0x7C},
                    {0x37, 0x2D, 0x0D, 0xAC, 0x25, 0x25, 0x01, 0x7C},
                    {0x37, 0x2D, 0x0D, 0xAC, 0x25, 0x25, 0x01, 0x7C}});
    Connect();
    sim::SimFaults faults;
    // No file exists yet at the chosen path, so the 2 marks that came go straight into it; nothing
    // goes beside.
    faults.marksSent = 2;
    m_sim.SetFaults(faults);
    const QString path = m_dir.filePath("Points.kml");
    m_ui.QueueFile(path);
    PageAt<CPocketlogDlg>(CMyTabCtrl::kMarksPage)->GetButton()->click();
    ExpectOnlyMessage("Получено 2 метки из 3.", Icon::Error);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_EQ(text.count("<Placemark>"), 2);
    // Marks that never arrived are left out, not written as zero coordinates.
    EXPECT_FALSE(text.contains("<coordinates>0,0</coordinates>"));
}

TEST_F(PagesTest, MarksCancelSendsNothingAndNoMarksWriteNoFile) {
    Connect();
    // An empty file answer means the user cancelled: no message, and no command reaches the
    // device.
    m_ui.QueueFile("");
    auto* page = PageAt<CPocketlogDlg>(CMyTabCtrl::kMarksPage);
    page->OnGetMarks();
    EXPECT_TRUE(m_ui.Messages().empty());
    QTest::qWait(50);
    EXPECT_TRUE(Commands().empty());

    // With no marks on the device the page still reports success, and the chosen file keeps its
    // old contents instead of being emptied.
    m_sim.SetMarks({});
    const QString path = WriteFile("old.kml", "keep me");
    m_ui.QueueFile(path);
    page->OnGetMarks();
    ExpectOnlyMessage("Метки получены успешно", Icon::Information);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");
}

TEST_F(PagesTest, MarksFailuresAreErrorBoxes) {
    sim::SimFaults faults;
    faults.silentCommands = {0x55};
    Connect(faults);
    // Shorter timeouts make the unanswered request fail in 150 ms rather than after the link's
    // usual wait.
    m_window.Link().m_port.SetTimeouts(150, 150);
    auto* page = PageAt<CPocketlogDlg>(CMyTabCtrl::kMarksPage);
    const QString path = m_dir.filePath("silent.kml");
    m_ui.QueueFile(path);
    page->OnGetMarks();  // the device does not answer
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Error);
    EXPECT_FALSE(QFile::exists(path));

    m_ui.Reset();
    faults.silentCommands.clear();
    m_sim.SetFaults(faults);
    m_sim.SetMarks({{0x37, 0x2D, 0x0D, 0xAC, 0x25, 0x25, 0x01, 0x7C}});
    // The folder does not exist, so writing fails; the error text has to name the path.
    m_ui.QueueFile(m_dir.filePath("no-such-folder/marks.kml"));
    page->OnGetMarks();  // the file cannot be written
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Error);
    EXPECT_TRUE(m_ui.Messages()[0].text.contains("no-such-folder"));

    m_ui.Reset();
    // Clicking the button while connected disconnects, so the next request meets a closed link and
    // neither writes nor creates a file.
    m_window.ConnectButton()->click();  // disconnected: the link error is shown
    m_ui.QueueFile(m_dir.filePath("closed.kml"));
    page->OnGetMarks();
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Error);
    EXPECT_FALSE(QFile::exists(m_dir.filePath("closed.kml")));
}

// The marks are read on a worker behind a box counting the time down: the window keeps
// processing its events; cancel stops the read and the marks that came whole are written,
// counted as part of the announced ones.
TEST_F(PagesTest, MarksReadStaysLiveAndCancelKeepsWhatCame) {
    m_sim.SetMarks(SomeMarks(255));
    Connect();
    sim::SimFaults faults;
    // The answer is 1 count byte plus 8 bytes for each of the 255 marks: 1 + 255 * 8 = 2041 bytes.
    faults.pacingBaud = 9600;  // about 2 s for the 2041 bytes
    m_sim.SetFaults(faults);
    const QString path = m_dir.filePath("Points.kml");
    m_ui.QueueFile(path);
    PaintFirst(m_window, m_window.Link());
    BoxWatch watch(m_window, 500);

    PageAt<CPocketlogDlg>(CMyTabCtrl::kMarksPage)->OnGetMarks();

    EXPECT_TRUE(watch.pressed);
    // A gap of under 300 ms between observed events shows the event loop kept running during the
    // read.
    EXPECT_LT(watch.longestGapMs, 300);
    ASSERT_FALSE(watch.texts.isEmpty());
    EXPECT_TRUE(watch.texts.front().startsWith(QStringLiteral("Чтение меток…\nОсталось около ")))
        << watch.texts.join(" | ").toStdString();
    const int kept = Placemarks(path);
    EXPECT_GT(kept, 0);
    // Cancelled part way, so some whole marks are kept, but not all 255; the message counts them
    // against the 255 announced.
    EXPECT_LT(kept, 255);
    ExpectOnlyMessage(QString::fromStdString(MarksIncompleteText(std::size_t(kept), 255)),
                      Icon::Error);
    // The cancel flag is cleared afterwards, so the next command on the link is not cancelled at
    // once. A cancel also leaves the connection up.
    EXPECT_FALSE(m_window.Link().m_cancel.load());
    EXPECT_TRUE(m_window.ConnectButton()->isChecked());
}

// The line goes during the marks: told as lost, the window shows itself disconnected, and the
// marks that came whole are kept beside the older file (none came: nothing is written).
TEST_F(PagesTest, MarksLineLostMidwayIsToldAsLostAndKeepsTheWholeMarks) {
    struct Case {
        // With 1 + 3 * 8 + 5 = 30, the count byte and three whole marks get through, plus 5 bytes
        // of a fourth, which is dropped. With 1, only the count arrives and no mark is whole.
        uint64_t hangUpAfter;  // answer bytes: the count, then 8 a mark
        int kept;
    };
    for (const Case c : {Case{1 + 3 * 8 + 5, 3}, Case{1, 0}}) {
        SCOPED_TRACE(c.kept);
        // Stopping first gives each case a fresh simulator, since the previous case hung up the
        // line.
        m_sim.Stop();
        m_sim.SetMarks(SomeMarks(10));
        Connect();
        sim::SimFaults faults;
        faults.hangupAfterBytes = c.hangUpAfter;
        m_sim.SetFaults(faults);
        const QString path = WriteFile("Points.kml", "good");
        const QString beside = m_dir.filePath("Points-неполный.kml");
        // Removes the partial file left by the earlier case, so the no-file check of the second
        // case cannot see it.
        QFile::remove(beside);
        m_ui.QueueFile(path);

        PageAt<CPocketlogDlg>(CMyTabCtrl::kMarksPage)->OnGetMarks();

        ASSERT_EQ(m_ui.Messages().size(), 1u);
        const QString text = m_ui.Messages()[0].text;
        EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Error);
        EXPECT_TRUE(text.startsWith(QStringLiteral("Связь с прибором потеряна: "))) << text.toStdString();
        EXPECT_FALSE(m_window.Link().m_port.IsOpen());
        EXPECT_FALSE(m_window.ConnectButton()->isChecked());
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "good");
        if (c.kept == 0) {
            // With nothing kept, the message is only the lost-line line, with no second line about
            // a file.
            EXPECT_FALSE(text.contains(QLatin1Char('\n'))) << text.toStdString();
            EXPECT_FALSE(QFile::exists(beside));
        } else {
            EXPECT_TRUE(text.endsWith(QStringLiteral("\nПолучено 3 метки из 10. Записаны в файл ") +
                                      beside))
                << text.toStdString();
            EXPECT_EQ(Placemarks(beside), c.kept);
        }
    }
}

// ---- Route page ----

QByteArray RouteKml(const QString& placemarks) {
    // Wraps the given placemarks in a minimal KML document with a Folder, encoded as UTF-8.
    return (R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2"><Document><Folder>)" +
            placemarks + "</Folder></Document></kml>\n")
        .toUtf8();
}

TEST_F(PagesTest, RouteIsUploadedFromTheChosenFile) {
    Connect();
    const QString path =
        WriteFile("route.kml",
                  RouteKml("<Placemark><name>Москва</name><Point><coordinates>37.6173,55.7558"
                           "</coordinates></Point></Placemark>"
                           "<Placemark><name>A1</name><Point><coordinates>0,0</coordinates></Point>"
                           "</Placemark>"));
    m_ui.QueueFile(path);
    PageAt<CRouteDlg>(CMyTabCtrl::kRoutePage)->OpenAndSendButton()->click();
    ASSERT_EQ(m_ui.FileRequests().size(), 1u);
    EXPECT_FALSE(m_ui.FileRequests()[0].save);
    EXPECT_EQ(m_ui.FileRequests()[0].filter, kRouteFilter);
    ExpectOnlyMessage("Маршрут передан успешно", Icon::Information);
    ASSERT_TRUE(m_sim.WaitForRoute(1, 3000));
    // 25 bytes: one leading byte, then 12 for each of the two points, matching the 1 + 100 * 12
    // size checked in the paced upload below.
    const std::vector<uint8_t> expected = {0x18, 0x37, 0x2D, 0x0D, 0x98, 0x25, 0x25, 0x01, 0x7C,
                                           0x4D, 0x6F, 0x63, 0xBA, 0,    0,    0,    0,    0,
                                           0,    0,    0,    0x41, 0x31, 0,    0};
    EXPECT_EQ(m_sim.Route(), expected);
}

TEST_F(PagesTest, RouteRefusalsSendNothing) {
    Connect();
    QString many;
    // 256 placemarks are expected to be refused as too many for a route.
    for (int i = 0; i < 256; ++i) {
        many += "<Placemark><name>P</name></Placemark>";
    }
    const QString cases[] = {
        m_dir.filePath("missing.kml"),
        WriteFile("broken.kml", "<kml><Document><Placemark></Document>"),
        WriteFile("many.kml", RouteKml(many)),
    };
    auto* page = PageAt<CRouteDlg>(CMyTabCtrl::kRoutePage);
    for (const QString& path : cases) {
        m_ui.Reset();
        m_ui.QueueFile(path);
        page->OnOpenAndSend();
        ASSERT_EQ(m_ui.Messages().size(), 1u) << path.toStdString();
        EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Error);
        EXPECT_FALSE(m_ui.Messages()[0].text.isEmpty());
    }
    m_ui.Reset();
    m_ui.QueueFile("");  // cancelled
    page->OnOpenAndSend();
    EXPECT_TRUE(m_ui.Messages().empty());
    QTest::qWait(50);
    EXPECT_TRUE(Commands().empty());
}

// A route of 100 points on a line of 1000 bytes a second: the upload runs on a worker behind a
// box counting its line time down, the window keeps processing its events, and the success is
// told once every byte has gone. Hung up half way, it is told as lost and nothing as sent.
TEST_F(PagesTest, RouteUploadStaysLiveAndALineLostMidwayIsToldAsLost) {
    QString points;
    // Each name differs, so every point is a distinct placemark.
    for (int i = 0; i < 100; ++i) {
        points += QStringLiteral("<Placemark><name>P%1</name><Point><coordinates>37.6,55.7"
                                 "</coordinates></Point></Placemark>")
                      .arg(i);
    }
    const QString path = WriteFile("route.kml", RouteKml(points));
    Connect();
    auto* page = PageAt<CRouteDlg>(CMyTabCtrl::kRoutePage);
    DeviceLink& link = m_window.Link();
    {
        PacedLine line(link.m_port, 1000);  // about 1.2 s for the 1202 bytes
        // The link writes through the paced wrapper for this block only. It is pointed back at the
        // real port before the wrapper is destroyed, so it never keeps a pointer to a dead object.
        link.m_transport = &line;
        PaintFirst(m_window, link);
        BoxWatch watch(m_window);
        m_ui.QueueFile(path);
        page->OnOpenAndSend();
        link.m_transport = &link.m_port;
        EXPECT_LT(watch.longestGapMs, 300);
        ASSERT_FALSE(watch.texts.isEmpty());
        EXPECT_TRUE(
            watch.texts.back().startsWith(QStringLiteral("Передача маршрута…\nОсталось около ")))
            << watch.texts.join(" | ").toStdString();
    }
    ExpectOnlyMessage("Маршрут передан успешно", Icon::Information);
    ASSERT_TRUE(m_sim.WaitForRoute(1, 3000));
    // One leading byte plus 12 bytes for each of the 100 points.
    EXPECT_EQ(m_sim.Route().size(), 1u + 100 * 12);

    m_ui.Reset();
    {
        // Hangs up after 600 bytes, about half of the upload. The 601st byte throws EIO, whose
        // text is "Input/output error".
        PacedLine line(link.m_port, 1000, 600);
        link.m_transport = &line;
        m_ui.QueueFile(path);
        page->OnOpenAndSend();
        link.m_transport = &link.m_port;
    }
    ExpectOnlyMessage("Связь с прибором потеряна: Input/output error", Icon::Error);
    EXPECT_FALSE(link.m_port.IsOpen());
    // The lost line leaves the port closed and the window showing itself disconnected.
    EXPECT_FALSE(m_window.ConnectButton()->isChecked());
}

// ---- A lost line ----

// Whatever page's command meets the hung-up line, the window closes the port, shows itself
// disconnected, and the user gets one box saying the line is lost.
TEST_F(PagesTest, LostLineDisconnectsAndSaysSoOnce) {
    const QString route =
        WriteFile("route.kml", RouteKml("<Placemark><name>A1</name><Point><coordinates>37.6,55.7"
                                        "</coordinates></Point></Placemark>"));
    const QString marks = m_dir.filePath("marks.kml");
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    // Each case's action is a lambda capturing the fixture by reference, so the same checks can
    // run after every page's command.
    const Case cases[] = {
        {"utc", [&] { PageAt<CUtcTimeDlg>(CMyTabCtrl::kUtcPage)->SendButton()->click(); }},
        {"anemometer",
         [&] {
             auto* page = PageAt<CAnemometerDlg>(CMyTabCtrl::kAnemometerPage);
             page->ReferenceField()->setText("100");
             page->OnboardField()->setText("100");
             page->SendButton()->click();
         }},
        {"marks",
         [&] {
             m_ui.QueueFile(marks);
             PageAt<CPocketlogDlg>(CMyTabCtrl::kMarksPage)->GetButton()->click();
         }},
        {"route",
         [&] {
             m_ui.QueueFile(route);
             PageAt<CRouteDlg>(CMyTabCtrl::kRoutePage)->OpenAndSendButton()->click();
         }},
        {"track table", [&] { PageAt<CTrackDlg>(CMyTabCtrl::kTrackPage)->OnGetTable(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stopping the simulator before Connect starts each case from a fresh simulator; stopping
        // it again after Connect plays the adapter being pulled while the window still believes it
        // is connected.
        m_sim.Stop();
        Connect();
        // The anemometer send button is used as the sign of a live connection here; its disabling
        // after the loss is checked below.
        ASSERT_TRUE(m_window.AnemometerPage()->SendButton()->isEnabled());
        m_sim.Stop();  // the adapter is pulled
        c.act();
        ASSERT_EQ(m_ui.Messages().size(), 1u);
        EXPECT_TRUE(m_ui.Messages()[0].text.startsWith("Связь с прибором потеряна: "))
            << m_ui.Messages()[0].text.toStdString();
        EXPECT_TRUE(m_ui.Messages()[0].text.endsWith("Input/output error"))
            << m_ui.Messages()[0].text.toStdString();
        EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Error);
        EXPECT_FALSE(m_window.Link().m_port.IsOpen());
        EXPECT_FALSE(m_window.ConnectButton()->isChecked());
        EXPECT_EQ(m_window.ConnectButton()->text().remove(QLatin1Char('&')), "Подключиться");
        EXPECT_FALSE(m_window.AnemometerPage()->SendButton()->isEnabled());
        EXPECT_TRUE(m_window.PortBox()->isEnabled());
        // The marks file is never created, even for the marks case, since nothing came.
        EXPECT_FALSE(QFile::exists(marks));
    }
}

TEST_F(PagesTest, LostLineDuringADownloadKeepsTheTracksThatArrived) {
    m_sim.SetTracks(
        {sim::DeviceSimulator::MakeBigTrack(50), sim::DeviceSimulator::MakeBigTrack(400)});
    Connect();
    auto* page = PageAt<CTrackDlg>(CMyTabCtrl::kTrackPage);
    page->OnGetTable();
    ASSERT_EQ(page->List()->GetItemCount(), 2);
    m_ui.Reset();
    sim::SimFaults faults;
    // 50 * 32 + 34 + 100 * 32 = 4834 bytes may pass before the hang-up.
    faults.hangupAfterBytes = 50 * 32 + 34 + 100 * 32;  // the first track, part of the second
    m_sim.SetFaults(faults);
    page->List()->SetRowSelected(0, true);
    page->List()->SetRowSelected(1, true);
    const QString path = m_dir.filePath("tracks.kml");
    m_ui.QueueFile(path);
    // Any question the window asks during the download is answered no.
    m_ui.SetDefaultAnswer(false);
    page->OnGetTrack();
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_TRUE(m_ui.Messages()[0].text.startsWith("Связь с прибором потеряна: "))
        << m_ui.Messages()[0].text.toStdString();
    EXPECT_FALSE(m_window.Link().m_port.IsOpen());
    EXPECT_EQ(m_window.ConnectButton()->text().remove(QLatin1Char('&')), "Подключиться");
    QFile kml(path);
    ASSERT_TRUE(kml.open(QIODevice::ReadOnly));
    // Exactly one track, the one that came whole, is in the file; the cut second track is left
    // out.
    EXPECT_EQ(kml.readAll().count("<LineString>"), 1);
}

}  // namespace
