// The window by keyboard and screen reader: Alt mnemonics, page switching keys, the Tab
// order of every page, and what QAccessible tells of every control.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <map>
#include <set>

#include "app/CEchoView.h"
#include "app/CPelnoraDlg.h"
#include "app/CTerminalDlg.h"
#include "controls/CMyListCtrl.h"
#include "controls/CMyTabCtrl.h"
#include "controls/CTextProgressCtrl.h"
#include "library/CFlightsDlg.h"
#include "marks_route/CAnemometerDlg.h"
#include "marks_route/CPocketlogDlg.h"
#include "marks_route/CRouteDlg.h"
#include <QTableWidget>
#include "marks_route/CUtcTimeDlg.h"
#include "support/FakeUserInterface.h"
#include "support/GuiTestApp.h"
#include "tracks/CTrackDlg.h"

namespace {

// Each test gets a fresh, shown and active main window over a fake user interface, with test
// settings cleared before it is built.
class AccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the window is built, so it starts from no stored settings.
        ClearTestSettings();
        m_window = std::make_unique<CPelnoraDlg>(&m_ui);
        m_window->show();
        // Key clicks and focus checks need the window to be active. The ASSERT fails the setup if
        // it never becomes so.
        QApplication::setActiveWindow(m_window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }
    // Destroys the window in TearDown, while m_ui, which it was built with, still exists.
    void TearDown() override { m_window.reset(); }

    template <typename Page>
    Page* PageAt(int index) const {
        // static_cast does no checking. The caller must name the page class that really sits at
        // that index.
        return static_cast<Page*>(m_window->Tabs()->Page(index));
    }
    // The controls the Tab key reaches on the shown page, plus those of the window, in the
    // order Tab visits them starting from the tab strip.
    std::vector<QWidget*> TabOrder() const {
        // Tab order is counted from the tab strip.
        m_window->Tabs()->TabBar()->setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> order;
        // At most 40 presses, so a cycle that never returns to the strip still ends.
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            // Back at the strip, or with focus lost, one round is complete.
            if (focus == m_window->Tabs()->TabBar() || focus == nullptr) {
                break;
            }
            // A combo box's line edit stands for its box.
            if (auto* box = qobject_cast<QComboBox*>(focus->parentWidget());
                box != nullptr && box->lineEdit() == focus) {
                focus = box;
            }
            order.push_back(focus);
        }
        return order;
    }
    // Every control of the shown page and of the window that a user acts on.
    std::vector<QWidget*> Controls() const {
        std::vector<QWidget*> controls;
        // findChildren also returns the hidden pages' controls. isVisibleTo keeps only the shown
        // page and the window's own controls.
        for (QWidget* widget : m_window->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(m_window.get())) {
                continue;
            }
            // A line edit inside a combo box is skipped; the box is counted instead.
            const bool editInBox = qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr;
            if (qobject_cast<QAbstractButton*>(widget) != nullptr ||
                (qobject_cast<QLineEdit*>(widget) != nullptr && !editInBox) ||
                qobject_cast<QComboBox*>(widget) != nullptr ||
                qobject_cast<CMyListCtrl*>(widget) != nullptr ||
                qobject_cast<CTextProgressCtrl*>(widget) != nullptr ||
                qobject_cast<CEchoView*>(widget) != nullptr) {
                if (widget->parentWidget() == m_window->Tabs()->TabBar()) {
                    continue;  // the tab strip's scroll arrows
                }
                controls.push_back(widget);
            }
        }
        return controls;
    }
    static QString Name(QWidget* widget) {
        // With no accessible interface the name is empty, which then fails the non-empty check.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        return face != nullptr ? face->text(QAccessible::Name) : QString();
    }
    static QChar Mnemonic(const QString& text) {
        // "&Минуты:" gives 'м'. A trailing '&' or none at all gives a null QChar.
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        return at >= 0 && at + 1 < text.size() ? text[at + 1].toLower() : QChar();
    }

    // Declared first, so the application exists before the fake interface and the window are
    // built.
    QApplication& m_app = GuiTestApp();
    FakeUserInterface m_ui;
    std::unique_ptr<CPelnoraDlg> m_window;
};

TEST_F(AccessTest, EveryControlHasItsOwnNameOnEveryPage) {
    // Names are checked page by page, since only one page is shown at a time.
    for (int page = 0; page < CMyTabCtrl::kPageCount; ++page) {
        m_window->Tabs()->SetCurFocus(page);
        // Cleared per page: a name only has to be unique among the controls shown together.
        std::map<QString, QWidget*> seen;
        for (QWidget* control : Controls()) {
            const QString name = Name(control);
            SCOPED_TRACE(QStringLiteral("page %1, %2 \"%3\"")
                             .arg(page)
                             .arg(control->metaObject()->className(), name)
                             .toStdString());
            EXPECT_FALSE(name.trimmed().isEmpty());
            // An '&' in the name means the mnemonic marker leaked into what the reader says.
            EXPECT_FALSE(name.contains(QLatin1Char('&')));
            if (auto* box = qobject_cast<QComboBox*>(control)) {
                // A combo box must be named for what it is, not for its current value.
                EXPECT_NE(name, box->currentText()) << "named by its value";
            }
            const auto [at, fresh] = seen.emplace(name, control);
            // A second control with the same name is reported.
            EXPECT_TRUE(fresh) << "the same name as another control";
        }
    }
    // Hidden from Controls() when not shown, so compared directly: the two time fields must have
    // different names.
    EXPECT_NE(Name(PageAt<CUtcTimeDlg>(0)->HoursField()),
              Name(PageAt<CUtcTimeDlg>(0)->MinutesField()));
    auto* wind = m_window->AnemometerPage();
    EXPECT_NE(Name(wind->ReferenceField()), Name(wind->OnboardField()));
}

TEST_F(AccessTest, MemoryBarTellsItsValueAndTheTerminalItsText) {
    CTextProgressCtrl* bar = PageAt<CTrackDlg>(CMyTabCtrl::kTrackPage)->MemoryBar();
    // 37500 of a maximum of 100000 is 37.5 %, spoken with a decimal comma and six decimals.
    bar->SetPos(37500);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::ProgressBar);
    ASSERT_NE(face->valueInterface(), nullptr);
    EXPECT_EQ(face->valueInterface()->currentValue().toInt(), 37500);
    EXPECT_EQ(face->valueInterface()->maximumValue().toInt(), 100000);
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("37,500000 %"));

    m_window->Tabs()->SetCurFocus(CMyTabCtrl::kTerminalPage);
    CTerminalDlg* terminal = m_window->TerminalPage();
    // One byte sent and three received, then the log is refreshed.
    const uint8_t sent[] = {0xDD};
    const uint8_t received[] = {0x01, 0x02, 0xAB};
    terminal->LogChunk(1, sent, false);
    terminal->LogChunk(3, received, true);
    terminal->RefreshLog();
    // Lets the display take the new text before it is read.
    QApplication::processEvents();
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(terminal->Display());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->textInterface(), nullptr);
    // The whole text, from 0 to characterCount.
    const QString text = view->textInterface()->text(0, view->textInterface()->characterCount());
    EXPECT_TRUE(text.contains(QStringLiteral("DD"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("AB"))) << text.toStdString();
    EXPECT_TRUE(view->state().readOnly);
}

TEST_F(AccessTest, EveryButtonAndFieldLabelHasItsOwnAltKey) {
    for (int page = 0; page < CMyTabCtrl::kPageCount; ++page) {
        m_window->Tabs()->SetCurFocus(page);
        // Alt keys must be unique only within one page.
        std::map<QChar, QString> keys;
        const auto take = [&](const QString& text) {
            const QChar key = Mnemonic(text);
            SCOPED_TRACE(QStringLiteral("page %1: \"%2\"").arg(page).arg(text).toStdString());
            // Every button with text and every field label must carry an Alt key.
            EXPECT_FALSE(key.isNull()) << "no Alt key";
            if (!key.isNull()) {
                const auto [at, fresh] = keys.emplace(key, text);
                EXPECT_TRUE(fresh) << "Alt key also on \"" << at->second.toStdString() << "\"";
            }
        };
        for (QWidget* control : Controls()) {
            if (auto* button = qobject_cast<QAbstractButton*>(control);
                button != nullptr && !button->text().isEmpty()) {
                take(button->text());
            }
        }
        for (QLabel* label : m_window->findChildren<QLabel*>()) {
            // A visible label ending in ':' counts as a field label. It needs its own Alt key and
            // a buddy for that key to reach.
            if (label->isVisibleTo(m_window.get()) && label->text().endsWith(QLatin1Char(':'))) {
                take(label->text());
                EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
            }
        }
    }
}

TEST_F(AccessTest, AltKeysReachFieldsAndPressButtons) {
    auto* utc = PageAt<CUtcTimeDlg>(CMyTabCtrl::kUtcPage);
    // Focus starts in the hours field.
    utc->HoursField()->setFocus();
    // Alt+М: the minutes ("&Минуты:"); Cyrillic keys are their capital letter's code.
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(0x041C),
                        QStringLiteral("м"), Qt::AltModifier);
    // The minutes field's Alt key moves focus there.
    EXPECT_EQ(QApplication::focusWidget(), utc->MinutesField());
    // Alt+Л: the connect toggle, which fails here and says so.
    m_window->PortBox()->setEditText(QStringLiteral("/nonexistent/pelnora-port"));
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(0x041B),
                        QStringLiteral("л"), Qt::AltModifier);
    // Waits up to 20 × 50 ms = 1 s for the message.
    for (int wait = 0; wait < 20 && m_ui.Messages().empty(); ++wait) {
        QTest::qWait(50);  // a mnemonic clicks the button a moment later
    }
    EXPECT_FALSE(m_ui.Messages().empty());
}

TEST_F(AccessTest, ControlTabAndControlPageKeysSwitchPages) {
    CMyTabCtrl* tabs = m_window->Tabs();
    auto* utc = PageAt<CUtcTimeDlg>(CMyTabCtrl::kUtcPage);
    utc->HoursField()->setFocus();
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int page;
    };
    // Ctrl+Tab and Ctrl+PageDown go forward; Ctrl+Shift+Tab and Ctrl+PageUp go back. Both wrap at
    // the ends.
    const std::vector<Step> steps = {
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_PageDown, Qt::ControlModifier, 2},
        {Qt::Key_PageUp, Qt::ControlModifier, 1},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {Qt::Key_PageUp, Qt::ControlModifier, CMyTabCtrl::kPageCount - 1},  // round the start
        {Qt::Key_Tab, Qt::ControlModifier, 0},                              // and the end
    };
    for (const Step& step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key, step.modifiers);
        EXPECT_EQ(tabs->GetCurFocus(), step.page);
        EXPECT_EQ(tabs->CurrentTab(), step.page);
        // The focus went with the page.
        EXPECT_TRUE(tabs->Page(step.page)->isAncestorOf(QApplication::focusWidget()))
            << "after a switch to page " << step.page;
    }
    // After returning to page 0, focus is back in the field it left.
    EXPECT_EQ(QApplication::focusWidget(), utc->HoursField());
    // From the strip, the focus stays on the strip.
    tabs->TabBar()->setFocus();
    QTest::keyClick(tabs->TabBar(), Qt::Key_PageDown, Qt::ControlModifier);
    // PageDown from the strip still switches the page.
    EXPECT_EQ(tabs->GetCurFocus(), 1);
    EXPECT_EQ(QApplication::focusWidget(), tabs->TabBar());
}

TEST_F(AccessTest, TabVisitsEachPageInReadingOrderThenThePort) {
    auto* utc = PageAt<CUtcTimeDlg>(CMyTabCtrl::kUtcPage);
    auto* marks = PageAt<CPocketlogDlg>(CMyTabCtrl::kMarksPage);
    auto* route = PageAt<CRouteDlg>(CMyTabCtrl::kRoutePage);
    auto* track = PageAt<CTrackDlg>(CMyTabCtrl::kTrackPage);
    auto* wind = m_window->AnemometerPage();
    auto* terminal = m_window->TerminalPage();
    auto* flights = PageAt<CFlightsDlg>(CMyTabCtrl::kFlightsPage);
    QPushButton* preview = nullptr;
    for (QPushButton* button : track->findChildren<QPushButton*>()) {
        // Compared on a copy with the mnemonic removed, whatever letter it uses.
        if (QString(button->text()).remove('&') == QStringLiteral("Просмотр")) {
            preview = button;
        }
    }
    ASSERT_NE(preview, nullptr);
    // With device support on, the wind page's three controls are part of the expected order.
    wind->SetDeviceSupport(true);
    // After each page's controls, Tab reaches these window controls.
    const std::vector<QWidget*> window = {m_window->PortBox(), m_window->SpeedBox(),
                                          m_window->ConnectButton(), m_window->AboutButton()};
    const std::vector<std::vector<QWidget*>> pages = {
        {utc->HoursField(), utc->MinutesField(), utc->SendButton()},
        {marks->GetButton()},
        {route->OpenAndSendButton(), route->OpenButton(), route->SendButton(), route->SaveButton(),
         route->Table(), route->UpButton(), route->DownButton(), route->RemoveButton()},
        {track->IntervalBox(), track->SendIntervalButton(), track->List(), track->GetTableButton(),
         track->GetTrackButton(), track->GetNewButton(), preview, track->ClearButton()},
        {wind->ReferenceField(), wind->OnboardField(), wind->SendButton()},
        {terminal->Display(), terminal->BytesPerLineBox(), terminal->CopyButton(),
         terminal->SaveButton(), terminal->ClearButton()},
        {flights->YearBox(), flights->View(), flights->PreviewButton(), flights->ExportButton(),
         flights->DeleteButton()},
    };
    // Fails the build when a page is added and the lists above are not extended to match.
    static_assert(CMyTabCtrl::kPageCount == 7, "a page to add here");
    for (int page = 0; page < CMyTabCtrl::kPageCount; ++page) {
        m_window->Tabs()->SetCurFocus(page);
        std::vector<QWidget*> expected = pages[std::size_t(page)];
        expected.insert(expected.end(), window.begin(), window.end());
        const std::vector<QWidget*> order = TabOrder();
        // ASSERT, so a wrong count stops before the controls are compared one by one.
        ASSERT_EQ(order.size(), expected.size()) << "page " << page;
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(order[i], expected[i])
                << "page " << page << ", stop " << i << ": " << order[i]->metaObject()->className()
                << " " << Name(order[i]).toStdString();
        }
    }
}

}  // namespace
