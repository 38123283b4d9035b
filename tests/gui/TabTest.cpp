// Tab control: one shared rectangle, one visible page, switching by press and keyboard.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTabBar>
#include <QTest>

#include "app/CPelnoraDlg.h"
#include "controls/CMyTabCtrl.h"
#include "marks_route/CUtcTimeDlg.h"
#include "support/FakeUserInterface.h"
#include "support/GuiTestApp.h"

namespace {

// The window is made active and waited for, because the press and key tests need keyboard focus
// inside it.
class TabTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearTestSettings();
        m_window = std::make_unique<CPelnoraDlg>(&m_ui);
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        m_tabs = m_window->Tabs();
    }
    void Press(int index) {
        QTabBar* bar = m_tabs->TabBar();
        // The click lands at the centre of the tab's rectangle, as a real mouse press would.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    // Lists the indices of the visible pages; each test expects exactly one.
    std::vector<int> Visible() const {
        std::vector<int> shown;
        for (int i = 0; i < CMyTabCtrl::kPageCount; ++i) {
            if (m_tabs->Page(i)->isVisible()) {
                shown.push_back(i);
            }
        }
        return shown;
    }

    FakeUserInterface m_ui;
    std::unique_ptr<CPelnoraDlg> m_window;
    CMyTabCtrl* m_tabs = nullptr;
};

TEST_F(TabTest, SevenCaptionsAndOneSharedRectangle) {
    const QStringList captions = {"Время UTC", "Метки",    "Маршрут", "Трек",
                                  "Анемометр", "Терминал", "Полёты"};
    ASSERT_EQ(m_tabs->TabBar()->count(), 7);
    // Every page shares page 0's rectangle, lies below the strip, and only page 0 is visible at
    // the start.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(m_tabs->TabBar()->tabText(i), captions[i]);
        EXPECT_EQ(m_tabs->Page(i)->geometry(), m_tabs->Page(0)->geometry());
    }
    EXPECT_GT(m_tabs->Page(0)->geometry().top(), m_tabs->TabBar()->geometry().bottom());
    EXPECT_EQ(Visible(), std::vector<int>{0});
}

TEST_F(TabTest, PressSwitchesAndFocusesTheNewPage) {
    Press(2);
    EXPECT_EQ(Visible(), std::vector<int>{2});
    EXPECT_EQ(m_tabs->CurrentTab(), 2);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(m_tabs->Page(2)->isAncestorOf(QApplication::focusWidget()));

    // A press on the shown tab changes nothing and takes no focus.
    m_window->PortBox()->setFocus();
    // Pressing the current tab a second time must leave the focus where it was put, on the port
    // box.
    Press(2);
    EXPECT_EQ(Visible(), std::vector<int>{2});
    EXPECT_TRUE(m_window->PortBox()->hasFocus());
}

TEST_F(TabTest, KeyboardSwitchesTooAndLeavesTheFocusOnTheStrip) {
    m_tabs->TabBar()->setFocus();
    // Arrow keys on the strip switch pages while the focus stays on the strip. Right, then Right
    // and Left, ends back on page 1.
    QTest::keyClick(m_tabs->TabBar(), Qt::Key_Right);
    EXPECT_EQ(Visible(), std::vector<int>{1});
    EXPECT_EQ(QApplication::focusWidget(), m_tabs->TabBar());
    QTest::keyClick(m_tabs->TabBar(), Qt::Key_Right);
    QTest::keyClick(m_tabs->TabBar(), Qt::Key_Left);
    EXPECT_EQ(Visible(), std::vector<int>{1});
    EXPECT_EQ(m_tabs->CurrentTab(), 1);
}

TEST_F(TabTest, PagesKeepTheirContentsWhileHidden) {
    auto* utc = static_cast<CUtcTimeDlg*>(m_tabs->Page(0));
    utc->HoursField()->setText("17");
    // Pages are pressed in turn and back to 0. The field's text survives because hidden pages keep
    // their widgets.
    for (int i : {1, 3, 5, 0}) {
        Press(i);
        EXPECT_EQ(Visible(), std::vector<int>{i});
    }
    EXPECT_EQ(utc->HoursField()->text(), "17");
}

}  // namespace
