// The main window on a small screen (1024×600 less its panel): its smallest size is at most
// 1000×560, and at that size every page shows every control whole (in view or reachable by
// scrolling), the port box and its buttons always in view.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/CPelnoraDlg.h"
#include "controls/CLabel.h"
#include "controls/CMyTabCtrl.h"
#include "controls/CTextProgressCtrl.h"
#include "link/DeviceLink.h"
#include "marks_route/CAnemometerDlg.h"
#include "support/FakeUserInterface.h"
#include "support/GuiTestApp.h"
#include "tracks/CTrackDlg.h"

namespace {

// Both tests resize to this size, or to its width. The first also requires the window's smallest
// size to fit within it.
constexpr QSize kSmallScreen(1000, 560);

// The nearest scroll area widget between widget and top (its contents may be scrolled to).
bool InsideScrolledContents(const QWidget* widget, const QWidget* top) {
    // The walk starts at the widget's parent and stops before top. A scroll area that is top
    // itself, or lies above it, does not count, and a widget whose parent is top gives false.
    for (const QWidget* up = widget->parentWidget(); up != nullptr && up != top;
         up = up->parentWidget()) {
        if (qobject_cast<const QScrollArea*>(up) != nullptr) {
            return true;
        }
    }
    return false;
}

// Why widget is cut, or empty: smaller than it needs, or reaching outside a parent (other than
// a scroll area's contents, which can be scrolled into view).
QString Cut(QWidget* widget, QWidget* top) {
    // minimumSizeHint can be invalid when a widget offers no hint. The isValid check below then
    // skips the size test, leaving only the check against its parents.
    const QSize need = widget->minimumSizeHint();
    const auto* label = qobject_cast<QLabel*>(widget);
    // A word-wrapped label is judged by the height its text needs at its current width, with one
    // pixel of slack for rounding. For example, in a 40 px label, text needing 41 px passes and 42
    // px fails.
    if (label != nullptr && label->wordWrap()) {
        if (label->heightForWidth(label->width()) > label->height() + 1) {
            return QStringLiteral("wrapped text taller (%1) than its label (%2)")
                .arg(label->heightForWidth(label->width()))
                .arg(label->height());
        }
    } else if (need.isValid() &&
               (widget->width() < need.width() || widget->height() < need.height())) {
        return QStringLiteral("%1×%2 below its least %3×%4")
            .arg(widget->width())
            .arg(widget->height())
            .arg(need.width())
            .arg(need.height());
    }
    // Each step up from the widget to top checks the child against its own parent. A widget
    // clipped by any ancestor is caught, not only one clipped by its direct parent.
    QWidget* child = widget;
    for (QWidget* up = widget->parentWidget(); up != nullptr && child != top;
         child = up, up = up->parentWidget()) {
        // When up's parent is a scroll area, up is the viewport and child is the scrolled
        // contents. The contents may lie partly outside the viewport by design, so the walk stops
        // there and nothing above it is checked.
        if (qobject_cast<QScrollArea*>(up->parentWidget()) != nullptr) {
            break;  // the viewport: the contents scroll within it
        }
        // geometry() is in the parent's coordinates and rect() starts at 0,0, so the two compare
        // directly.
        const QRect inParent = child->geometry();
        if (!up->rect().contains(inParent)) {
            return QStringLiteral("reaches outside %1 (%2,%3 %4×%5 in %6×%7)")
                .arg(up->metaObject()->className())
                .arg(inParent.x())
                .arg(inParent.y())
                .arg(inParent.width())
                .arg(inParent.height())
                .arg(up->width())
                .arg(up->height());
        }
    }
    // An empty string means the widget is whole. The caller prints any other text as the failure.
    return {};
}

// Members are initialised in declaration order, so m_app, and with it the application object,
// exists before m_ui and before any window a test builds.
class ScreenFitTest : public ::testing::Test {
protected:
    // Each test starts from cleared stored settings, so what one test leaves behind cannot change
    // the next one's window.
    void SetUp() override { ClearTestSettings(); }

    QApplication& m_app = GuiTestApp();
    FakeUserInterface m_ui;
};

TEST_F(ScreenFitTest, WindowShrinksToASmallScreenWithNothingCut) {
    CPelnoraDlg window(&m_ui);
    window.AnemometerPage()->SetDeviceSupport(false);  // the notice shown too
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The pixel ratio is checked only when the run sets QT_SCALE_FACTOR to 2. The same test thus
    // covers both plain and doubled scaling.
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QStringLiteral("2")) {
        ASSERT_EQ(window.devicePixelRatioF(), 2.0);
    }
    // Either the layout's hint or an explicit minimum can stop the window from shrinking, so the
    // larger of the two is taken in each dimension.
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
    EXPECT_LE(least.width(), kSmallScreen.width());
    EXPECT_LE(least.height(), kSmallScreen.height());
    // The size is asserted after the resize because a minimum can refuse it, and every later check
    // assumes exactly 1000×560.
    window.resize(kSmallScreen);
    QApplication::processEvents();
    ASSERT_EQ(window.size(), kSmallScreen);

    auto* scroll = window.findChild<QScrollArea*>();
    // Each page is made current and its layout settled before measuring. findChildren returns the
    // widgets of every page, and isVisibleTo leaves only those of the current one.
    for (int page = 0; page < CMyTabCtrl::kPageCount; ++page) {
        window.Tabs()->SetCurFocus(page);
        QApplication::processEvents();
        // Every page fits whole on such a screen; the scroll bars are for smaller windows.
        if (scroll != nullptr) {
            // A maximum of 0 means nothing lies scrolled off in that direction at this size.
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "page " << page;
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "page " << page;
        }
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            // Separate top-level windows have geometry that the main window does not bound, so
            // they are skipped along with hidden widgets.
            if (!widget->isVisibleTo(&window) || widget->isWindow()) {
                continue;
            }
            const bool control = qobject_cast<QAbstractButton*>(widget) != nullptr ||
                                 qobject_cast<QLabel*>(widget) != nullptr ||
                                 qobject_cast<QLineEdit*>(widget) != nullptr ||
                                 qobject_cast<QComboBox*>(widget) != nullptr ||
                                 qobject_cast<QGroupBox*>(widget) != nullptr;
            // Only these five kinds of control are checked. A combo box's own child widgets are
            // skipped because the box itself is measured.
            if (!control || qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr) {
                continue;
            }
            // The failure names the page, the class and the widget's text property, which is empty
            // for widgets without one.
            const QString cut = Cut(widget, &window);
            EXPECT_TRUE(cut.isEmpty())
                << "page " << page << ": " << widget->metaObject()->className() << " \""
                << widget->property("text").toString().toStdString() << "\" " << cut.toStdString();
        }
    }
    // The port box and both buttons are in view without scrolling.
    const QWidget* port[] = {window.PortBox(), window.SpeedBox(), window.ConnectButton(),
                             window.AboutButton()};
    // Each of the four must sit outside every scroll area, so it never moves when a page scrolls.
    // Its rectangle, mapped into window coordinates, must also lie wholly inside the window.
    for (const QWidget* widget : port) {
        EXPECT_FALSE(InsideScrolledContents(widget, &window));
        const QRect inWindow(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(window.rect().contains(inWindow)) << widget->metaObject()->className();
    }
}

// At 400 px high the track page cannot fit. The scroll area must scroll instead of squeezing the
// tabs below their least height, while connect and about stay visible.
TEST_F(ScreenFitTest, LowerStillTheTrackPageScrollsAndThePortStaysInView) {
    CPelnoraDlg window(&m_ui);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Tabs()->SetCurFocus(CMyTabCtrl::kTrackPage);
    window.resize(kSmallScreen.width(), 400);
    QApplication::processEvents();
    ASSERT_EQ(window.height(), 400);
    auto* scroll = window.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // A positive maximum shows the contents are taller than the viewport, so scrolling is actually
    // in use.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // The page keeps its least size within the scrolled area: nothing squeezed.
    EXPECT_GE(window.Tabs()->height(), window.Tabs()->minimumSizeHint().height());
    const QRect about(window.AboutButton()->mapTo(&window, QPoint(0, 0)),
                      window.AboutButton()->size());
    EXPECT_TRUE(window.rect().contains(about));
    const QRect connect(window.ConnectButton()->mapTo(&window, QPoint(0, 0)),
                        window.ConnectButton()->size());
    EXPECT_TRUE(window.rect().contains(connect));
}

// The track page is tested on its own, outside the main window, with its font enlarged so the
// wrapped notice needs more lines.
TEST_F(ScreenFitTest, LargerFontKeepsTheMemoryNoticeWhole) {
    DeviceLink link;
    CTrackDlg page(link, m_ui);
    QFont font = page.font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    page.setFont(font);
    // The page starts at no less than 437×300, and never below its own least size for the larger
    // font.
    page.resize(page.minimumSizeHint().expandedTo(QSize(437, 300)));
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Checked at the starting width and 300 px wider, each at the page's least height. At both
    // widths the wrapped hint must get the height its text needs, with one pixel of slack, and lie
    // within the memory bar's rectangle.
    for (const int width : {page.width(), page.width() + 300}) {
        page.resize(width, page.minimumSizeHint().height());
        QApplication::processEvents();
        QLabel* hint = page.Hint();
        EXPECT_GE(hint->height() + 1, hint->heightForWidth(hint->width())) << "width " << width;
        EXPECT_TRUE(page.MemoryBar()->rect().contains(hint->geometry()));
    }
}

}  // namespace
