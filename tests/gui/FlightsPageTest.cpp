// The logbook page over a library of the test's own, without a device: the list and its
// totals, year filter and sorting, the note edited in place, preview, export and delete.

#include <gtest/gtest.h>

#include <algorithm>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <fstream>

#include "library/CFlightsDlg.h"
#include "library/CFlightsModel.h"
#include "library/FlightLibrary.h"
#include "link/DeviceLink.h"
#include "sim/DeviceSimulator.h"
#include "support/FakeUserInterface.h"
#include "support/GuiTestApp.h"
#include "tracks/CFlightPreviewDlg.h"
#include "tracks/TrackDownload.h"

namespace {

// Builds a downloaded track dated the given day in June of the given year, at hour:00:00. Its
// points have a first MakePoint value climbing by 0.001 and a third climbing 200, 201, …. It is
// marked with a good checksum.
TrackEntry Flight(int day, int year, int hour, uint16_t points) {
    TrackEntry t;
    t.record = sim::DeviceSimulator::MakeRecord(day, 6, year, hour, 0, 0, 2, points);
    t.record[8] = static_cast<uint8_t>(day);
    for (uint16_t i = 0; i < points; ++i) {
        TrackPoint p;
        p.bytes = sim::DeviceSimulator::MakePoint(55.7 + i * 1e-3, 37.6, 200 + i, 30, 1.5, 40);
        t.points.push_back(p);
    }
    t.checksumOk = true;
    return t;
}

// Reads a whole file as bytes. A file that cannot be opened gives an empty string.
std::string ReadAll(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FlightsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearTestSettings();
        // Each test gets its own library file inside m_dir, removed with the directory.
        m_file = m_dir.filePath(QStringLiteral("library.sqlite")).toStdString();
        // This handle is separate from the page's own. It is used only to store the three flights
        // before the page is built.
        FlightLibrary library;
        std::string error;
        ASSERT_TRUE(library.Open(m_file, &error)) << error;
        // Ids 1..3 in download order; by start the 2023 flight comes first.
        for (const TrackEntry& t : {Flight(14, 2024, 9, 30), Flight(2, 2023, 12, 5),
                                    Flight(20, 2024, 7, 120)}) {
            // All three flights are stored with the same device clock offset and the same value
            // 100. On failure, the library's error text is printed.
            ASSERT_TRUE(library.Store(t, *ClockOffset::Device(3, 0), 100, nullptr, &error));
        }
        // The page gets an unconnected DeviceLink and the fake interface, so no device is needed
        // and any message it shows is recorded in m_ui.
        m_page = std::make_unique<CFlightsDlg>(m_link, m_ui);
        m_page->SetLibraryPath(m_file);
        Reload();
    }

    // The page answers a reload through the library asynchronously, so Settle must follow before
    // the model is read.
    void Reload() {
        m_page->Reload();
        Settle();
    }
    // The library's answers arrive on the page's thread.
    void Settle() {
        // Waiting and delivering twice lets the second round catch library work started while the
        // first answers were handled on this thread.
        m_page->WaitForLibrary();
        QCoreApplication::processEvents();
        m_page->WaitForLibrary();
        QCoreApplication::processEvents();
    }
    // Reads the display text, so the checks compare what the view shows, such as "02.06.23".
    QString Cell(int row, int column) const {
        return m_page->Model()->index(row, column).data().toString();
    }
    // Adds a row to the selection without clearing others, so two calls select two flights.
    void Select(int row) {
        m_page->View()->selectionModel()->select(
            m_page->Model()->index(row, 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QTemporaryDir m_dir;
    std::string m_file;
    DeviceLink m_link;
    FakeUserInterface m_ui;
    std::unique_ptr<CFlightsDlg> m_page;
};

TEST_F(FlightsPageTest, ListsEveryFlightWithTotalsFilterAndSorting) {
    GuiTestApp();
    ASSERT_EQ(m_page->Model()->rowCount(), 3);
    // In date order: 02.06.23, 14.06.24, 20.06.24.
    EXPECT_EQ(Cell(0, 1), "02.06.23");
    EXPECT_EQ(Cell(0, 2), "12:00:00");
    // By date, row 1 is the first flight stored, id 1: 14.06.24 with 30 points.
    EXPECT_EQ(Cell(1, 0), "1");
    EXPECT_EQ(Cell(1, 3), "00:01:00");
    EXPECT_EQ(Cell(1, 4), "30");
    // 229 = 200 + 29, the third MakePoint value of that flight's last point.
    EXPECT_EQ(Cell(1, 5), "229");
    EXPECT_EQ(Cell(1, 7), "совпала");
    EXPECT_EQ(m_page->Totals()->text(), "Полётов: 3, время в полёте: 0:05");
    // The status line names the library file the page reads.
    EXPECT_NE(m_page->Status()->text().indexOf(QString::fromStdString(m_file)), -1);

    // The year filter: the years present, newest first; totals of what is shown.
    ASSERT_EQ(m_page->YearBox()->count(), 3);
    // Index 0 shows all flights, since the list goes back to three rows after it. Then come 2024
    // and 2023.
    EXPECT_EQ(m_page->YearBox()->itemText(1), "2024");
    m_page->YearBox()->setCurrentIndex(1);
    EXPECT_EQ(m_page->Model()->rowCount(), 2);
    // The totals are recomputed over the two rows shown.
    EXPECT_EQ(m_page->Totals()->text(), "Полётов: 2, время в полёте: 0:05");
    m_page->YearBox()->setCurrentIndex(2);
    EXPECT_EQ(m_page->Model()->rowCount(), 1);
    EXPECT_EQ(Cell(0, 1), "02.06.23");
    m_page->YearBox()->setCurrentIndex(0);

    // Points sort by number, not by text ("120" after "30").
    m_page->View()->sortByColumn(4, Qt::AscendingOrder);
    // Column 4 holds the point counts 30, 5 and 120. Compared as text, "120" would sort before
    // "30".
    EXPECT_EQ(Cell(0, 4), "5");
    EXPECT_EQ(Cell(1, 4), "30");
    EXPECT_EQ(Cell(2, 4), "120");
    m_page->View()->sortByColumn(4, Qt::DescendingOrder);
    EXPECT_EQ(Cell(0, 4), "120");

    // The selection follows its flights through a sort and a filter.
    Select(2);  // 5 points: id 2
    // After the descending sort by points, row 2 held the 5-point flight, id 2. Sorting by id
    // descending now moves id 1 to row 2 while the selection still reports id 2.
    m_page->View()->sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(Cell(2, 0), "1");
    EXPECT_EQ(m_page->SelectedIds(), std::vector<int64_t>{2});
    // Filtering to 2023 and back to all rebuilds the rows. The totals then return to all three
    // flights.
    m_page->YearBox()->setCurrentIndex(2);
    m_page->YearBox()->setCurrentIndex(0);
    EXPECT_EQ(m_page->Totals()->text(), "Полётов: 3, время в полёте: 0:05");
}

// The date column sorts by the whole start: an afternoon flight comes after the morning one of
// its day and before the next day's, whatever the hour's bits.
TEST_F(FlightsPageTest, DateSortsByTheWholeStartWithinADay) {
    GuiTestApp();
    {
        // A second handle adds four flights to the same file and is closed at the end of this
        // block, before the page reloads.
        FlightLibrary library;
        std::string error;
        ASSERT_TRUE(library.Open(m_file, &error)) << error;
        // Three flights on 15.06.24 are stored out of hour order (16, 9, 23), plus one early on
        // the 16th. Neither the day nor the hour alone gives the expected order.
        for (const TrackEntry& t : {Flight(15, 2024, 16, 3), Flight(15, 2024, 9, 4),
                                    Flight(15, 2024, 23, 6), Flight(16, 2024, 1, 7)}) {
            ASSERT_TRUE(library.Store(t, *ClockOffset::Device(3, 0), 100, nullptr, &error));
        }
    }
    Reload();
    ASSERT_EQ(m_page->Model()->rowCount(), 7);
    const QStringList expected = {"02.06.23 12:00:00", "14.06.24 09:00:00", "15.06.24 09:00:00",
                                  "15.06.24 16:00:00", "15.06.24 23:00:00", "16.06.24 01:00:00",
                                  "20.06.24 07:00:00"};
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        m_page->View()->sortByColumn(1, order);
        QStringList shown;
        for (int row = 0; row < 7; ++row) {
            // The date and time columns are joined, so flights on the same day are told apart by
            // the time shown.
            shown << Cell(row, 1) + " " + Cell(row, 2);
        }
        QStringList want = expected;
        if (order == Qt::DescendingOrder) {
            std::reverse(want.begin(), want.end());
        }
        // Joined strings make a failure print the whole order at once, as std::string.
        EXPECT_EQ(shown.join(", ").toStdString(), want.join(", ").toStdString());
    }
}

TEST_F(FlightsPageTest, NoteIsEditedInPlaceAndKept) {
    CFlightsModel* model = m_page->Model();
    int row = 0;
    // Finds the row of id 2 by its id column rather than assuming its position.
    while (model->index(row, 0).data().toString() != "2") {
        ++row;
    }
    ASSERT_TRUE(model->flags(model->index(row, 8)) & Qt::ItemIsEditable);
    // Column 8 is the note. setData writes through to the library, and Settle waits for that write
    // before the file is read with a separate handle.
    model->setData(model->index(row, 8), QStringLiteral("Облачность 8/8"));
    Settle();
    FlightLibrary library;
    std::string error;
    ASSERT_TRUE(library.Open(m_file, &error));
    StoredFlight f;
    // Loads id 2 straight from the file, so the note is proven stored and not only held in the
    // model.
    ASSERT_TRUE(library.Load(2, nullptr, &f, &error));
    EXPECT_EQ(f.note, "Облачность 8/8");
    Reload();
    // After a reload, id 2, the earliest flight, is row 0 again and shows the stored note.
    EXPECT_EQ(Cell(0, 8), "Облачность 8/8");
    EXPECT_TRUE(m_ui.Messages().empty());
}

TEST_F(FlightsPageTest, PreviewExportAndDelete) {
    // In date order, row 1 is id 1 and row 2 is id 3. Both stay selected for preview, export and
    // delete.
    Select(1);  // id 1
    Select(2);  // id 3
    m_page->OnPreview();
    Settle();
    // After Settle delivers the loaded flights, the preview is found as a child of the page.
    auto* preview = m_page->findChild<CFlightPreviewDlg*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    preview->close();

    // Export: the same bytes the download's writer makes of these tracks.
    const QString path = m_dir.filePath(QStringLiteral("export.gpx"));
    // Queued answers for the page's next file request: the GPX filter is picked and path is the
    // file.
    m_ui.QueueFilter(QStringLiteral("GPX (*.gpx)"));
    m_ui.QueueFile(path);
    m_page->OnExport();
    Settle();
    ASSERT_NE(m_ui.LastMessage(), nullptr);
    EXPECT_NE(m_ui.LastMessage()->text.indexOf("Сохранено 2 трека из 2"), -1)
        << m_ui.LastMessage()->text.toStdString();
    // Named from the flights' dates, in the format used last.
    EXPECT_EQ(m_ui.FileRequests().back().suggestedName, "2024-06-14_2024-06-20.kml");
    const std::string expectedPath = m_dir.filePath(QStringLiteral("expected.gpx")).toStdString();
    // The same two flights as ids 1 and 3, built afresh. The writer run on them gives the bytes
    // the export must match.
    const std::vector<TrackEntry> tracks = {Flight(14, 2024, 9, 30), Flight(20, 2024, 7, 120)};
    const TrackSaveOutcome outcome =
        SaveTracks(SelectTracks(tracks, {0, 1}), 2, true, expectedPath, TrackFormat::Gpx,
                   *ClockOffset::Device(0, 0));
    // The expected file must have been written, or the comparison below would read an empty
    // string.
    ASSERT_EQ(outcome.result, KmlWriteResult::Written);
    EXPECT_EQ(ReadAll(path), ReadAll(QString::fromStdString(expectedPath)));

    // Delete asks; no keeps them, yes removes them.
    m_ui.QueueAnswer(false);
    // The fake answers "Нет" to the delete question, so all three rows stay.
    m_page->OnDelete();
    Settle();
    EXPECT_EQ(m_page->Model()->rowCount(), 3);
    m_ui.QueueAnswer(true);
    m_page->OnDelete();
    Settle();
    // The question names the number of selected flights, "(2)".
    EXPECT_EQ(m_ui.Questions().back().text.indexOf("(2)") >= 0, true);
    ASSERT_EQ(m_page->Model()->rowCount(), 1);
    // Only id 2, which was not selected, remains.
    EXPECT_EQ(Cell(0, 0), "2");
}

TEST_F(FlightsPageTest, ALibraryThatCannotBeReadIsNamedOnThePage) {
    const std::string bad = m_dir.filePath(QStringLiteral("bad.sqlite")).toStdString();
    // Plain text long enough to be read, so the page meets data that is not a flight library.
    std::ofstream(bad) << "these are not flights, just text that is long enough to be read";
    const std::string before = ReadAll(QString::fromStdString(bad));
    m_page->SetLibraryPath(bad);
    Reload();
    EXPECT_EQ(m_page->Model()->rowCount(), 0);
    EXPECT_NE(m_page->Status()->text().indexOf(QString::fromStdString(bad)), -1);
    EXPECT_NE(m_page->Status()->text().indexOf("это не файл библиотеки полётов"), -1);
    // The unreadable file is left byte for byte as it was.
    EXPECT_EQ(ReadAll(QString::fromStdString(bad)), before);
}

}  // namespace
