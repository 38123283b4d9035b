/*
 * Shows a tab strip above a fixed array of kPageCount CTabDialog pages, with only the current page
 * visible. SetPages must come first: it takes the pages, reparents them and hides them.
 * CreatePages then loads their settings and shows the current page. OnTabChanged ignores tab
 * changes until CreatePages has run, hiding the old page and showing the new one. An event filter
 * marks mouse presses on the strip, so a click moves focus into the new page, and window-wide
 * shortcuts step through the tabs. Pages are laid out in the frame under the strip, and the
 * destructor saves their settings (if they were loaded) before deleting them.
 */
#include "controls/CMyTabCtrl.h"

#include <QMouseEvent>
#include <QShortcut>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>

namespace {
constexpr int kPageMargin = 2;  // inside the frame line
}

CMyTabCtrl::CMyTabCtrl(QWidget* parent) : QWidget(parent), m_bar(new QTabBar(this)) {
    // The strip's base line is off, because paintEvent draws the whole tab frame itself.
    m_bar->setDrawBase(false);
    m_bar->setExpanding(false);
    // A press switches with the focus going to the page; the keyboard leaves it on the strip.
    m_bar->installEventFilter(this);
    connect(m_bar, &QTabBar::currentChanged, this, &CMyTabCtrl::OnTabChanged);
    // Ctrl+Tab, Ctrl+PgDn / Ctrl+Shift+Tab, Ctrl+PgUp anywhere in the window.
    const auto addSwitch = [this](const QList<QKeySequence>& keys, int step) {
        auto* shortcut = new QShortcut(this);
        shortcut->setKeys(keys);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step] { SwitchPage(step); });
    };
    addSwitch({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, 1);
    addSwitch(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
        -1);
}

void CMyTabCtrl::SwitchPage(int step) {
    const int count = m_bar->count();
    if (count == 0 || !isEnabled()) {
        return;
    }
    const bool onStrip = m_bar->hasFocus();
    // The index wraps both ways. Example: 3 tabs at index 0 with step −1 give ((−1 % 3) + 3) % 3 =
    // 2. setCurrentIndex emits currentChanged at once, so by the next lines OnTabChanged has
    // already made m_currentTab the new page.
    m_bar->setCurrentIndex(((m_bar->currentIndex() + step) % count + count) % count);
    if (onStrip || !m_pagesCreated) {
        return;
    }
    // The focus goes with the page: to its first control.
    CTabDialog* page = m_tabPages[std::size_t(m_currentTab)];
    // Focus goes to the first control in the focus chain that belongs to the page and takes Tab
    // focus, is enabled and is visible. With none, focus goes to the strip.
    for (QWidget* next = page->nextInFocusChain(); next != nullptr && next != page;
         next = next->nextInFocusChain()) {
        if (page->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) != 0 &&
            next->isEnabled() && next->isVisibleTo(page)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    m_bar->setFocus(Qt::TabFocusReason);
}

void CMyTabCtrl::SetPages(const std::array<CTabDialog*, kPageCount>& pages) {
    m_tabPages = pages;
    for (CTabDialog* page : m_tabPages) {
        // Pages become children of this control, positioned by LayOut, and stay hidden until
        // CreatePages shows the current one.
        page->setParent(this);
        page->setAutoFillBackground(true);  // the dialog face, as under a label
        page->hide();
    }
}

CMyTabCtrl::~CMyTabCtrl() {
    for (CTabDialog*& page : m_tabPages) {
        if (page != nullptr) {
            if (m_pagesCreated) {
                // Settings are saved only if CreatePages loaded them. Each page is deleted here,
                // before QWidget's destructor, and its slot is cleared.
                page->SaveSettings();
            }
            delete page;
            page = nullptr;
        }
    }
}

bool CMyTabCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_bar) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Only a left press counts. OnTabChanged reads and clears the flag, and a release
            // clears it too.
            m_pressed = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_pressed = false;
        }
    }
    // The event is never consumed, so the strip still handles it.
    return QWidget::eventFilter(watched, event);
}

void CMyTabCtrl::InsertItem(int index, const QString& caption) {
    m_bar->insertTab(index, caption);
}

void CMyTabCtrl::SetCurFocus(int index) {
    if (index < 0 || index >= m_bar->count()) {
        // An out-of-range index selects the first tab.
        index = 0;
    }
    m_bar->setCurrentIndex(index);
}

int CMyTabCtrl::GetCurFocus() const {
    return m_bar->currentIndex();
}

void CMyTabCtrl::CreatePages() {
    for (CTabDialog* page : m_tabPages) {
        // Every page must have been set through SetPages, since each one is dereferenced here.
        page->LoadSettings();
    }
    m_pagesCreated = true;
    m_currentTab = 0;
    // The current page is the strip's current index when it is within the page count, and
    // otherwise page 0.
    const int focused = GetCurFocus();
    for (int i = 0; i < kPageCount; ++i) {
        if (i == focused) {
            m_currentTab = i;
        }
    }
    LayOut();
    for (int i = 0; i < kPageCount; ++i) {
        m_tabPages[std::size_t(i)]->setVisible(i == m_currentTab);
    }
    // Every page has the same rectangle, so the shown one is raised above the rest.
    m_tabPages[std::size_t(m_currentTab)]->raise();
}

void CMyTabCtrl::OnTabChanged(int index) {
    const bool pressed = m_pressed;
    m_pressed = false;
    // Changes before CreatePages, out-of-range indexes and reselecting the shown page are ignored,
    // but the press flag is cleared in every case.
    if (!m_pagesCreated || index < 0 || index >= kPageCount || index == m_currentTab) {
        return;
    }
    m_tabPages[std::size_t(m_currentTab)]->hide();
    m_currentTab = index;
    CTabDialog* page = m_tabPages[std::size_t(index)];
    page->show();
    // minimumSizeHint depends on the shown page, so the layout is asked to read it again.
    updateGeometry();
    if (pressed) {
        // After a click, focus goes to the page and then to the first widget in its focus chain,
        // if that widget is inside the page.
        page->setFocus(Qt::MouseFocusReason);
        if (QWidget* first = page->nextInFocusChain();
            first != nullptr && page->isAncestorOf(first)) {
            first->setFocus(Qt::MouseFocusReason);
        }
    }
}

QRect CMyTabCtrl::PageRect() const {
    const int top = m_bar->sizeHint().height();
    // The page area sits below the strip's preferred height, inset 2 px on each side.
    return QRect(0, top, width(), height() - top)
        .adjusted(kPageMargin, kPageMargin, -kPageMargin, -kPageMargin);
}

void CMyTabCtrl::LayOut() {
    m_bar->setGeometry(0, 0, width(), m_bar->sizeHint().height());
    const QRect rect = PageRect();
    for (CTabDialog* page : m_tabPages) {
        page->setGeometry(rect);
    }
}

QSize CMyTabCtrl::sizeHint() const {
    QSize pages(0, 0);
    for (CTabDialog* page : m_tabPages) {
        // The preferred size fits the largest page, so switching tabs does not change it.
        pages = pages.expandedTo(page->sizeHint());
    }
    const QSize bar = m_bar->sizeHint();
    return QSize(std::max(pages.width() + 2 * kPageMargin, bar.width()),
                 bar.height() + pages.height() + 2 * kPageMargin);
}

QSize CMyTabCtrl::minimumSizeHint() const {
    // The shown page's least size: a short page is not stretched to the tallest one's where
    // the window scrolls.
    QSize pages(0, 0);
    for (int i = 0; i < kPageCount; ++i) {
        CTabDialog* page = m_tabPages[std::size_t(i)];
        if (page != nullptr && (!m_pagesCreated || i == m_currentTab)) {
            pages = pages.expandedTo(page->minimumSizeHint());
        }
    }
    const QSize bar = m_bar->sizeHint();
    return QSize(std::max(pages.width() + 2 * kPageMargin, bar.width()),
                 bar.height() + pages.height() + 2 * kPageMargin);
}

void CMyTabCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

void CMyTabCtrl::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    const int top = m_bar->sizeHint().height();
    // The frame starts 1 px above the page area, so its top line meets the strip.
    frame.rect = QRect(0, top - 1, width(), height() - top + 1);
    frame.tabBarSize = m_bar->sizeHint();
    frame.tabBarRect = m_bar->geometry();
    frame.shape = QTabBar::RoundedNorth;
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    painter.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
}
