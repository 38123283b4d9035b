// Main window: stored values, the close and OK/Cancel paths, connecting to the simulator.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QProgressBar>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>

#include "app/CPelnoraDlg.h"
#include "app/CTerminalDlg.h"
#include "controls/CLabel.h"
#include "controls/CMyTabCtrl.h"
#include "controls/CWaitBox.h"
#include "controls/Settings.h"
#include "link/DeviceException.h"
#include "marks_route/CAnemometerDlg.h"
#include "marks_route/CUtcTimeDlg.h"
#include "controls/CMyListCtrl.h"
#include "tracks/CTrackDlg.h"
#include "tracks/CTrackProgressDlg.h"
#include "sim/DeviceSimulator.h"
#include "support/FakeUserInterface.h"
#include "support/GuiTestApp.h"
#include "support/OffInterfaceThread.h"

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ClearTestSettings(); }

    // The UTC page is fetched from the tab control by its index and cast to its own type.
    CUtcTimeDlg* Utc(CPelnoraDlg& w) {
        return static_cast<CUtcTimeDlg*>(w.Tabs()->Page(CMyTabCtrl::kUtcPage));
    }
    // Counts the pages visible inside the tab control. The tests expect exactly one, the current
    // page.
    int VisiblePages(CPelnoraDlg& w) {
        int visible = 0;
        for (int i = 0; i < CMyTabCtrl::kPageCount; ++i) {
            visible += w.Tabs()->Page(i)->isVisibleTo(w.Tabs()) ? 1 : 0;
        }
        return visible;
    }

    // The fake interface the window reports to. Tests read its recorded messages, questions and
    // file requests and queue its answers.
    FakeUserInterface m_ui;
};

TEST_F(MainWindowTest, FirstStartShowsTheDefaults) {
    // Settings were cleared in SetUp, so every value here is the window's own default.
    CPelnoraDlg w(&m_ui);
    EXPECT_EQ(w.PortBox()->currentText(), "/dev/ttyUSB0");
    EXPECT_EQ(w.SpeedBox()->currentText(), "110");
    EXPECT_EQ(w.SpeedBox()->count(), 15);
    EXPECT_FALSE(w.ConnectButton()->isChecked());
    EXPECT_EQ(w.ConnectButton()->text().remove(QLatin1Char('&')), "Подключиться");
    EXPECT_EQ(w.Tabs()->GetCurFocus(), 0);
    EXPECT_TRUE(w.Tabs()->Page(0)->isVisibleTo(w.Tabs()));
    EXPECT_EQ(VisiblePages(w), 1);
    EXPECT_EQ(w.TerminalPage()->BytesPerLineBox()->currentText(), "16");
    EXPECT_EQ(Utc(w)->HoursField()->text(), "0");
    EXPECT_EQ(Utc(w)->MinutesField()->text(), "0");
    EXPECT_EQ(w.AnemometerPage()->ReferenceField()->text(), "0");
    EXPECT_EQ(w.AnemometerPage()->OnboardField()->text(), "0");
    // With no connection, the anemometer's send button is off and its warning hidden.
    EXPECT_FALSE(w.AnemometerPage()->SendButton()->isEnabled());
    EXPECT_TRUE(w.AnemometerPage()->Warning()->isHidden());
    // The link writes its log to the terminal page.
    EXPECT_EQ(w.Link().m_terminal, static_cast<LogSink*>(w.TerminalPage()));
}

TEST_F(MainWindowTest, ValuesSurviveCloseAndNewStart) {
    {
        // Values are set through the widgets and stored by close(). The block ends this window
        // before a second one reads them.
        CPelnoraDlg w(&m_ui);
        w.show();
        w.PortBox()->setEditText("/dev/ttyACM7");
        w.SpeedBox()->setCurrentText("9600");
        w.Tabs()->SetCurFocus(CMyTabCtrl::kAnemometerPage);
        w.TerminalPage()->BytesPerLineBox()->setCurrentText("12");
        Utc(w)->HoursField()->setText("5");
        // The minutes are typed but never sent, yet they are stored and come back, as checked
        // below.
        Utc(w)->MinutesField()->setText("30");  // typed, never sent
        w.AnemometerPage()->ReferenceField()->setText("120");
        w.AnemometerPage()->OnboardField()->setText("100");
        w.close();
    }
    CPelnoraDlg w(&m_ui);
    EXPECT_EQ(w.PortBox()->currentText(), "/dev/ttyACM7");
    EXPECT_EQ(w.SpeedBox()->currentText(), "9600");
    EXPECT_EQ(w.Tabs()->GetCurFocus(), CMyTabCtrl::kAnemometerPage);
    EXPECT_TRUE(w.AnemometerPage()->isVisibleTo(w.Tabs()));
    EXPECT_EQ(VisiblePages(w), 1);
    EXPECT_EQ(w.TerminalPage()->BytesPerLineBox()->currentText(), "12");
    EXPECT_EQ(Utc(w)->HoursField()->text(), "5");
    EXPECT_EQ(Utc(w)->MinutesField()->text(), "30");
    EXPECT_EQ(w.AnemometerPage()->ReferenceField()->text(), "120");
    EXPECT_EQ(w.AnemometerPage()->OnboardField()->text(), "100");
    // Neither window raised a message.
    EXPECT_TRUE(m_ui.Messages().empty());
}

// The window comes back at the size the pilot left it.
TEST_F(MainWindowTest, WindowSizeSurvivesCloseAndNewStart) {
    QSize left;
    {
        CPelnoraDlg w(&m_ui);
        w.show();
        // Grown by 37 × 23 from its shown size and then read back, because the window may not take
        // a requested size exactly.
        left = w.size() + QSize(37, 23);
        w.resize(left);
        left = w.size();  // as the window took it
        w.close();
    }
    CPelnoraDlg w(&m_ui);
    EXPECT_EQ(w.size(), left);
}

TEST_F(MainWindowTest, TitleIsTheProgramAndSaysWhenSimulated) {
    CPelnoraDlg w(&m_ui);
    EXPECT_EQ(w.windowTitle(), "Pelnora");
    w.SetSimulatedPort("/dev/pts/77");
    EXPECT_EQ(w.windowTitle(), "Pelnora — симулятор");
}

TEST_F(MainWindowTest, StoredTextsAndIndicesAreRestoredOrFallBack) {
    // Each case stores a tab index, a port text and a speed text, then checks what a new window
    // selects.
    struct Case {
        int tab;
        const char* port;
        const char* speed;
        int expectedTab;
        const char* expectedPort;
        const char* expectedSpeed;
    };
    const Case cases[] = {
        {3, "/dev/ttyUSB1", "9600", 3, "/dev/ttyUSB1", "9600"},
        {9, "my-port", "2560", 0, "my-port", "256000"},  // a prefix selects the first match
        {-1, "", "abc", 0, "", ""},                      // no entry: no selection
    };
    // Settings are written before each window is built, since the window reads them when it is
    // constructed.
    for (const Case& c : cases) {
        WriteSettingInt("", "Tab select", c.tab);
        WriteSettingString("Comport", "Name", c.port);
        WriteSettingString("Comport", "Baud rate", c.speed);
        CPelnoraDlg w(&m_ui);
        EXPECT_EQ(w.Tabs()->GetCurFocus(), c.expectedTab) << c.tab;
        // Whatever the stored index, the page of the chosen tab is the one shown.
        EXPECT_TRUE(w.Tabs()->Page(c.expectedTab)->isVisibleTo(w.Tabs()));
        EXPECT_EQ(VisiblePages(w), 1);
        EXPECT_EQ(w.PortBox()->currentText(), c.expectedPort);
        EXPECT_EQ(w.SpeedBox()->currentText(), c.expectedSpeed);
    }
}

TEST_F(MainWindowTest, StoredBytesAreTakenByTheirLowBits) {
    // Each stored number keeps only its low byte: 300 − 256 = 44, 59 stays 59, 511 − 256 = 255.
    WriteSettingInt("UTC Time", "Hour", 300);
    WriteSettingInt("UTC Time", "Minute", 59);
    WriteSettingInt("Anemometer", "Calibration Anemometer", 511);
    // 99 is not taken, and the line length stays at its default, 16.
    WriteSettingString("Terminal", "Bytes in line", "99");
    CPelnoraDlg w(&m_ui);
    EXPECT_EQ(Utc(w)->HoursField()->text(), "44");
    EXPECT_EQ(Utc(w)->MinutesField()->text(), "59");
    EXPECT_EQ(w.AnemometerPage()->ReferenceField()->text(), "255");
    EXPECT_EQ(w.TerminalPage()->BytesPerLine(), 16);
}

TEST_F(MainWindowTest, SimulatedPortIsShownButNotStored) {
    WriteSettingString("Comport", "Name", "/dev/ttyUSB3");
    {
        CPelnoraDlg w(&m_ui);
        w.show();
        // The simulated port replaces the text shown, but close() leaves the stored name alone.
        w.SetSimulatedPort("/dev/pts/77");
        EXPECT_EQ(w.PortBox()->currentText(), "/dev/pts/77");
        w.close();
    }
    EXPECT_EQ(ReadSettingString("Comport", "Name", ""), "/dev/ttyUSB3");
}

// Connecting against the simulator.
class ConnectTest : public MainWindowTest {
protected:
    // Faults are set before Start so that the simulator applies them from the first command.
    // m_path is the port path Start returns.
    void StartDevice(const sim::SimFaults& faults = {}) {
        m_sim.SetFaults(faults);
        m_path = QString::fromStdString(m_sim.Start());
    }
    sim::DeviceSimulator m_sim;
    QString m_path;
};

TEST_F(ConnectTest, CapabilityTwoEnablesTheAnemometerAndDisconnectEmptiesTheLog) {
    StartDevice();
    CPelnoraDlg w(&m_ui);
    w.PortBox()->setEditText(m_path);
    w.SpeedBox()->setCurrentText("115200");
    // The click returns with the connect done: the port is open and the first exchange is logged
    // by the next line.
    w.ConnectButton()->click();
    ASSERT_TRUE(m_ui.Messages().empty()) << m_ui.Messages()[0].text.toStdString();
    EXPECT_TRUE(w.ConnectButton()->isChecked());
    EXPECT_EQ(w.ConnectButton()->text().remove(QLatin1Char('&')), "Отключиться");
    EXPECT_TRUE(w.AnemometerPage()->SendButton()->isEnabled());
    EXPECT_TRUE(w.AnemometerPage()->Warning()->isHidden());
    EXPECT_TRUE(w.Link().m_port.IsOpen());
    // One byte is sent, 33, and one is received, 02. The capability test below gets another answer
    // and keeps the anemometer off.
    EXPECT_EQ(w.TerminalPage()->DisplayText(), "> 33 \n< 02 \n");
    // Sending the UTC offset adds three sent bytes to the same log.
    Utc(w)->SendButton()->click();
    const QString before = "> 33 \n< 02 \n> BB \n> 00 \n> 00 \n";
    EXPECT_EQ(w.TerminalPage()->DisplayText(), before);

    w.ConnectButton()->click();  // disconnect
    EXPECT_FALSE(w.ConnectButton()->isChecked());
    EXPECT_EQ(w.ConnectButton()->text().remove(QLatin1Char('&')), "Подключиться");
    EXPECT_FALSE(w.AnemometerPage()->SendButton()->isEnabled());
    EXPECT_FALSE(w.Link().m_port.IsOpen());
    // Disconnect clears the log's chunks, but the text shown stays until the next command writes.
    EXPECT_TRUE(w.TerminalPage()->Log().Chunks().empty());
    EXPECT_EQ(w.TerminalPage()->DisplayText(), before);  // until the next command

    // A new connect shows only its own exchange, not the earlier lines.
    w.ConnectButton()->click();  // again: only the new exchange is shown
    EXPECT_EQ(w.TerminalPage()->DisplayText(), "> 33 \n< 02 \n");
}

TEST_F(ConnectTest, EnterAndEscapeNeitherEndTheWindowNorSendAByte) {
    StartDevice();
    CPelnoraDlg w(&m_ui);
    w.show();
    w.PortBox()->setEditText(m_path);
    w.SpeedBox()->setCurrentText("57600");
    w.ConnectButton()->click();
    // The rest of the test needs a working connect, so a failure here stops it.
    ASSERT_EQ(w.ConnectButton()->text().remove(QLatin1Char('&')), "Отключиться");
    w.Tabs()->SetCurFocus(CMyTabCtrl::kUtcPage);
    Utc(w)->HoursField()->setText("5");
    const std::size_t chunks = w.TerminalPage()->Log().Chunks().size();
    const std::size_t commands = m_sim.Received().commands.size();
    // Both UTC fields, the tab bar, the speed box and the window itself each receive every key.
    QWidget* targets[] = {Utc(w)->HoursField(), Utc(w)->MinutesField(), w.Tabs()->TabBar(),
                          w.SpeedBox(), &w};
    for (QWidget* target : targets) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            target->setFocus();
            // Keypad Enter arrives with KeypadModifier, so it is sent that way to cover both Enter
            // keys.
            QTest::keyClick(target, key,
                            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_TRUE(w.isVisible()) << target->metaObject()->className() << " " << key;
            // result() stays 0, so no key ended the dialog through accept or reject.
            EXPECT_EQ(w.result(), 0);
        }
    }
    // The dialog's own accept and reject slots are called directly, and the window must stay open.
    w.accept();  // the dialog's own OK and Cancel commands
    w.reject();
    EXPECT_TRUE(w.isVisible());
    // The log and the simulator's command count are unchanged, so no key and neither slot sent
    // anything.
    EXPECT_EQ(w.TerminalPage()->Log().Chunks().size(), chunks);
    EXPECT_EQ(m_sim.Received().commands.size(), commands);
    EXPECT_TRUE(m_ui.Messages().empty());

    // Only the close command ends it, and it stores the window's values.
    w.close();
    // close() stores the port, the speed and the UTC tab as the current page.
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(ReadSettingString("Comport", "Name", ""), m_path);
    EXPECT_EQ(ReadSettingString("Comport", "Baud rate", ""), "57600");
    EXPECT_EQ(ReadSettingInt("", "Tab select", -1), int(CMyTabCtrl::kUtcPage));
}

TEST_F(ConnectTest, PortAndSpeedAreLockedWhileConnected) {
    StartDevice();
    CPelnoraDlg w(&m_ui);
    w.PortBox()->setEditText(m_path);
    EXPECT_TRUE(w.PortBox()->isEnabled());
    w.ConnectButton()->click();
    // Once connected, the port and speed boxes are disabled, and the port box's tooltip shows the
    // path in use.
    EXPECT_FALSE(w.PortBox()->isEnabled());
    EXPECT_FALSE(w.SpeedBox()->isEnabled());
    EXPECT_EQ(w.PortBox()->toolTip(), m_path);
    w.ConnectButton()->click();
    EXPECT_TRUE(w.PortBox()->isEnabled());
    EXPECT_TRUE(w.SpeedBox()->isEnabled());
}

TEST_F(ConnectTest, PathThatIsNoTerminalIsSaidSoAndLeftClosed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("plain");
    {
        QFile plain(file);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("data");
    }
    // A regular file and a directory are tried in turn. Both exist, so the failure is that they
    // are not terminals rather than a missing path.
    for (const QString& path : {file, dir.path()}) {
        // The fake is reset so that each path's check sees only its own message.
        m_ui.Reset();
        CPelnoraDlg w(&m_ui);
        w.PortBox()->setEditText(path);
        w.ConnectButton()->click();
        ASSERT_EQ(m_ui.Messages().size(), 1u) << path.toStdString();
        EXPECT_TRUE(m_ui.Messages()[0].text.startsWith("Это не последовательный порт: "))
            << m_ui.Messages()[0].text.toStdString();
        // The message is longer than the prefix alone, so something follows it.
        EXPECT_GT(m_ui.Messages()[0].text.size(), QString("Это не последовательный порт: ").size());
        EXPECT_EQ(m_ui.Messages()[0].icon, UserInterface::Icon::Error);
        EXPECT_FALSE(w.ConnectButton()->isChecked());
        EXPECT_FALSE(w.Link().m_port.IsOpen());
        // The port box stays usable after the failed connect.
        EXPECT_TRUE(w.PortBox()->isEnabled());
    }
}

TEST_F(ConnectTest, OtherCapabilityShowsTheNoticeAndDisablesTheButton) {
    sim::SimFaults faults;
    // The simulator reports capability 1 instead of the 2 seen in the first connect test.
    faults.capability = 1;
    StartDevice(faults);
    CPelnoraDlg w(&m_ui);
    w.PortBox()->setEditText(m_path);
    w.ConnectButton()->click();
    EXPECT_EQ(w.ConnectButton()->text().remove(QLatin1Char('&')), "Отключиться");
    EXPECT_FALSE(w.AnemometerPage()->SendButton()->isEnabled());
    EXPECT_FALSE(w.AnemometerPage()->Warning()->isHidden());
    // The notice is shown in pure red.
    EXPECT_EQ(w.AnemometerPage()->Warning()->TextColour(), QColor(255, 0, 0));
    w.ConnectButton()->click();  // the notice keeps its state on disconnect
    EXPECT_FALSE(w.AnemometerPage()->Warning()->isHidden());
}

TEST_F(ConnectTest, SilentDeviceConnectsAfterOneTimeOut) {
    sim::SimFaults faults;
    // The simulator gives no answer to 0x33, the byte the first connect test shows being sent.
    faults.silentCommands = {0x33};
    StartDevice(faults);
    CPelnoraDlg w(&m_ui);
    w.PortBox()->setEditText(m_path);
    const auto start = std::chrono::steady_clock::now();
    w.ConnectButton()->click();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The connect waits at least 900 ms for an answer and then still connects without a message.
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_TRUE(m_ui.Messages().empty());
    EXPECT_EQ(w.ConnectButton()->text().remove(QLatin1Char('&')), "Отключиться");
    // With no answer, the anemometer stays off and its notice is shown, as with capability 1.
    EXPECT_FALSE(w.AnemometerPage()->SendButton()->isEnabled());
    EXPECT_FALSE(w.AnemometerPage()->Warning()->isHidden());
}

// The connect query runs on a worker behind a wait box counting its time down: a silent
// device costs a read time-out during which the window keeps processing its events.
TEST_F(ConnectTest, ConnectRunsBehindAWaitBoxAndTheWindowStaysLive) {
    sim::SimFaults faults;
    faults.silentCommands = {0x33};
    StartDevice(faults);
    CPelnoraDlg w(&m_ui);
    w.show();
    w.PortBox()->setEditText(m_path);
    // watch runs across the click and is stopped right after it. Its first recorded box text and
    // its longestGapMs are checked below.
    PaintFirst(w, w.Link());
    BoxWatch watch(w);
    w.ConnectButton()->click();
    watch.Stop();
    const QString boxText = watch.texts.value(0);
    // The box text opens with the connect line, followed by a remaining-time line.
    EXPECT_TRUE(boxText.startsWith(QStringLiteral("Подключение к прибору…\nОсталось около ")))
        << boxText.toStdString();
    EXPECT_LT(watch.longestGapMs, 300);
    EXPECT_TRUE(m_ui.Messages().empty());
    EXPECT_TRUE(w.ConnectButton()->isChecked());
    EXPECT_TRUE(w.Link().m_port.IsOpen());
    // No wait box is left once the connect returns.
    EXPECT_TRUE(w.findChildren<CWaitBox*>().isEmpty());
}

// The window's close command while a command runs behind its box: it reaches the window (no
// modal box swallows it), asks with "Нет" as the default, and once confirmed the window waits
// for the device's answer, tells it, and only then closes. Sent as the window system sends it.
class CloseDuringACommand : public ConnectTest {
protected:
    // Connects the shown window to the simulator at 115200 and reads the track table.
    void Open(CPelnoraDlg& w) {
        // Connects at 115200 and reads the track table. The one simulated track gives one row.
        w.show();
        w.PortBox()->setEditText(m_path);
        w.SpeedBox()->setCurrentText("115200");
        w.ConnectButton()->click();
        ASSERT_TRUE(w.ConnectButton()->isChecked());
        w.TrackPage()->OnGetTable();
        ASSERT_EQ(w.TrackPage()->List()->GetItemCount(), 1);
        // Reset so that the tests count only the questions and messages of their own command.
        m_ui.Reset();
    }
    // Sends the window system's close to w; records whether w was held, unblocked and shown.
    void SystemClose(CPelnoraDlg& w) {
        // held is true when the tabs and the connect button are disabled and no modal window is
        // open, so that a close can reach the window.
        held.push_back(!w.Tabs()->isEnabled() && !w.ConnectButton()->isEnabled() &&
                       QGuiApplication::modalWindow() == nullptr);
        QCloseEvent close;
        // The close is sent to the window's QWindow handle, as the window system delivers it, not
        // through QWidget::close.
        QCoreApplication::sendEvent(w.windowHandle(), &close);
        // shownAfter and titles record the window's state right after each close is handled.
        shownAfter.push_back(w.isVisible());
        titles.push_back(w.windowTitle());
    }
    // The close questions asked, each with Enter answering "Нет".
    int CloseQuestions() const {
        int n = 0;
        for (const auto& q : m_ui.Questions()) {
            // Every close question must have been asked with "Нет" as its default. Other questions
            // are not checked.
            EXPECT_TRUE(q.text != CPelnoraDlg::CloseQuestion() || q.defaultNo);
            n += q.text == CPelnoraDlg::CloseQuestion() ? 1 : 0;
        }
        return n;
    }
    // Whether w goes within ms while the events are processed.
    static bool ClosesWithin(QWidget& w, int ms) {
        QElapsedTimer clock;
        clock.start();
        // qWait processes events while waiting, so the window can finish its close.
        while (w.isVisible() && clock.elapsed() < ms) {
            QTest::qWait(10);
        }
        return !w.isVisible();
    }
    std::vector<bool> held;
    std::vector<bool> shownAfter;
    QStringList titles;  // the window's after each close
    // Set by the polls if the window is hidden while its command's box is still up.
    bool hiddenWhileRunning = false;  // the window went while its command still ran
};

TEST_F(CloseDuringACommand, ClearIsAnsweredAndToldBeforeTheWindowCloses) {
    sim::SimTrack track;
    // One short track for the table; only the clear command is slowed.
    track.record = sim::DeviceSimulator::MakeRecord(5, 3, 13, 9, 0, 0, 2, 3);
    for (int i = 0; i < 3; ++i) {
        track.points.push_back(sim::DeviceSimulator::MakePoint(55.75, 37.6, 150, 80, 1.5, 85));
    }
    m_sim.SetTracks({track});
    sim::SimFaults faults;
    // The clear answers after 1500 ms, long enough for two closes at about 300 ms and 600 ms.
    faults.clearDelayMs = 1500;
    StartDevice(faults);
    CPelnoraDlg w(&m_ui);
    Open(w);
    // Answers are taken in order: the clear is confirmed, the first close refused and the second
    // confirmed.
    m_ui.QueueAnswer(true);   // clear the memory
    m_ui.QueueAnswer(false);  // the first close: "Нет"
    m_ui.QueueAnswer(true);   // the second: "Да"
    QElapsedTimer clock;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Checked on every tick while the clear's wait box exists.
        hiddenWhileRunning |= w.TrackPage()->WaitBox() != nullptr && !w.isVisible();
        // The threshold is 300 × (closes so far + 1): the first close comes after 300 ms and the
        // second after 600 ms, and no more than two are sent.
        if (w.TrackPage()->WaitBox() != nullptr && clock.elapsed() > 300 * int(held.size() + 1) &&
            held.size() < 2) {
            SystemClose(w);
        }
    });
    poll.start(20);
    clock.start();

    // Returns once the clear ends. The poll fires meanwhile from the events processed while it
    // runs.
    w.TrackPage()->OnClearMemory();

    poll.stop();
    // Both closes found the window held without a modal box, and neither hid it.
    EXPECT_EQ(held, (std::vector<bool>{true, true}));
    EXPECT_EQ(shownAfter, (std::vector<bool>{true, true}));
    // Refused, nothing changes; confirmed, the window says it is waiting to close.
    EXPECT_EQ(titles, (QStringList{"Pelnora", "Pelnora — закроется по окончании команды"}));
    EXPECT_FALSE(hiddenWhileRunning);
    EXPECT_EQ(CloseQuestions(), 2);
    // The clear's result was told before the window went.
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_EQ(m_ui.Messages()[0].text, QStringLiteral("Память треков очищена."));
    // The memory was cleared exactly once, despite the two closes.
    EXPECT_EQ(m_sim.Received().clearCount, 1u);
    // The controls are enabled again once the command has ended.
    EXPECT_TRUE(w.Tabs()->isEnabled());
    // Confirmed earlier, the window then closes on its own within 2 s.
    EXPECT_TRUE(ClosesWithin(w, 2000));
    EXPECT_EQ(ReadSettingString("Comport", "Name", ""), m_path);  // closed the usual way
}

// Refused, the window stays; confirmed during a download, the track that arrives whole is
// written and told before the window closes.
TEST_F(CloseDuringACommand, DownloadEndsWholeAndIsSavedBeforeTheWindowCloses) {
    sim::SimTrack track;
    // 3000 points, so the download lasts long enough to close during it.
    track.record = sim::DeviceSimulator::MakeRecord(5, 3, 13, 9, 0, 0, 2, 3000);
    for (int i = 0; i < 3000; ++i) {
        track.points.push_back(
            sim::DeviceSimulator::MakePoint(55.75 + i * 0.001, 37.6, 150, 80, 1.5, 85));
    }
    m_sim.SetTracks({track});
    StartDevice();
    CPelnoraDlg w(&m_ui);
    Open(w);
    // Pacing is set after Open, so the table read stays fast and only the download is slowed.
    sim::SimFaults faults;
    faults.pacingBaud = 460800;  // about 2 s for 96 KiB
    m_sim.SetFaults(faults);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("tracks.kml");
    // Row 0 is selected, and the save path and close answer are queued, before the download
    // starts.
    w.TrackPage()->List()->SetRowSelected(0, true);
    m_ui.QueueFile(path);
    m_ui.QueueAnswer(true);  // close: "Да"
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CTrackProgressDlg*>(widget);
            hiddenWhileRunning |= dialog != nullptr && dialog->isVisible() && !w.isVisible();
            // Closes once, after the progress bar passes 10, so the close lands in the middle of
            // the download.
            if (dialog != nullptr && dialog->isVisible() && dialog->Bar()->value() > 10 &&
                held.empty()) {
                SystemClose(w);
            }
        }
    });
    poll.start(20);

    w.TrackPage()->OnGetTrack();

    poll.stop();
    EXPECT_EQ(held, std::vector<bool>{true});
    EXPECT_EQ(shownAfter, std::vector<bool>{true});
    EXPECT_FALSE(hiddenWhileRunning);
    EXPECT_EQ(CloseQuestions(), 1);
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    // Only the save report was shown: one track saved of one.
    EXPECT_TRUE(m_ui.Messages()[0].text.startsWith(QStringLiteral("Сохранён 1 трек из 1")))
        << m_ui.Messages()[0].text.toStdString();
    QFile kml(path);
    ASSERT_TRUE(kml.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(kml.readAll());
    // One LineString means the one track was written whole.
    EXPECT_EQ(text.count(QStringLiteral("<LineString>")), 1);
    // KML writes longitude first. The last point's latitude is 55.75 + 2999 × 0.001 = 58.749.
    EXPECT_TRUE(text.contains(QStringLiteral("37.6,58.749"))) << "the last point";
    // The confirmed close happens only after the save.
    EXPECT_TRUE(ClosesWithin(w, 2000));
}

TEST_F(ConnectTest, MissingDeviceSpringsBackWithTheSystemText) {
    CPelnoraDlg w(&m_ui);
    // A path with nothing behind it, so the message carries the system's text for ENOENT.
    w.PortBox()->setEditText("/dev/pelnora-no-such-port");
    w.ConnectButton()->click();
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_EQ(m_ui.Messages()[0].icon, UserInterface::Icon::Error);
    EXPECT_TRUE(m_ui.Messages()[0].text.contains("No such file or directory"))
        << m_ui.Messages()[0].text.toStdString();
    EXPECT_FALSE(w.ConnectButton()->isChecked());
    EXPECT_EQ(w.ConnectButton()->text().remove(QLatin1Char('&')), "Подключиться");
    EXPECT_FALSE(w.AnemometerPage()->SendButton()->isEnabled());
}

TEST_F(ConnectTest, PermissionDeniedExplainsHowToGetAccess) {
    // Root could open the file despite its mode, so the refusal would never be seen.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root opens any device";
    }
    char path[] = "/tmp/pelnora-locked-XXXXXX";
    // mkstemp fills the X's with a unique name and creates the file. chmod 0 then takes away all
    // access.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    chmod(path, 0);
    CPelnoraDlg w(&m_ui);
    w.PortBox()->setEditText(path);
    w.ConnectButton()->click();
    // The file is removed before the asserts, so an early return does not leave it behind.
    unlink(path);
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_TRUE(m_ui.Messages()[0].text.contains("dialout"));
    EXPECT_FALSE(w.ConnectButton()->isChecked());
}

TEST(ConnectFailureText, PermissionDeniedAddsTheDialoutHint) {
    // Built from errno values alone, with no port: EACCES gives the system text plus the dialout
    // hint, while EBUSY gives no hint.
    const QString denied = CPelnoraDlg::ConnectFailureText(MCommunication::ComException(EACCES));
    EXPECT_TRUE(denied.startsWith("Permission denied")) << denied.toStdString();
    EXPECT_TRUE(denied.contains("dialout"));
    const QString busy = CPelnoraDlg::ConnectFailureText(MCommunication::ComException(EBUSY));
    EXPECT_FALSE(busy.contains("dialout"));
}

TEST_F(ConnectTest, CommandOnAClosedPortIsAnErrorBox) {
    CPelnoraDlg w(&m_ui);
    // Not connected, so sending the UTC offset must end in an error box rather than the success
    // text.
    Utc(w)->HoursField()->setText("3");
    Utc(w)->SendButton()->click();
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_EQ(m_ui.Messages()[0].icon, UserInterface::Icon::Error);
    EXPECT_NE(m_ui.Messages()[0].text, "Сдвиг времени передан успешно");
}

// A table belongs to the connection it was read on: after a reconnect (another device may be
// on the line) or a lost line no row of the old table can be downloaded, and nothing is sent.
TEST_F(ConnectTest, TableIsForgottenOnReconnectAndLostLine) {
    sim::SimTrack track;
    track.record = sim::DeviceSimulator::MakeRecord(5, 3, 13, 9, 0, 0, 2, 3);
    for (int i = 0; i < 3; ++i) {
        track.points.push_back(sim::DeviceSimulator::MakePoint(55.75, 37.6, 150, 80, 1.5, 85));
    }
    // Two tracks, so each table read gives two rows.
    m_sim.SetTracks({track, track});
    StartDevice();
    CPelnoraDlg w(&m_ui);
    w.PortBox()->setEditText(m_path);
    w.SpeedBox()->setCurrentText("115200");
    CTrackDlg* page = w.TrackPage();
    // Connects and reads the table, requiring two rows both in the list and in the link.
    const auto connectAndRead = [&] {
        w.ConnectButton()->click();
        ASSERT_TRUE(w.ConnectButton()->isChecked());
        page->OnGetTable();
        ASSERT_EQ(page->List()->GetItemCount(), 2);
        ASSERT_EQ(w.Link().m_tracks.size(), 2u);
    };
    connectAndRead();
    w.ConnectButton()->click();  // disconnect
    // The table read on the earlier connection is dropped from both list and link, and the hint
    // for an empty list is shown.
    w.ConnectButton()->click();  // connect again: the table is gone
    EXPECT_EQ(page->List()->GetItemCount(), 0);
    EXPECT_TRUE(w.Link().m_tracks.empty());
    EXPECT_TRUE(page->Hint()->isVisibleTo(page));
    // Recorded commands are cleared so that the check below sees only what OnGetTrack sends.
    m_sim.ClearReceived();
    page->OnGetTrack();  // no row to choose: nothing asked, nothing sent
    EXPECT_TRUE(m_ui.FileRequests().empty());
    EXPECT_TRUE(m_sim.Received().commands.empty());

    // Disconnects, then connects and reads again for the lost-line case.
    w.ConnectButton()->click();
    connectAndRead();
    // The window answers the signal by closing the port and dropping the table.
    emit page->LineLost();  // as a page's command that found the line gone
    EXPECT_FALSE(w.Link().m_port.IsOpen());
    EXPECT_EQ(page->List()->GetItemCount(), 0);
    EXPECT_TRUE(w.Link().m_tracks.empty());
}

}  // namespace
