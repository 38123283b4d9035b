/*
 * Shows a long list of lines in a scroll area, painting only the rows in view and fetching each
 * one from a callback. The vertical bar counts lines and the horizontal bar counts pixels.
 * SetLineCount stores the count and width and then recomputes both bars. Painting and VisibleText
 * both start at FirstVisibleLine, which is the vertical bar's value. A screen-reader interface
 * exposes those same on-screen lines as read-only multi-line text. The first view constructed
 * installs its factory for the whole process.
 */
#include "app/CEchoView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>

namespace {

// What a screen reader learns of the view: read-only text, the lines now on screen.
class EchoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit EchoAccessible(CEchoView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    // Hands out the text interface so that screen readers can query characters and ranges.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        return state;
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            // The accessible value is the text on screen, not the whole source.
            return View()->VisibleText();
        }
        return QAccessibleWidget::text(kind);
    }

    // Text interface over the lines in view; nothing is selected, the cursor stays at 0.
    void selection(int /*index*/, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // QString::mid clamps out-of-range bounds, so a stale range yields shorter or empty text
    // instead of failing.
    QString text(int start, int end) const override {
        return View()->VisibleText().mid(start, end - start);
    }
    int characterCount() const override { return int(View()->VisibleText().size()); }
    QRect characterRect(int /*offset*/) const override { return {}; }
    int offsetAtPoint(const QPoint& /*point*/) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    CEchoView* View() const { return static_cast<CEchoView*>(widget()); }
};

// Returning null for other objects lets Qt use its default interfaces for them.
QAccessibleInterface* EchoAccessibleFactory(const QString& /*className*/, QObject* object) {
    if (auto* view = qobject_cast<CEchoView*>(object)) {
        return new EchoAccessible(view);
    }
    return nullptr;
}

}  // namespace

CEchoView::CEchoView(QWidget* parent) : QAbstractScrollArea(parent) {
    // A function-local static runs the installation only once, however many views are built.
    static const bool installed = [] {
        QAccessible::installFactory(EchoAccessibleFactory);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
}

int CEchoView::LineHeight() const {
    // The floor of 1 keeps the divisions in LinesPerPage and paintEvent away from zero.
    return std::max(1, fontMetrics().lineSpacing());
}

int CEchoView::LinesPerPage() const {
    // A viewport shorter than one line still counts as one line per page.
    return std::max(1, viewport()->height() / LineHeight());
}

std::size_t CEchoView::FirstVisibleLine() const {
    return static_cast<std::size_t>(std::max(0, verticalScrollBar()->value()));
}

void CEchoView::SetLineCount(std::size_t count, int columns) {
    m_count = count;
    m_columns = columns;
    UpdateScrollBars();
    viewport()->update();
}

void CEchoView::UpdateScrollBars() {
    // The bar counts lines; its last position shows the last line at the bottom.
    const auto lines = static_cast<long long>(std::min<std::size_t>(m_count, INT_MAX));
    const int maximum = static_cast<int>(std::max<long long>(0, lines - LinesPerPage()));
    verticalScrollBar()->setRange(0, maximum);
    verticalScrollBar()->setPageStep(LinesPerPage());
    verticalScrollBar()->setSingleStep(1);
    // The width is the advance of '0' times the column count, plus 8 for margins. With a 7-pixel
    // digit, 80 columns and a 500-pixel viewport, 568 - 500 gives a range of 0 to 68.
    const int textWidth = fontMetrics().horizontalAdvance(QLatin1Char('0')) * m_columns + 8;
    horizontalScrollBar()->setRange(0, std::max(0, textWidth - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(fontMetrics().horizontalAdvance(QLatin1Char('0')));
}

QString CEchoView::VisibleText() const {
    QString text;
    if (!m_source) {
        return text;
    }
    const std::size_t first = FirstVisibleLine();
    // Only whole rows are counted here, and the loop stops at the last source line.
    for (int row = 0; row < LinesPerPage() && first + std::size_t(row) < m_count; ++row) {
        const std::string line = m_source(first + std::size_t(row));
        if (row > 0) {
            text += QLatin1Char('\n');
        }
        text += QString::fromLatin1(line.data(), qsizetype(line.size()));
    }
    return text;
}

void CEchoView::ScrollToStart() {
    verticalScrollBar()->setValue(0);
}

void CEchoView::ScrollToEnd() {
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CEchoView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    if (!m_source) {
        return;
    }
    const int height = LineHeight();
    const int ascent = fontMetrics().ascent();
    const int left = 4 - horizontalScrollBar()->value();
    const std::size_t first = FirstVisibleLine();
    // The extra row paints a partly visible line at the bottom, which VisibleText leaves out.
    const int rows = viewport()->height() / height + 1;
    for (int row = 0; row < rows && first + static_cast<std::size_t>(row) < m_count; ++row) {
        const std::string line = m_source(first + static_cast<std::size_t>(row));
        // The baseline sits one pixel below each row's ascent.
        painter.drawText(left, row * height + ascent + 1,
                         QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
    }
}

void CEchoView::resizeEvent(QResizeEvent* event) {
    // This is read before the base resize and the new bar range can move the value.
    const bool atEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
    if (atEnd) {
        ScrollToEnd();  // the last lines stay in view
    }
}

void CEchoView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::MoveToStartOfDocument) || event->key() == Qt::Key_Home) {
        ScrollToStart();
    } else if (event->matches(QKeySequence::MoveToEndOfDocument) || event->key() == Qt::Key_End) {
        ScrollToEnd();
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}
