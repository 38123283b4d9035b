/*
 * Draws a label entirely by hand, so background, text colour, emboss, blinking, rotation and link
 * clicks all go through one paint routine. Each setter stores its value in a member and then
 * repaints. Font setters first change the private m_font copy, then RemakeFont applies it and
 * repaints. paintEvent calls DrawContents, drawing off-screen unless the label is see-through, and
 * then adds the frame that UpdateFrame chose. A single 500 ms timer drives both blink kinds by
 * flipping m_blinkPhase, and mouse presses turn into a parent signal or an opened URL.
 */
#include "controls/CLabel.h"

#include <QDesktopServices>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "controls/PaletteColours.h"

CLabel::CLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // The face colour is the Button role, read again in changeEvent when the palette or style
    // changes. m_font starts as the widget's own font, so the font setters only alter the
    // attribute they name.
    m_faceColour = palette().color(QPalette::Button);
    m_font = font();
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(true);
    m_blinkTimer.setInterval(500);
    connect(&m_blinkTimer, &QTimer::timeout, this, &CLabel::OnBlinkTick);
    // Default opener. SetUrlOpener can replace it, and mousePressEvent calls whatever is stored
    // here.
    m_opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

CLabel::~CLabel() = default;

void CLabel::RefreshSurface() {
    update();
    // A see-through label needs the parent's surface beneath it drawn again.
    if (m_transparent && parentWidget() != nullptr) {
        parentWidget()->update(geometry());
    }
}

void CLabel::RemakeFont() {
    setFont(m_font);
    RefreshSurface();
}

CLabel& CLabel::SetBackground(const QColor& colour, const QColor& gradientEnd, bool gradient) {
    m_fillColour = colour;
    m_gradientEnd = gradientEnd;
    m_gradient = gradient;
    // A gradient leaves m_backColour empty. DrawContents then uses m_gradient for the fill, and
    // the blink-text colour falls back to black.
    m_backColour.reset();
    if (!gradient) {
        m_backColour = colour;
    }
    RefreshSurface();
    return *this;
}

CLabel& CLabel::SetTextColor(const QColor& colour) {
    m_foreColour = colour;
    RefreshSurface();
    return *this;
}

CLabel& CLabel::SetLabelText(const QString& text) {
    setText(text);
    RefreshSurface();
    return *this;
}

CLabel& CLabel::SetBold(bool bold) {
    m_font.setWeight(bold ? QFont::Bold : QFont::Normal);
    RemakeFont();
    return *this;
}

CLabel& CLabel::SetFaceName(const QString& face) {
    // The family name is cut to its first 31 characters before it is stored.
    m_font.setFamily(face.left(31));
    RemakeFont();
    return *this;
}

CLabel& CLabel::SetUnderline(bool underline) {
    m_font.setUnderline(underline);
    RemakeFont();
    return *this;
}

CLabel& CLabel::SetItalic(bool italic) {
    m_font.setItalic(italic);
    RemakeFont();
    return *this;
}

CLabel& CLabel::SetPointSize(int points) {
    // Zero or a negative size leaves the old size in place, but the label is still repainted.
    if (points > 0) {
        m_font.setPointSize(points);
    }
    RemakeFont();
    return *this;
}

void CLabel::UpdateFrame() {
    // The sunken edge takes precedence when both flags are set. The border box only shows if the
    // static edge is off.
    if (m_staticEdge) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
    } else if (m_border) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
    setLineWidth(1);
}

CLabel& CLabel::SetStaticEdge(bool edge) {
    m_staticEdge = edge;
    UpdateFrame();
    return *this;
}

CLabel& CLabel::SetBorderStyle(bool border) {
    m_border = border;
    UpdateFrame();
    return *this;
}

CLabel& CLabel::SetTransparentBackground(bool transparent) {
    m_transparent = transparent;
    // With opaque painting off, Qt draws the parent beneath the label first, which the transparent
    // path in paintEvent depends on.
    setAttribute(Qt::WA_OpaquePaintEvent, !transparent);
    if (parentWidget() != nullptr) {
        parentWidget()->update(geometry());
    }
    RefreshSurface();
    return *this;
}

CLabel& CLabel::BlinkText(bool blink) {
    // The timer is stopped and restarted with the phase false, so the first tick after 500 ms
    // turns the phase on. Switching off also stops it.
    m_blinkTimer.stop();
    if (blink) {
        m_blinkPhase = false;
        m_blinkTimer.start();
        m_blinkKind = BlinkKind::Text;
    } else {
        m_blinkKind = BlinkKind::None;
    }
    return *this;
}

// Turning background blinking off stops the timer, while the text and background blink share that
// one timer.
CLabel& CLabel::BlinkBackground(bool blink) {
    m_blinkTimer.stop();
    if (blink) {
        m_blinkPhase = false;
        m_blinkTimer.start();
        m_blinkKind = BlinkKind::Background;
    }
    return *this;
}

void CLabel::OnBlinkTick() {
    // Each tick flips the phase. DrawContents treats false as the off phase: for Text, the text is
    // drawn in the background colour; for Background, the face colour is drawn.
    m_blinkPhase = !m_blinkPhase;
    RefreshSurface();
}

CLabel& CLabel::SetWebLink(bool enable, bool notifyParent) {
    m_linkKind = enable ? LinkKind::Web : LinkKind::None;
    m_notifyParent = notifyParent;
    return *this;
}

CLabel& CLabel::SetHoverCursor(const QCursor& cursor) {
    m_hoverCursor = cursor;
    setCursor(cursor);
    return *this;
}

CLabel& CLabel::SetEmbossed(bool embossed, bool downRight) {
    m_embossed = embossed;
    m_embossDownRight = downRight;
    RefreshSurface();
    return *this;
}

CLabel& CLabel::SetTextAngle(int degrees, bool centred) {
    m_angle = degrees;
    m_angleCentred = centred;
    // The font itself is unchanged. This call just applies it and repaints with the new angle.
    RemakeFont();
    return *this;
}

CLabel& CLabel::SetEmbossColor(const QColor& colour) {
    m_embossColour = colour;
    RefreshSurface();
    return *this;
}

CLabel& CLabel::SetLogFont(const QFont& font) {
    m_font = font;
    RemakeFont();
    return *this;
}

CLabel& CLabel::SetMailtoLink(bool enable, bool notifyParent) {
    m_linkKind = enable ? LinkKind::Mail : LinkKind::None;
    m_notifyParent = notifyParent;
    return *this;
}

CLabel& CLabel::SetLinkTarget(const QString& target) {
    m_linkTarget = target;
    return *this;
}

// Splits [left, right) into at most 100 bands and steps each colour channel in 8.8 fixed point
// (value × 256). Example: left 0, right 250, black to red. Count is 100, band width 2, and the red
// step is 255×256/100 = 652. Band 99 starts at x 198 and stretches to 250 (width 52), because the
// last band always ends at right. Its red is 99×652/256 = 252. A width of 40 gives 40 bands of 1
// px. An empty or reversed range gives no bands.
std::vector<CLabel::Band> CLabel::GradientBands(int left, int right, const QColor& from,
                                                const QColor& to) {
    std::vector<Band> bands;
    const int width = right - left;
    const int count = width >= 100 ? 100 : width;
    if (count <= 0) {
        return bands;
    }
    const int start[3] = {from.red() * 256, from.green() * 256, from.blue() * 256};
    const int step[3] = {(to.red() - from.red()) * 256 / count,
                         (to.green() - from.green()) * 256 / count,
                         (to.blue() - from.blue()) * 256 / count};
    int value[3] = {start[0], start[1], start[2]};
    const int bandWidth = width / count;
    int x = left;
    for (int i = 0; i < count; ++i) {
        const int x2 = i == count - 1 ? right : x + bandWidth;
        bands.push_back({x, x2 - x, QColor(value[0] / 256, value[1] / 256, value[2] / 256)});
        for (int c = 0; c < 3; ++c) {
            value[c] += step[c];
        }
        x = x2;
    }
    return bands;
}

void CLabel::DrawContents(QPainter& painter, const QRect& rect) {
    if (!m_transparent) {
        if (m_gradient) {
            for (const Band& band : GradientBands(rect.left(), rect.left() + rect.width(),
                                                  m_fillColour, m_gradientEnd)) {
                painter.fillRect(QRect(band.x, rect.top(), band.width, rect.height()), band.colour);
            }
        } else {
            // When background blinking is in its off phase, the face colour is drawn in place of
            // the chosen solid colour.
            const bool faceOnly = m_blinkKind == BlinkKind::Background && !m_blinkPhase;
            painter.fillRect(rect, m_backColour && !faceOnly ? *m_backColour : m_faceColour);
        }
    }

    QColor textColour = TextColour();
    // The contrast adjustment applies only when a text colour was chosen and the background is the
    // palette's. Against a colour chosen by the caller, the chosen text colour is used unchanged.
    // The threshold passed is 4.5 on dark palettes and 3.0 otherwise.
    if (m_foreColour && (m_transparent || (!m_backColour && !m_gradient))) {
        // A chosen colour on the palette's own background: kept readable on dark palettes too.
        const QColor beneath = m_transparent ? palette().color(QPalette::Window) : m_faceColour;
        textColour = PaletteColours::Readable(textColour, beneath,
                                              PaletteColours::IsDark(palette()) ? 4.5 : 3.0);
    }
    if (m_blinkKind == BlinkKind::Text && !m_blinkPhase) {
        // Off phase: the text takes the background colour (black without one), so it disappears
        // against a solid fill.
        textColour = m_backColour ? *m_backColour : QColor(0, 0, 0);
    }
    painter.setFont(m_font);

    const QString body = text();
    const Qt::Alignment align = alignment();
    int flags = 0;
    // Horizontal centring and right alignment always wrap. Left alignment wraps only when the
    // widget's word wrap is on, which the constructor turns on.
    if (align & Qt::AlignHCenter) {
        flags = Qt::AlignHCenter | Qt::TextWordWrap;
    } else if (align & Qt::AlignRight) {
        flags = Qt::AlignRight | Qt::TextWordWrap;
    } else {
        flags = Qt::AlignLeft | (wordWrap() ? Qt::TextWordWrap : 0);
    }
    if (body.contains(QLatin1Char('\t'))) {
        flags |= Qt::TextExpandTabs;
    }
    // Vertical centring replaces every flag chosen above, including the tab expansion.
    if (align & Qt::AlignVCenter) {
        // Centred both ways when on one line; a text with line breaks starts at the top.
        flags = body.contains(QLatin1Char('\n')) ? int(Qt::AlignHCenter | Qt::AlignTop)
                                                 : int(Qt::AlignCenter | Qt::TextSingleLine);
    }

    const QRect inner = contentsRect();
    if (m_angleCentred || m_angle != 0) {
        painter.save();
        // The origin moves to the centre of the contents rectangle, and the rotation is negated
        // because Qt turns positive angles clockwise.
        painter.translate(inner.left() + inner.width() / 2, inner.top() + inner.height() / 2);
        painter.rotate(-m_angle);
        // A box four times the contents in each direction, centred on the origin, so rotated text
        // is not cut off by the drawing rectangle.
        const QRect box(-inner.width() * 2, -inner.height() * 2, inner.width() * 4,
                        inner.height() * 4);
        painter.setPen(textColour);
        if (m_angleCentred) {
            painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, body);
        } else {
            // The contents rectangle is moved so its centre sits at the origin, keeping the normal
            // flags while rotating about the centre.
            painter.drawText(inner.translated(-inner.center()), flags, body);
        }
        painter.restore();
        // Rotated text returns here, before the emboss pass.
        return;
    }
    painter.setPen(textColour);
    painter.drawText(inner, flags, body);
    if (m_embossed) {
        // The emboss copy is drawn 1 px after the text, down-right or up-left, and on top of it.
        const int offset = m_embossDownRight ? 1 : -1;
        painter.setPen(m_embossColour);
        painter.drawText(inner.translated(offset, offset), flags, body);
    }
}

void CLabel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (m_transparent) {
        DrawContents(painter, rect());
    } else {
        // Drawn off-screen first and copied in one step, so it never flickers.
        QPixmap surface(size() * devicePixelRatioF());
        surface.setDevicePixelRatio(devicePixelRatioF());
        surface.fill(Qt::transparent);
        {
            QPainter offscreen(&surface);
            DrawContents(offscreen, rect());
        }
        painter.drawPixmap(0, 0, surface);
    }
    // The frame is drawn last, over either path, in the style UpdateFrame set.
    drawFrame(&painter);
}

void CLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The notify flag takes precedence over the link kind, so nothing is opened when it is
        // set.
        if (m_notifyParent) {
            emit LinkNotify();
        } else if (m_linkKind == LinkKind::Web) {
            // The link target wins over the label text. QUrl::fromUserInput adds a scheme to a
            // bare host name.
            const QString target = m_linkTarget.isEmpty() ? text() : m_linkTarget;
            m_opener(QUrl::fromUserInput(target));
        } else if (m_linkKind == LinkKind::Mail) {
            m_opener(QUrl(QStringLiteral("mailto:") + text()));
        }
    }
    // The base handler runs for every button, after any link action.
    QLabel::mousePressEvent(event);
}

void CLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        m_faceColour = palette().color(QPalette::Button);
        RefreshSurface();
    }
    QLabel::changeEvent(event);
}
