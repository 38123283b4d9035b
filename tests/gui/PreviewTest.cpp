// The flight preview: true proportions, the written figures, both colourings, and the track
// page opening it after a download and for a downloaded row.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "controls/CMyListCtrl.h"
#include "link/DataFormats.h"
#include "link/DeviceLink.h"
#include "sim/DeviceSimulator.h"
#include "support/FakeUserInterface.h"
#include "support/GuiTestApp.h"
#include "tracks/CFlightPreviewDlg.h"
#include "tracks/CTrackDlg.h"
#include "tracks/TrackTable.h"

namespace {

// Builds one track point: the packed position fills the leading bytes, bytes 13 and 14 hold the
// altitude high byte first, byte 15 marks the climb's sign, byte 16 its whole part and byte 17 its
// tenths, rounded. For -1.5 that gives 0x00, 1, 5; for 3.2 it gives 0x77, 3, 2.
TrackPoint Point(double latitude, double longitude, uint16_t altitude, double climb) {
    TrackPoint point;
    const PackedPosition position = PackPosition(latitude, longitude);
    std::copy(position.begin(), position.end(), point.bytes.begin());
    point.bytes[13] = uint8_t(altitude >> 8);
    point.bytes[14] = uint8_t(altitude);
    point.bytes[15] = climb >= 0 ? 0x77 : 0x00;
    const double magnitude = std::abs(climb);
    point.bytes[16] = uint8_t(magnitude);
    point.bytes[17] = uint8_t(std::lround((magnitude - std::floor(magnitude)) * 10));
    return point;
}

// A straight climb to the north-east: from 100 m to 100 + n m, then level.
TrackEntry Flight(int n, double latitude = 60.0) {
    TrackEntry track;
    // The leading bytes carry the start that the summary test reads back as 14.06.24 09:30:00; the
    // last two carry n, high byte first, so any n up to 65535 fits.
    track.record = {14, 6, 24, 9, 30, 0, 0, 0, 0, 2, uint8_t(n >> 8), uint8_t(n)};
    for (int i = 0; i < n; ++i) {
        // Each step moves 1e-5° north and 2e-5° east and climbs one metre, so altitudes run from
        // 100 to 99 + n. Every seventh point, starting with the first, sinks at 1.5 and the rest
        // climb at 3.2, which fixes topClimb and sink in advance.
        track.points.push_back(Point(latitude + i * 1e-5, 30.0 + i * 2e-5, uint16_t(100 + i),
                                     i % 7 == 0 ? -1.5 : 3.2));
    }
    track.checksumOk = true;
    return track;
}

class PreviewTest : public ::testing::Test {
protected:
    // The member initialiser runs before the test body, so the application exists before any
    // dialog is built.
    QApplication& m_app = GuiTestApp();
};

TEST_F(PreviewTest, GroundKeepsDistancesTrueAtTheTracksLatitude) {
    // At 60° a degree of longitude is half a degree of latitude long.
    const FlightShape shape = FlightShape::Of(Flight(1000, 60.0));
    ASSERT_EQ(shape.ground.size(), 1000u);
    // The span is 999 × 2e-5° of longitude over 999 × 1e-5° of latitude, a ratio of 2 in degrees.
    // Scaled by the cosine of the middle latitude, about 60.005°, it comes to just under 1, and
    // the bounds must match that within 0.01.
    EXPECT_NEAR(shape.bounds.width() / shape.bounds.height(), 2.0 * std::cos(60.005 * M_PI / 180),
                0.01);
    EXPECT_EQ(shape.lowest, 100.0f);
    EXPECT_EQ(shape.highest, 1099.0f);
    EXPECT_FLOAT_EQ(shape.topClimb, 3.2f);
    EXPECT_FLOAT_EQ(shape.sink, -1.5f);
    // A track without points yields an empty ground path.
    EXPECT_TRUE(FlightShape::Of(TrackEntry{}).ground.empty());
}

TEST_F(PreviewTest, FiguresBesideThePictures) {
    CFlightPreviewDlg preview;
    const TrackEntry flight = Flight(1000);
    // Two tracks fill the selector, and the summary starts on the first.
    preview.SetTracks({flight, Flight(10)});
    const QString summary = preview.SummaryText();
    EXPECT_TRUE(summary.contains("Начало: 14.06.24 09:30:00")) << summary.toStdString();
    // The duration is compared with the shared helper's text, so this test does not fix its own
    // format.
    EXPECT_TRUE(summary.contains("Продолжительность: " +
                                 QString::fromStdString(TrackDurationText(flight))));
    EXPECT_TRUE(summary.contains("Наибольшая высота: 1099 м")) << summary.toStdString();
    // The climb figure is written with a comma as decimal separator.
    EXPECT_TRUE(summary.contains("Наибольший набор высоты: 3,2 м/с")) << summary.toStdString();
    EXPECT_EQ(preview.TrackBox()->count(), 2);
    preview.TrackBox()->setCurrentIndex(1);
    // Choosing the second entry rewrites the summary for the 10-point flight, whose top is 100 + 9
    // m.
    EXPECT_TRUE(preview.SummaryText().contains("Наибольшая высота: 109 м"));
}

TEST_F(PreviewTest, PathTakesTheColoursOfItsAltitudeOrItsVerticalSpeed) {
    CFlightPreviewDlg preview;
    // 65535 / 64 is 1023 points, a climb of about a kilometre.
    preview.SetTracks({Flight(65535 / 64)});
    // Counts matching pixels only in the upper two thirds of the picture and left of its rightmost
    // 80 columns.
    const auto count = [](const QImage& image, auto test) {
        int n = 0;
        for (int y = 0; y < image.height() * 2 / 3; ++y) {
            for (int x = 0; x < image.width() - 80; ++x) {  // left of the legend
                n += test(image.pixelColor(x, y)) ? 1 : 0;
            }
        }
        return n;
    };
    // Loose thresholds, so blended colours along the path still count.
    const auto blue = [](const QColor& c) { return c.blue() > 180 && c.red() < 80; };
    const auto red = [](const QColor& c) {
        return c.red() > 180 && c.blue() < 80 && c.green() < 90;
    };
    const QImage altitude = preview.Render(QSize(600, 500));
    EXPECT_GT(count(altitude, blue), 20);  // the low start
    EXPECT_GT(count(altitude, red), 20);   // the high end
    preview.ColourBox()->setCurrentIndex(1);
    EXPECT_EQ(preview.GetColouring(), CFlightPreviewDlg::Colouring::VerticalSpeed);
    const QImage climb = preview.Render(QSize(600, 500));
    // Switching the colouring must change the picture itself, not only the selector's state.
    EXPECT_NE(altitude, climb);
    // Six points in every seven climb at 3.2, so most of the path must still come out red.
    EXPECT_GT(count(climb, red), 20);  // climbing nearly all the way
}

TEST_F(PreviewTest, TrackPageOpensItAfterADownloadAndForDownloadedRows) {
    BuildDeviceCharTable();
    sim::DeviceSimulator device;
    // The simulator holds a 300-point track and a 20-point one, and the table lists both.
    device.SetTracks(
        {sim::DeviceSimulator::MakeBigTrack(300), sim::DeviceSimulator::MakeBigTrack(20)});
    DeviceLink link;
    link.m_port.Open(device.Start(), 115200, 0, 8, 0);
    link.m_port.SetTimeouts(1000, 1000);
    FakeUserInterface ui;
    CTrackDlg page(link, ui);
    page.OnGetTable();
    ASSERT_EQ(page.List()->GetItemCount(), 2);

    page.List()->SetRowSelected(1, true);
    // Row 1 is only listed, so no preview dialog may appear for it.
    page.OnPreview();  // not downloaded yet: nothing to show
    EXPECT_EQ(page.findChild<CFlightPreviewDlg*>(), nullptr);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    page.List()->SetRowSelected(1, false);
    page.List()->SetRowSelected(0, true);
    // The queued path answers the save dialog that the download opens.
    ui.QueueFile(dir.filePath("track.kml"));
    page.OnGetTrack();
    auto* preview = page.findChild<CFlightPreviewDlg*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    // The preview opened on its own after the download, with all 300 downloaded points.
    EXPECT_EQ(preview->Shape().ground.size(), 300u);
    // The pointer is used again below, so the dialog must survive being closed.
    preview->close();

    // The downloaded row again, by its button, in the same window.
    page.List()->SetRowSelected(1, true);
    QPushButton* button = nullptr;
    for (QPushButton* b : page.findChildren<QPushButton*>()) {
        // The label is compared without '&', so a keyboard mnemonic does not hide the match.
        if (QString(b->text()).remove(QLatin1Char('&')) == "Просмотр") {
            button = b;
        }
    }
    ASSERT_NE(button, nullptr);
    button->click();
    // Still one preview child: the page reuses its window rather than making a second.
    EXPECT_EQ(page.findChildren<CFlightPreviewDlg*>().size(), 1);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->TrackBox()->count(), 1);  // row 1 has no points
    // The download's save dialog was offered this name.
    EXPECT_EQ(ui.FileRequests().at(0).suggestedName, "2024-07-01.kml");
}

}  // namespace
