// The self-painted controls under light, dark and high-contrast palettes: every text they draw
// stands out from what it is drawn on.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QHeaderView>
#include <QFile>
#include <QImage>
#include <QTableWidget>
#include <QTemporaryDir>

#include "app/CEchoView.h"
#include "controls/CLabel.h"
#include "controls/CMyListCtrl.h"
#include "controls/CTextProgressCtrl.h"
#include "controls/PaletteColours.h"
#include "link/DataFormats.h"
#include "link/DeviceLink.h"
#include "marks_route/CRouteDlg.h"
#include "support/FakeUserInterface.h"
#include "support/GuiTestApp.h"
#include "tracks/CFlightPreviewDlg.h"
#include "tracks/CTrackDlg.h"

namespace {

using PaletteColours::Contrast;

// A short straight climb, enough for both pictures and their figures.
TrackEntry Climb() {
    // The record's last two bytes carry n high byte first (200 gives 0, then 200), so the record
    // agrees with the 200 points built below; its other bytes are passed through as they stand.
    TrackEntry track;
    const int n = 200;
    track.record = {14, 6, 24, 9, 30, 0, 0, 0, 0, 2, uint8_t(n >> 8), uint8_t(n)};
    for (int i = 0; i < n; ++i) {
        TrackPoint point;
        // Each step adds 1e-5 to the first coordinate and 2e-5 to the second, so the points lie on
        // one straight line; PackPosition's bytes go to the front of each point.
        const PackedPosition position = PackPosition(60.0 + i * 1e-5, 30.0 + i * 2e-5);
        std::copy(position.begin(), position.end(), point.bytes.begin());
        // Bytes 13 and 14 hold 100 + i, high byte first, so this value rises by one per point,
        // from 100 at the first point to 299 at the last.
        point.bytes[13] = uint8_t((100 + i) >> 8);
        point.bytes[14] = uint8_t(100 + i);
        track.points.push_back(point);
    }
    track.checksumOk = true;
    return track;
}

// The name becomes the instance's test name after the sanitising in INSTANTIATE_TEST_SUITE_P.
struct Theme {
    const char* name;
    QPalette palette;
};

// Every role gets the same colour in all three groups; only the disabled Text and WindowText then
// differ.
QPalette Make(QColor window, QColor base, QColor text, QColor disabledText, QColor highlight,
              QColor highlightedText, QColor button) {
    QPalette palette;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Base, base);
        // AlternateBase equals Base, so a row painted on the alternate colour still sits on the
        // base that the pixel checks measure against.
        palette.setColor(group, QPalette::AlternateBase, base);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::Highlight, highlight);
        palette.setColor(group, QPalette::HighlightedText, highlightedText);
        // darker(130) divides the colour's value by 1.3, so the light theme's button of 239 gives
        // a Mid of about 184.
        palette.setColor(group, QPalette::Mid, button.darker(130));
    }
    // These two must follow the loop, because the loop also writes the Disabled group and would
    // otherwise overwrite them with the normal text.
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    return palette;
}

// Light as shipped, a dark desktop theme, the same with a disabled text close to its base, and
// both high-contrast kinds (whose disabled text may equal the text).
std::vector<Theme> Themes() {
    return {
        {"light", Make(QColor(239, 239, 239), Qt::white, Qt::black, QColor(190, 190, 190),
                       QColor(48, 140, 198), Qt::white, QColor(239, 239, 239))},
        {"dark", Make(QColor(53, 53, 53), QColor(42, 42, 42), QColor(238, 238, 238),
                      QColor(127, 127, 127), QColor(42, 130, 218), Qt::white, QColor(60, 60, 60))},
        {"dark, dim disabled",
         Make(QColor(36, 36, 36), QColor(30, 30, 30), QColor(220, 220, 220), QColor(50, 50, 50),
              QColor(53, 132, 228), Qt::white, QColor(48, 48, 48))},
        {"high contrast black",
         Make(Qt::black, Qt::black, Qt::white, Qt::white, Qt::yellow, Qt::black, Qt::black)},
        {"high contrast white",
         Make(Qt::white, Qt::white, Qt::black, Qt::black, Qt::blue, Qt::white, Qt::white)},
    };
}

// The colour in rect that differs most from background, and its contrast to it.
double InkContrast(const QImage& image, const QRect& rect, const QColor& background) {
    // Starting at 1.0 means an empty rect, or one holding only the background, yields 1.0, which
    // is below every threshold these tests ask for.
    double best = 1.0;
    // QRect's bottom() and right() are inclusive, so QRect(0, 0, 100, h) scans x from 0 to 99 and
    // y from 0 to h - 1; callers keep the rect inside the image.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            best = std::max(best, Contrast(image.pixelColor(x, y), background));
        }
    }
    return best;
}

class ThemeTest : public ::testing::TestWithParam<Theme> {
protected:
    // This is obtained for each test before the body runs, so the application exists before any
    // widget is made.
    QApplication& m_app = GuiTestApp();
};

// Row 0 stays plain, row 1 is marked done and row 2 is selected; each is then checked against its
// own background.
TEST_P(ThemeTest, ListRowsAreReadableAndDoneRowsStandApart) {
    const QPalette& palette = GetParam().palette;
    CMyListCtrl list;
    list.setPalette(palette);
    list.InsertColumn(0, QStringLiteral("Трек"), 120);
    list.resize(200, 120);
    for (int row = 0; row < 3; ++row) {
        list.InsertItem(row, QStringLiteral("ШШШШШШШ"));
    }
    list.SetItemData(1, CMyListCtrl::kDoneRowColour);
    list.SetRowSelected(2, true);
    list.show();

    const QColor base = palette.color(QPalette::Base);
    const QColor plain = CMyListCtrl::RowTextColour(CMyListCtrl::kDefaultRowColour, palette);
    const QColor done = CMyListCtrl::RowTextColour(CMyListCtrl::kDoneRowColour, palette);
    EXPECT_EQ(plain, palette.color(QPalette::Text));
    // A done row must still read on the base at 3.0, yet differ from plain text by more than 1.3,
    // or it would look like the other rows.
    EXPECT_GE(Contrast(done, base), 3.0);
    EXPECT_GT(Contrast(plain, done), 1.3) << "done rows look like the others";
    // A light palette pins the fixed grey. A dark one pins the disabled text only when that colour
    // reads and differs from plain text. In "dark, dim disabled" the disabled 50 on a base of 30
    // is far below 3.0, and in "high contrast black" the disabled text equals the text, so neither
    // meets the dark branch's condition.
    if (!PaletteColours::IsDark(palette)) {
        EXPECT_EQ(done, QColor(0x80, 0x80, 0x80));  // the plain grey where it reads
    } else if (const QColor disabled = palette.color(QPalette::Disabled, QPalette::Text);
               Contrast(disabled, base) >= 3.0 && disabled != plain) {
        EXPECT_EQ(done, palette.color(QPalette::Disabled, QPalette::Text));
    }

    // The viewport grab starts at the first row's top, so row r spans y from r·h to r·h + h - 1.
    const QImage image = list.viewport()->grab().toImage();
    const int h = list.RowHeight();
    // Plain text must reach 4.5 on the base, the done row 3.0 on the base, and the selected row
    // 3.0 on the highlight.
    EXPECT_GE(InkContrast(image, QRect(0, 0, 100, h), base), 4.5);
    EXPECT_GE(InkContrast(image, QRect(0, h, 100, h), base), 3.0);
    const QColor highlight = palette.color(QPalette::Highlight);
    // One pixel inside the selected row's top-left corner must be the highlight itself, which
    // makes the highlight the right background for the next check.
    EXPECT_EQ(image.pixelColor(1, 2 * h + 1), highlight);
    EXPECT_GE(InkContrast(image, QRect(0, 2 * h, 100, h), highlight), 3.0);
}

TEST_P(ThemeTest, BarTextReadsOnBothPartsOfTheMemoryBar) {
    const QPalette& palette = GetParam().palette;
    CTextProgressCtrl bar;
    bar.setPalette(palette);
    bar.resize(300, 24);
    bar.SetBarColour(QColor(0, 200, 60));  // as the track page sets it
    bar.SetRange32(0, 100000);
    // This is half of the 0–100000 range, so on the 300-pixel bar the filled part ends near x =
    // 150; the two rects stay 2 pixels clear of that split and of the edges.
    bar.SetPos(50000);
    const QImage image = bar.Render().toImage();
    // Text over the filled half must reach 3.0 on the bar colour; text over the empty half must
    // reach 4.5 on the bar's own background.
    EXPECT_GE(InkContrast(image, QRect(2, 2, 146, 20), QColor(0, 200, 60)), 3.0);
    EXPECT_GE(InkContrast(image, QRect(152, 2, 146, 20), bar.GetBkColour()), 4.5);
}

TEST_P(ThemeTest, LabelTextFollowsThePaletteAndAChosenColourStaysReadable) {
    const QPalette& palette = GetParam().palette;
    CLabel label(QStringLiteral("Данная версия прибора не поддерживает анемометр!"));
    label.resize(400, 40);
    label.setPalette(palette);
    // Setting the palette after construction must already change the text colour the label holds.
    EXPECT_EQ(label.TextColour(), palette.color(QPalette::WindowText));  // after construction
    label.SetTextColor(QColor(255, 0, 0));  // the anemometer page's warning
    const QImage image = label.grab().toImage();
    const QColor face = palette.color(QPalette::Button);
    // Pure red on white comes to only about 4.0 by the relative-luminance ratio these thresholds
    // come from, so the light themes ask for 3.0 and the dark ones for 4.5.
    const double wanted = PaletteColours::IsDark(palette) ? 4.5 : 3.0;
    // The one-pixel inset leaves the label's border out.
    EXPECT_GE(InkContrast(image, label.rect().adjusted(1, 1, -1, -1), face), wanted);
}

TEST_P(ThemeTest, PreviewDrawsOnThePalettesBaseInItsText) {
    const QPalette& palette = GetParam().palette;
    CFlightPreviewDlg preview;
    preview.setPalette(palette);
    preview.SetTracks({Climb()});
    const QImage image = preview.Render(QSize(500, 400));
    const QColor base = palette.color(QPalette::Base);
    // A pixel near the top-left corner shows the background, which must be the palette's base and
    // not a fixed colour.
    EXPECT_EQ(image.pixelColor(20, 20), base);
    // The profile's figures and "время" below it.
    EXPECT_GE(InkContrast(image, QRect(0, 250, 500, 150), base), 4.5);
}

TEST_P(ThemeTest, TerminalWritesInThePalettesText) {
    const QPalette& palette = GetParam().palette;
    CEchoView view;
    view.setPalette(palette);
    view.resize(300, 100);
    // Every line index gets the same text, so whichever three lines are drawn, the ink is known.
    view.SetSource([](std::size_t) { return std::string("0000: 33 DD 11"); });
    view.SetLineCount(3, 20);
    view.show();
    const QImage image = view.viewport()->grab().toImage();
    const QColor base = palette.color(QPalette::Base);
    // Near the bottom-right corner, past the three short lines, only the base can show.
    EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() - 2), base);
    EXPECT_GE(InkContrast(image, QRect(0, 0, 150, 40), base), 4.5);
}

// The device name cells marked (the same name twice, a name the device refuses) keep their
// text readable on the marking's colour.
TEST_P(ThemeTest, MarkedRouteNamesAreReadableOnTheirColour) {
    const QPalette& palette = GetParam().palette;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("route.gpx");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first and third points share a name, so their device name cells are the ones marked; the
    // second name occurs once.
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="t" xmlns="http://www.topografix.com/GPX/1/1"><rte>
<rtept lat="55.75" lon="37.61"><name>Кремль</name></rtept>
<rtept lat="55.91" lon="36.85"><name>Истра</name></rtept>
<rtept lat="55.75" lon="37.61"><name>Кремль</name></rtept>
</rte></gpx>
)");
    file.close();
    DeviceLink link;
    FakeUserInterface ui;
    CRouteDlg page(link, ui);
    page.setPalette(palette);
    // The path is queued before OnOpen so the fake interface answers the page's file request with
    // it.
    ui.QueueFile(path);
    page.OnOpen();
    ASSERT_EQ(page.Table()->rowCount(), 3);
    for (const int row : {0, 2}) {
        const QTableWidgetItem* item = page.Table()->item(row, CRouteDlg::kDeviceName);
        // Only a solid brush paints its colour, so the contrast check below would mean nothing for
        // any other style.
        ASSERT_EQ(item->background().style(), Qt::SolidPattern) << row;
        EXPECT_GE(Contrast(item->foreground().color(), item->background().color()), 4.5) << row;
    }
    // The unmarked row sets no foreground brush, so it draws in the palette's text.
    EXPECT_EQ(page.Table()->item(1, CRouteDlg::kDeviceName)->foreground().style(), Qt::NoBrush);
}

INSTANTIATE_TEST_SUITE_P(Palettes, ThemeTest, ::testing::ValuesIn(Themes()), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name) {
        // The cast keeps isalnum defined for negative char values. Every other character becomes
        // '_', since test names take only letters, digits and underscores: "dark, dim disabled"
        // becomes "dark__dim_disabled".
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
});

TEST(PaletteChange, TrackPageFollowsAPaletteChosenAfterIt) {
    GuiTestApp();
    DeviceLink link;
    FakeUserInterface ui;
    CTrackDlg page(link, ui);
    // Index 1 is the "dark" theme, and it is set only after the page is built.
    const QPalette dark = Themes()[1].palette;
    page.setPalette(dark);
    // The percentage stays hidden in the new background until a table is read; the notice
    // over it is written in the new text colour.
    EXPECT_EQ(page.MemoryBar()->GetTextColour(), page.MemoryBar()->GetBkColour());
    EXPECT_EQ(page.MemoryBar()->GetBkColour(), dark.color(QPalette::Button));
    EXPECT_EQ(page.Hint()->TextColour(), dark.color(QPalette::WindowText));
}

TEST(Palette, ReadableMovesAColourOnlyAsFarAsNeeded) {
    // Black on white already passes, so it comes back unchanged.
    EXPECT_EQ(PaletteColours::Readable(Qt::black, Qt::white, 4.5), QColor(Qt::black));
    const QColor red = PaletteColours::Readable(QColor(255, 0, 0), QColor(30, 30, 30), 4.5);
    EXPECT_GE(Contrast(red, QColor(30, 30, 30)), 4.5);
    EXPECT_GT(red.red(), red.green());  // still a red
    // Plain white reaches only about 2.3 on this green, so Readable has to move it to get to 3.0.
    const QColor onGreen = PaletteColours::Readable(Qt::white, QColor(0, 200, 60), 3.0);
    EXPECT_GE(Contrast(onGreen, QColor(0, 200, 60)), 3.0);
}

}  // namespace
