// The route page through its button and a scripted user, against the simulator.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/CPelnoraDlg.h"
#include "controls/CMyTabCtrl.h"
#include "link/DataFormats.h"
#include "marks_route/CRouteDlg.h"
#include "marks_route/Route.h"
#include "sim/DeviceSimulator.h"
#include "support/FakeUserInterface.h"
#include "support/GuiTestApp.h"
#include "support/OffInterfaceThread.h"
#include "tracks/KmlConsumers.h"

#include <QTableWidget>
#include <QLabel>
#include <QLineEdit>

namespace {

using Icon = UserInterface::Icon;
using Bytes = std::vector<uint8_t>;

// The success message that every sending test expects last.
const QString kSent = QStringLiteral("Маршрут передан успешно");

class RoutePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored settings are cleared, so each test starts from the same state.
        ClearTestSettings();
        BuildDeviceCharTable();
        ASSERT_TRUE(m_dir.isValid());
        const QString path = QString::fromStdString(m_sim.Start());
        // Connects through the main window to the simulator's port, as a user would.
        m_window.PortBox()->setEditText(path);
        m_window.SpeedBox()->setCurrentText("115200");
        m_window.ConnectButton()->click();
        // The button's label turning to the disconnect text shows the link is up.
        ASSERT_EQ(m_window.ConnectButton()->text().remove(QLatin1Char('&')), "Отключиться");
        // Dialogs raised while connecting are forgotten, so each test sees only its own.
        m_ui.Reset();
    }
    // Writes bytes into the temporary directory; a failed open is reported but the path is still
    // returned.
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    CRouteDlg* Page() {
        // The route tab is fetched by index and cast, so that tab must be a CRouteDlg.
        return static_cast<CRouteDlg*>(m_window.Tabs()->Page(CMyTabCtrl::kRoutePage));
    }
    // Chooses path in the file dialog of "Открыть и передать" (the one click of old).
    void Send(const QString& path) {
        // The path is queued before the click because the fake interface answers the file dialog
        // from its queue.
        m_ui.QueueFile(path);
        Page()->OpenAndSendButton()->click();
    }
    // Chooses path in the file dialog of "Открыть": the table, nothing sent.
    void Open(const QString& path) {
        m_ui.QueueFile(path);
        Page()->OpenButton()->click();
    }
    QString Cell(int row, int column) { return Page()->Table()->item(row, column)->text(); }
    // The route bytes the device received (length byte and points), once the upload ended.
    Bytes Received() {
        // Waits, with a limit of 3000, for a route upload to finish; on timeout the test fails but
        // whatever arrived is still returned.
        EXPECT_TRUE(m_sim.WaitForRoute(1, 3000));
        return m_sim.Route();
    }
    // Nothing reached the device but the connection's query.
    void ExpectNothingSent() {
        // Lets queued events run first, so a stray upload has a chance to show.
        QTest::qWait(50);
        for (const uint8_t command : m_sim.Received().commands) {
            EXPECT_EQ(command, 0x33);
        }
        // A route arriving within the shorter limit fails the test.
        EXPECT_FALSE(m_sim.WaitForRoute(1, 300));
    }
    std::vector<QString> MessageTexts() const {
        std::vector<QString> texts;
        for (const auto& m : m_ui.Messages()) {
            texts.push_back(m.text);
        }
        return texts;
    }

    // Members are built in declaration order and destroyed in reverse, so the application outlives
    // every widget.
    QApplication& m_app = GuiTestApp();  // before any widget
    QTemporaryDir m_dir;
    FakeUserInterface m_ui;
    sim::DeviceSimulator m_sim;
    // Built last, after the fake interface and the simulator it relies on, and destroyed first.
    CPelnoraDlg m_window{&m_ui};
};

// Wraps the body in a complete KML document; the XML declaration is its first row, so placemarks
// start on the third.
QByteArray Kml(const QString& body) {
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n" +
            body + "</Document></kml>\n")
        .toUtf8();
}

// KML gives longitude first, so callers write "lon,lat".
QString Placemark(const QString& name, const QString& coordinates) {
    return "<Placemark><name>" + name + "</name><Point><coordinates>" + coordinates +
           "</coordinates></Point></Placemark>\n";
}

// The bytes the device should receive for one point: its position packed to the nearest step, then
// its device name, 12 bytes in all.
Bytes PointBytes(double latitude, double longitude, const std::string& name) {
    const PackedPosition position = PackPositionNearest(latitude, longitude);
    Bytes bytes(position.begin(), position.end());
    const auto device = ToDeviceName(name);
    bytes.insert(bytes.end(), device.begin(), device.end());
    return bytes;
}

TEST_F(RoutePageTest, GpxRouteIsUploadedAndTheDialogOffersBothKinds) {
    // A GPX file is told by its root element, whatever its name.
    const QString path =
        WriteFile("route.xml",
                  "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\">\n"
                  "<wpt lat=\"1\" lon=\"1\"><name>W</name></wpt>\n"
                  "<rte><rtept lat=\"55.7558\" lon=\"37.6173\"><name>Москва</name></rtept>"
                  "<rtept lat=\"56.8587\" lon=\"35.9176\"><name>Тверь</name></rtept></rte>\n"
                  "</gpx>\n");
    Send(path);
    // Exactly one open dialog was shown, not a save dialog, with the route filter.
    ASSERT_EQ(m_ui.FileRequests().size(), 1u);
    EXPECT_FALSE(m_ui.FileRequests()[0].save);
    EXPECT_EQ(m_ui.FileRequests()[0].filter, kRouteFilter);
    EXPECT_TRUE(kRouteFilter.startsWith("Маршруты (*.kml *.kmz *.gpx *.cup *.wpt *.rte)"));
    EXPECT_TRUE(m_ui.Questions().empty());
    // The file's lone waypoint is reported as left out, and the upload still succeeds.
    EXPECT_EQ(MessageTexts(),
              (std::vector<QString>{"Путевые точки (1) не переданы: передаётся маршрут.", kSent}));
    // The first byte counts the bytes of the points that follow: 2 points × 12 bytes = 24.
    Bytes expected = {24};
    for (const Bytes& point :
         {PointBytes(55.7558, 37.6173, "Москва"), PointBytes(56.8587, 35.9176, "Тверь")}) {
        expected.insert(expected.end(), point.begin(), point.end());
    }
    EXPECT_EQ(Received(), expected);
}

TEST_F(RoutePageTest, EmptyFileAsksBeforeErasingTheRoute) {
    const QString path = WriteFile("empty.kml", Kml("<name>Пусто</name>"));
    // Refusing the question must leave the device untouched and show no message.
    m_ui.QueueAnswer(false);
    Send(path);
    ASSERT_EQ(m_ui.Questions().size(), 1u);
    EXPECT_EQ(m_ui.Questions()[0].text, "В файле нет точек маршрута. Стереть маршрут в приборе?");
    EXPECT_EQ(m_ui.Questions()[0].icon, Icon::Question);
    EXPECT_TRUE(m_ui.Messages().empty());
    ExpectNothingSent();

    m_ui.Reset();
    m_ui.QueueAnswer(true);
    Send(path);
    // Each Send asks again rather than remembering the earlier answer.
    EXPECT_EQ(m_ui.Questions().size(), 1u);
    EXPECT_EQ(MessageTexts(), std::vector<QString>{kSent});
    EXPECT_EQ(Received(), Bytes{0x00});  // AA 00: the device's route erased
}

TEST_F(RoutePageTest, PlacemarksWithoutPositionAreNamedAndLeftOut) {
    const QString path =
        WriteFile("path.kml", Kml(Placemark("Старт", "37.6173,55.7558") +
                                  "<Placemark><name>Путь</name><description>без места"
                                  "</description></Placemark>\n"));
    // The user agrees to send the one point that has a position.
    m_ui.QueueAnswer(true);
    Send(path);
    ASSERT_EQ(m_ui.Questions().size(), 1u);
    EXPECT_EQ(m_ui.Questions()[0].text,
              "В файле нет координат у точек 2 «Путь»; они не будут переданы. Передать маршрут "
              "из 1 точки?");
    EXPECT_EQ(MessageTexts(), std::vector<QString>{kSent});
    // One point of 12 bytes, so the length byte is 12.
    Bytes expected = {12};
    const Bytes start = PointBytes(55.7558, 37.6173, "Старт");
    expected.insert(expected.end(), start.begin(), start.end());
    EXPECT_EQ(Received(), expected);  // no 0°N 0°E point for the path
}

TEST_F(RoutePageTest, SameDeviceNamesWarnThenSend) {
    Send(WriteFile("same.kml",
                   Kml(Placemark("Москва", "37.6,55.7") + Placemark("Москворечье", "37.7,55.6"))));
    EXPECT_TRUE(m_ui.Questions().empty());
    ASSERT_EQ(m_ui.Messages().size(), 2u);
    EXPECT_EQ(m_ui.Messages()[0].text,
              "В приборе будут одинаковые имена у точек 1 «Москва» и 2 «Москворечье».");
    EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Warning);
    EXPECT_EQ(m_ui.Messages()[1].text, kSent);
    EXPECT_EQ(Received().size(), 1u + 2 * 12);
}

// Refused files: one error naming the problem, no question, nothing sent.
TEST_F(RoutePageTest, RefusalsSendNothing) {
    const QString fifo = m_dir.filePath("fifo.kml");
    // A named pipe with no writer: it must be refused by its type rather than read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {WriteFile("nan.kml", Kml(Placemark("A", "37,55") + Placemark("Б", "nan,55"))),
         "Точка 2 «Б»: долгота «nan» не является десятичным числом (строка 4)."},
        {WriteFile("north.gpx", "<gpx><wpt lat=\"95\" lon=\"37\"><name>Полюс</name></wpt></gpx>"),
         "Точка 1 «Полюс»: широта 95 больше 90 градусов (строка 1)."},
        {WriteFile("cut.kml", "<kml>\n<Document>\n<Placemark>\n<name>A</name>\n"),
         "Файл маршрута обрывается на строке 4: не закрыт элемент <Placemark> из строки 3."},
        {fifo, "Не удалось прочитать файл маршрута \"" + fifo + "\": это канал."},
        {m_dir.path(), "Не удалось прочитать файл маршрута \"" + m_dir.path() + "\": это папка."},
    };
    for (const auto& c : cases) {
        // Reset for each case, so each file's messages are counted alone.
        m_ui.Reset();
        Send(c.path);
        EXPECT_TRUE(m_ui.Questions().empty()) << c.path.toStdString();
        ASSERT_EQ(m_ui.Messages().size(), 1u) << c.path.toStdString();
        EXPECT_EQ(m_ui.Messages()[0].text, c.message);
        EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Error);
    }
    // Checked once, after every case has been tried.
    ExpectNothingSent();
}

// Opened, the route is shown and nothing is sent; the table holds number, name, device name,
// latitude and longitude; the picture draws it.
TEST_F(RoutePageTest, OpenShowsTheRouteAndSendsNothing) {
    // The data directory macro is joined to the relative path as adjacent string literals.
    Open(QString::fromUtf8(PELNORA_TEST_DATA "/route/line.kml"));
    EXPECT_TRUE(m_ui.Messages().empty());
    QTableWidget* table = Page()->Table();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->columnCount(), 5);
    // Latitude and longitude are shown with six decimals, and the device name is the short form.
    const QStringList first = {"1", "Путь над Москвой 1", "Пут1", "55.752000", "37.617500"};
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(Cell(0, column), first[column]) << column;
    }
    ExpectNothingSent();
    // Drawn: something besides the paper.
    const QImage image = Page()->RenderRoute(QSize(300, 240));
    // The top middle pixel is taken as the background colour.
    const QRgb paper = image.pixel(150, 5);
    int inked = 0;
    for (int y = 20; y < 220; ++y) {
        for (int x = 20; x < 280; ++x) {
            inked += image.pixel(x, y) != paper;
        }
    }
    EXPECT_GT(inked, 100);
}

// Edited, moved and removed: "Передать" sends exactly what the table shows.
TEST_F(RoutePageTest, SendSendsWhatTheTableShows) {
    // The second Open replaces the first file's points, so the table holds only the KML's three.
    Open(QString::fromUtf8(PELNORA_TEST_DATA "/route/waypoints.wpt"));
    Open(QString::fromUtf8(PELNORA_TEST_DATA "/route/line.kml"));
    ASSERT_EQ(Page()->Table()->rowCount(), 3);
    QTableWidget* table = Page()->Table();
    // The device name typed over: checked as it stands.
    table->item(1, CRouteDlg::kDeviceName)->setText("Пут1");
    // A duplicate device name tints the cell pale yellow and the name check lists the clashing
    // points.
    EXPECT_EQ(table->item(1, CRouteDlg::kDeviceName)->background().color(), QColor(255, 240, 170));
    EXPECT_NE(Page()->NameCheck()->text().indexOf("Одинаковые имена в приборе у точек 1, 2"), -1)
        << Page()->NameCheck()->text().toStdString();
    table->item(1, CRouteDlg::kDeviceName)->setText("Вн№");
    // A character the device lacks tints it pale red, and Send then refuses with one message and
    // sends nothing.
    EXPECT_EQ(table->item(1, CRouteDlg::kDeviceName)->background().color(), QColor(255, 205, 205));
    m_ui.Reset();
    Page()->SendButton()->click();
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_EQ(m_ui.Messages()[0].text,
              "Точка 2: имя в приборе «Вн№»: символа «№» нет в приборе. Маршрут не передан.");
    ExpectNothingSent();
    table->item(1, CRouteDlg::kDeviceName)->setText("VNUK");
    // Once no clash or bad character remains, the check label is empty.
    EXPECT_EQ(Page()->NameCheck()->text(), "");
    // The third point up, then the first removed: VNUK's point last.
    table->setCurrentCell(2, CRouteDlg::kName);
    Page()->UpButton()->click();
    // Rows were Пут1, VNUK, Пут3; moving the third up gives Пут1, Пут3, VNUK, and removing the
    // first leaves Пут3 then VNUK, numbered again from 1.
    EXPECT_EQ(Cell(1, CRouteDlg::kDeviceName), "Пут3");
    table->setCurrentCell(0, CRouteDlg::kName);
    Page()->RemoveButton()->click();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(Cell(0, CRouteDlg::kNumber), "1");
    m_ui.Reset();
    Page()->SendButton()->click();
    EXPECT_EQ(MessageTexts(), std::vector<QString>{kSent});
    Bytes expected = {24};
    // Positions of the data file's third and second points, in their new order.
    for (const Bytes& point : {PointBytes(55.915, 36.8597, "Пут3"), PointBytes(55.5915, 37.2615, "VNUK")}) {
        expected.insert(expected.end(), point.begin(), point.end());
    }
    EXPECT_EQ(Received(), expected);
}

// Several routes in a file: the user chooses one; cancelled, nothing changes.
TEST_F(RoutePageTest, SeveralRoutesAreChosenFrom) {
    const QString path = QString::fromUtf8(PELNORA_TEST_DATA "/route/routes.gpx");
    Open(path);
    // With no choice queued the chooser is cancelled: the list showed each route with its point
    // count, and the table stays empty.
    ASSERT_EQ(m_ui.Choices().size(), 1u);
    EXPECT_EQ(m_ui.Choices()[0].second,
              (QStringList{"1. Северный круг (точек: 2)", "2. Южный (точек: 1)"}));
    EXPECT_EQ(Page()->Table()->rowCount(), 0);
    m_ui.Reset();
    // Index 1 picks the second route, which has one point, so 1 + 12 bytes arrive.
    m_ui.QueueChoice(1);
    // The send path asks again and shows the chosen route in the table before sending it.
    Send(path);
    EXPECT_EQ(MessageTexts(), std::vector<QString>{kSent});
    ASSERT_EQ(Page()->Table()->rowCount(), 1);
    EXPECT_EQ(Cell(0, CRouteDlg::kName), "Домодедово");
    EXPECT_EQ(Received().size(), 1u + 12);
}

// Saved as GPX, KML or CUP: read back as the table's points, by us and by gpsbabel.
TEST_F(RoutePageTest, SavedInEachFormat) {
    Open(QString::fromUtf8(PELNORA_TEST_DATA "/route/task.cup"));
    ASSERT_EQ(Page()->Table()->rowCount(), 4);
    // An edited device name, so reading back proves the saved files carry the table's names.
    Page()->Table()->item(3, CRouteDlg::kDeviceName)->setText("FIN");
    for (const QString& filter : {QString("GPX (*.gpx)"), QString("KML (*.kml)"), QString("CUP (*.cup)")}) {
        // The filter's first three letters, lower-cased (gpx, kml, cup), serve as both the
        // extension and gpsbabel's format name.
        const QString path = m_dir.filePath("saved." + filter.left(3).toLower());
        m_ui.Reset();
        // The filter is queued together with the file, since the save dialog answers with both.
        m_ui.QueueFilter(filter);
        m_ui.QueueFile(path);
        Page()->SaveButton()->click();
        ASSERT_EQ(m_ui.Messages().size(), 1u);
        EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Information) << m_ui.Messages()[0].text.toStdString();
        // Read back with the same reader that Open uses; its refusal text is printed if the point
        // count is wrong.
        const RouteReading back = ReadRouteFile(QFile::encodeName(path).toStdString());
        ASSERT_EQ(back.points.size(), 4u) << back.refusal;
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(back.points[i].position, Page()->Points()[i].position);
            EXPECT_EQ(DeviceNameOf(back.points[i]), DeviceNameOf(Page()->Points()[i]));
        }
        int status = 0;
        // gpsbabel converts the file to unicsv with its output thrown away; a zero exit status
        // means it parsed the file.
        kml_test::Run("gpsbabel -i " + filter.left(3).toLower().toStdString() + " -f " +
                          kml_test::Quote(QFile::encodeName(path).toStdString()) +
                          " -o unicsv -F - >/dev/null 2>&1",
                      status);
        EXPECT_EQ(status, 0) << path.toStdString();
    }
    ExpectNothingSent();
}

// The file is read and written on a worker behind a wait box: the window stays live while
// the disk is slow (here a FIFO that only the interface thread reads).
TEST_F(RoutePageTest, FilesAreReadAndWrittenOffTheInterfaceThread) {
    // Records the text of each wait box shown while it exists.
    WaitBoxWatch boxes;
    Open(QString::fromUtf8(PELNORA_TEST_DATA "/route/task.cup"));
    ASSERT_EQ(Page()->Table()->rowCount(), 4);
    // Reading showed exactly one wait box, with the reading text.
    EXPECT_EQ(boxes.Texts(), QStringList{QStringLiteral("Чтение файла маршрута…")});

    const QString path = m_dir.filePath("slow.gpx");
    // Made with the text of the writing box it expects; what the worker writes through it is
    // collected for the check below.
    FifoOnInterfaceThread fifo(path, QStringLiteral("Запись файла маршрута…"));
    ASSERT_TRUE(fifo.Made());
    m_ui.Reset();
    m_ui.QueueFilter(QStringLiteral("GPX (*.gpx)"));
    m_ui.QueueFile(path);
    Page()->SaveButton()->click();
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_EQ(m_ui.Messages()[0].icon, Icon::Information) << m_ui.Messages()[0].text.toStdString();
    // The GPX written through the pipe must contain route points.
    EXPECT_TRUE(fifo.Received().contains("<rtept")) << fifo.Received().left(200).toStdString();
    ExpectNothingSent();
}

}  // namespace
