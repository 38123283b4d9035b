/*
 * Paints a progress bar by hand. Draw splits the interior into lead, bar and rest boxes and fills
 * them, then draws the same text once per box in that box's colour. Setters store a value and call
 * Repaint, and paintEvent copies a pixmap built by Render. Colours that are not chosen are
 * resolved from the palette at each draw, and PaletteColours::Readable adjusts text colours that
 * are not chosen. In marquee mode a timer bounces the position between the minimum and UpperLimit.
 * BarAccessible reports range, position and text to screen readers.
 */
#include "controls/CTextProgressCtrl.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "controls/PaletteColours.h"

namespace {

// A rectangle with exclusive right and bottom edges, as the bar's geometry is computed.
struct Box {
    int left, top, right, bottom;
    // Width and height are plain differences because right and bottom are exclusive:
    // Box{2,2,198,20} becomes a 196 by 18 rect at (2,2).
    QRect ToRect() const { return QRect(left, top, right - left, bottom - top); }
};

// Only the low 16 bits of each bound are kept, with low in bits 0–15 and high in bits 16–31. Low 0
// and high 100 pack as 0x00640000.
uint32_t PackRange(int32_t low, int32_t high) {
    return static_cast<uint32_t>(static_cast<uint16_t>(low)) |
           (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
}

// Clamps a 64-bit sum into int32, so position arithmetic cannot wrap round: INT32_MAX + 10 stays
// INT32_MAX.
int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// What a screen reader learns of the bar: a progress bar with its range, position and the
// text it shows.
class BarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit BarAccessible(CTextProgressCtrl* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    // Hands out the value interface so assistive tools can read minimum, maximum and position;
    // every other interface comes from the widget base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return Bar()->DisplayText();
        }
        return QAccessibleWidget::text(kind);
    }
    QVariant currentValue() const override { return Bar()->GetPos(); }
    void setCurrentValue(const QVariant& /*value*/) override {}  // shown, not set by the user
    QVariant maximumValue() const override { return Bar()->GetRange(false); }
    QVariant minimumValue() const override { return Bar()->GetRange(true); }
    QVariant minimumStepSize() const override { return 0; }

private:
    CTextProgressCtrl* Bar() const { return static_cast<CTextProgressCtrl*>(widget()); }
};

// Returning nullptr for any other object leaves it to Qt's other factories.
QAccessibleInterface* BarAccessibleFactory(const QString& /*className*/, QObject* object) {
    if (auto* bar = qobject_cast<CTextProgressCtrl*>(object)) {
        return new BarAccessible(bar);
    }
    return nullptr;
}

}  // namespace

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) {
    // The static local's initialiser runs once per process, at the first construction, so the
    // factory is installed once however many bars exist.
    static const bool installed = [] {
        QAccessible::installFactory(BarAccessibleFactory);
        return true;
    }();
    (void)installed;
    // Qt skips clearing the background, since paintEvent covers the whole widget with the pixmap.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

uint32_t CTextProgressCtrl::SetRange(uint16_t minimum, uint16_t maximum) {
    return SetRange32(minimum, maximum);
}

uint32_t CTextProgressCtrl::SetRange32(int32_t minimum, int32_t maximum) {
    // The old bounds are packed before being replaced. The position is not re-clamped here, and
    // Draw shows an out-of-range position at the nearer end.
    const uint32_t old = PackRange(m_rangeMin, m_rangeMax);
    m_rangeMin = minimum;
    m_rangeMax = maximum;
    return old;
}

int32_t CTextProgressCtrl::GetRange(bool wantMinimum, int32_t* low, int32_t* high) const {
    if (low != nullptr) {
        *low = m_rangeMin;
    }
    if (high != nullptr) {
        *high = m_rangeMax;
    }
    return wantMinimum ? m_rangeMin : m_rangeMax;
}

int32_t CTextProgressCtrl::UpperLimit() const {
    if (!m_marquee) {
        return m_rangeMax;
    }
    // With a 20 percent block and a maximum of 100, (120 × 100 + 0.5) / 100 = 120.005 truncates to
    // 120. This lets the block run fully past the end.
    const double limit = ((m_marqueePercent + 100.0) * m_rangeMax + 0.5) / 100.0;
    return Saturate(static_cast<int64_t>(std::trunc(limit)));
}

int32_t CTextProgressCtrl::SetPos(int32_t position) {
    const int32_t old = m_position;
    // The minimum is applied first, so if it lies above UpperLimit the result is UpperLimit.
    position = std::max(position, m_rangeMin);
    position = std::min(position, UpperLimit());
    m_position = position;
    Repaint();
    // An accessibility event goes out only for a real change, and only while assistive technology
    // is active.
    if (old != position && QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, position);
        QAccessible::updateAccessibility(&changed);
    }
    return old;
}

int32_t CTextProgressCtrl::DeltaPos(int32_t amount) {
    return SetPos(Saturate(static_cast<int64_t>(m_position) + amount));
}

int32_t CTextProgressCtrl::SetStep(int32_t step) {
    const int32_t old = m_step;
    m_step = step;
    return old;
}

int32_t CTextProgressCtrl::StepIt() {
    // An overshoot wraps to the other end by the amount it passed. In 0–100, position 95 with step
    // 10 gives 105, then 0 + 5 = 5. Position 3 with step -10 gives -7, then 100 - 7 = 93. A larger
    // overshoot is clamped by SetPos.
    int64_t next = static_cast<int64_t>(m_position) + m_step;
    if (next < m_rangeMin) {
        next = static_cast<int64_t>(m_rangeMax) - (m_rangeMin - next);
    } else if (next > m_rangeMax) {
        next = static_cast<int64_t>(m_rangeMin) + (next - m_rangeMax);
    }
    return SetPos(Saturate(next));
}

CTextProgressCtrl::Colour CTextProgressCtrl::SetBarColour(Colour colour) {
    // After the swap, colour holds the previous stored value, which is returned; an empty optional
    // means it followed the palette.
    std::swap(m_barColour, colour);
    Repaint();
    return colour;
}

CTextProgressCtrl::Colour CTextProgressCtrl::SetBkColour(Colour colour) {
    std::swap(m_backColour, colour);
    Repaint();
    return colour;
}

CTextProgressCtrl::Colour CTextProgressCtrl::SetTextColour(Colour colour) {
    // A text hidden in the palette's background stays hidden when the palette changes.
    m_textHiddenInBack = colour && !m_backColour && *colour == GetBkColour();
    std::swap(m_textColour, colour);
    Repaint();
    return colour;
}

CTextProgressCtrl::Colour CTextProgressCtrl::SetBarTextColour(Colour colour) {
    std::swap(m_barTextColour, colour);
    Repaint();
    return colour;
}

QColor CTextProgressCtrl::GetBarColour() const {
    return m_barColour.value_or(palette().color(QPalette::Highlight));
}

QColor CTextProgressCtrl::GetBkColour() const {
    return m_backColour.value_or(palette().color(QPalette::Button));
}

QColor CTextProgressCtrl::GetTextColour() const {
    return m_textColour.value_or(palette().color(QPalette::WindowText));
}

QColor CTextProgressCtrl::GetBarTextColour() const {
    return m_barTextColour.value_or(palette().color(QPalette::Base));
}

bool CTextProgressCtrl::ShowPercent(bool show) {
    const bool old = m_showPercent;
    m_showPercent = show;
    Repaint();
    return old;
}

int32_t CTextProgressCtrl::AlignText(int32_t align) {
    const int32_t old = m_textAlign;
    m_textAlign = align;
    Repaint();
    return old;
}

void CTextProgressCtrl::SetText(const QString& text) {
    m_text = text;
    Repaint();
}

QString CTextProgressCtrl::DisplayText() const {
    if (!m_showPercent) {
        return m_text;
    }
    const double span = static_cast<double>(m_rangeMax) - m_rangeMin;
    const double fraction = (static_cast<double>(m_position) - m_rangeMin) / span;
    // Position 25 in 0–100 shows "25,000000 %", with the Russian decimal comma.
    return QLocale(QLocale::Russian).toString(fraction * 100.0, 'f', 6) + QStringLiteral(" %");
}

void CTextProgressCtrl::SetVertical(bool vertical) {
    m_vertical = vertical;
    Repaint();
}

bool CTextProgressCtrl::SetMarquee(bool on, int intervalMs) {
    // Either way the percentage goes off, so the SetText text is shown until ShowPercent turns it
    // back on.
    m_showPercent = false;
    if (on) {
        m_marquee = true;
        // Intervals below 10 ms become 10, and starting a running QBasicTimer restarts it with the
        // new interval.
        m_marqueeTimer.start(std::max(intervalMs, 10), this);
    } else {
        m_marqueeTimer.stop();
        m_marquee = false;
    }
    Repaint();
    return on;
}

int32_t CTextProgressCtrl::SetMarqueeBlock(int32_t percent) {
    m_marqueePercent = percent;
    Repaint();
    return m_marqueePercent;
}

void CTextProgressCtrl::MarqueeStep() {
    const int32_t p = m_position;
    // The position moves one unit per tick, turning at UpperLimit and at the minimum. In 0–100
    // with a 20 percent block it runs 0…120…0.
    if (m_marqueeDirection == 1 && p >= UpperLimit()) {
        m_marqueeDirection = -1;
    } else if (m_marqueeDirection == -1 && p <= m_rangeMin) {
        m_marqueeDirection = 1;
    }
    SetPos(Saturate(static_cast<int64_t>(p) + m_marqueeDirection));
}

void CTextProgressCtrl::changeEvent(QEvent* event) {
    // A text hidden in the old background follows the new palette's background, so it stays
    // hidden; a chosen background ends this.
    if (event->type() == QEvent::PaletteChange && m_textHiddenInBack && !m_backColour) {
        m_textColour = GetBkColour();
    }
    QWidget::changeEvent(event);
}

void CTextProgressCtrl::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_marqueeTimer.timerId()) {
        MarqueeStep();
    } else {
        QWidget::timerEvent(event);
    }
}

void CTextProgressCtrl::Repaint() {
    // repaint() paints synchronously, so progress shows at once even while the caller keeps the
    // event loop busy.
    if (isVisible()) {
        repaint();
    }
}

QPixmap CTextProgressCtrl::Render() const {
    // In device pixels, so that the text stays sharp on a scaled screen.
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels and tagged with the ratio, so Draw keeps working in
    // logical coordinates from rect().
    QPixmap pixmap(size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // This fill is all that shows when Draw returns early.
    pixmap.fill(palette().color(QPalette::Window));
    QPainter painter(&pixmap);
    Draw(painter, rect());
    return pixmap;
}

void CTextProgressCtrl::paintEvent(QPaintEvent* /*event*/) {
    // Everything goes to the pixmap first and reaches the screen in one copy.
    const QPixmap picture = Render();
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture);
}

void CTextProgressCtrl::Draw(QPainter& painter, const QRect& client) const {
    // A range that is empty or reversed, or a client under 5 pixels either way, draws nothing.
    if (m_rangeMin >= m_rangeMax || client.width() < 5 || client.height() < 5) {
        return;
    }
    const QColor barColour = GetBarColour();
    const QColor backColour = GetBkColour();
    // Text colours not chosen stay readable on what lies beneath them, whatever the palette
    // and the bar colour; chosen ones are drawn as chosen.
    const QColor textColour =
        m_textColour ? *m_textColour : PaletteColours::Readable(GetTextColour(), backColour, 4.5);
    const QColor barTextColour = m_barTextColour
                                     ? *m_barTextColour
                                     : PaletteColours::Readable(GetBarTextColour(), barColour, 3.0);

    // Flat sunken edge: shadow outside, face inside; the interior lies within.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(client.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::Button));
    painter.drawRect(client.adjusted(1, 1, -2, -2));
    // The two frame lines leave an interior 2 pixels in from each side: a 200 by 22 client gives
    // {2, 2, 198, 20}.
    const Box inner{client.left() + 2, client.top() + 2, client.left() + client.width() - 2,
                    client.top() + client.height() - 2};
    const int w = inner.right - inner.left;
    const int h = inner.bottom - inner.top;
    const QRect interior = inner.ToRect();

    const double span = static_cast<double>(m_rangeMax) - m_rangeMin;
    const double fraction = (static_cast<double>(m_position) - m_rangeMin) / span;
    // A position outside the range (after a range change) is drawn at the nearest end.
    const double most = m_marquee ? (static_cast<double>(UpperLimit()) - m_rangeMin) / span : 1.0;
    const double f = std::clamp(fraction, 0.0, std::max(most, 0.0));

    Box lead = inner;
    Box bar = inner;
    Box rest = inner;
    bool leadDrawn = true;
    bool restDrawn = true;
    // Without marquee there is no lead part: bar runs from the start to the position. With w = 196
    // and f = 0.5, bar.right = inner.left + 98.
    if (!m_marquee) {
        leadDrawn = false;
        if (!m_vertical) {
            bar.right = inner.left + static_cast<int>(std::trunc(w * f));
            rest.left = bar.right;
        } else {
            bar.top = inner.bottom - static_cast<int>(std::trunc(h * f));
            rest.bottom = bar.top;
        }
    } else if (!m_vertical) {
        // The block is the rounded marquee percentage of the width: 20 percent of 196 is (3920 +
        // 50) / 100 = 39. It ends at edge and extends back. When it crosses either end it is
        // trimmed, and the lead or rest part that would be empty is dropped.
        const int block = (w * m_marqueePercent + 50) / 100;
        const int edge = inner.left + static_cast<int>(std::trunc(w * f));
        bar.right = edge;
        bar.left = edge - block;
        if (bar.left > inner.left) {
            lead.right = bar.left;
        } else {
            leadDrawn = false;
            bar.left = inner.left;
        }
        if (edge < inner.right) {
            rest.left = edge;
        } else {
            restDrawn = false;
            bar.right = inner.right;
        }
    } else {
        // Vertically the edge is measured up from the bottom and the block hangs below it, trimmed
        // the same way.
        const int block = (h * m_marqueePercent + 50) / 100;
        const int edge = inner.bottom - static_cast<int>(std::trunc(h * f));
        bar.top = edge;
        bar.bottom = edge + block;
        if (bar.bottom < inner.bottom) {
            lead.top = bar.bottom;
        } else {
            leadDrawn = false;
            bar.bottom = inner.bottom;
        }
        if (edge > inner.top) {
            rest.bottom = edge;
        } else {
            restDrawn = false;
            bar.top = inner.top;
        }
    }

    painter.save();
    painter.setClipRect(interior);
    if (leadDrawn) {
        painter.fillRect(lead.ToRect(), backColour);
    }
    painter.fillRect(bar.ToRect(), barColour);
    if (restDrawn) {
        painter.fillRect(rest.ToRect(), backColour);
    }
    painter.restore();

    const QString text = DisplayText();
    if (text.isEmpty()) {
        return;
    }
    painter.setFont(font());
    const QFontMetrics metrics(font());
    // Because vertical text is rotated, cx then runs along the height and cy across the width.
    const int cx = metrics.horizontalAdvance(text);
    const int cy = metrics.height();
    int x = 0;
    int y = 0;
    if (!m_vertical) {
        if (m_textAlign == AlignStart) {
            x = inner.left + 2;
        } else if (m_textAlign == AlignEnd) {
            x = inner.right - cx - 3;
        } else {
            x = inner.left + (inner.right - cx - inner.left) / 2;
        }
        y = inner.top + (inner.bottom - cy - inner.top) / 2;
    } else {
        // Rotated text runs upwards from y. Start puts that point 3 pixels above the bottom; end
        // makes the text stop 2 pixels below the top. Centre sets y to top + cx + (h - cx) / 2,
        // which centres the run.
        x = inner.left + (inner.right - cy - inner.left) / 2;
        if (m_textAlign == AlignStart) {
            y = inner.bottom - 3;
        } else if (m_textAlign == AlignEnd) {
            y = inner.top + cx + 2;
        } else {
            y = inner.top + cx + (inner.bottom - cx - inner.top) / 2;
        }
    }

    // The same text three times, each clipped to one part, so its colour changes at the edge.
    const auto drawPart = [&](const Box& part, const QColor& colour) {
        const QRect clip = part.ToRect().intersected(interior);
        // A part trimmed to nothing, or lying outside the interior, is skipped.
        if (clip.isEmpty()) {
            return;
        }
        painter.save();
        painter.setClipRect(clip);
        painter.setPen(colour);
        painter.translate(x, y);
        if (m_vertical) {
            painter.rotate(-90.0);  // the text runs upwards from (x, y)
        }
        // Drawing at the ascent makes (x, y) the top-left of the text's box before rotation.
        painter.drawText(0, metrics.ascent(), text);
        painter.restore();
    };
    if (leadDrawn) {
        drawPart(lead, textColour);
    }
    drawPart(bar, barTextColour);
    if (restDrawn) {
        drawPart(rest, textColour);
    }
}
