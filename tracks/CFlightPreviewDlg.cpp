/*
 * Turns one track's points into a FlightShape and paints it as two pictures. The first is the
 * ground path, coloured in 32 bins by altitude or by vertical speed. The second is an
 * altitude-against-time profile, drawn as the lowest and highest value of each pixel column. The
 * dialog keeps the track list, the current shape and the colouring. Its two nested views read
 * those from their owner at every paint, so SelectTrack and SetColouring only store a value and
 * call update. ShowFor keeps only tracks that have points, reuses the parent's existing preview or
 * makes one, then SetTracks fills the box and selects the first track. Render paints the same two
 * pictures into an image instead of a widget.
 */
#include "tracks/CFlightPreviewDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "controls/PaletteColours.h"
#include "tracks/TrackKml.h"
#include "tracks/TrackTable.h"

namespace {

constexpr int kBins = 32;  // colours of the path: each segment takes the nearest of these
constexpr double kPi = 3.14159265358979323846;

// Bin 0..31 becomes t in 0..1. For altitude the hue runs from 240° at bin 0 to 0° at bin 31. For
// vertical speed, s runs from -1 to 1 and the colour is blended from grey towards blue or red by
// |s|: bin 0 gives (20,80,255) and bin 31 gives (230,30,20). With 32 bins no bin falls on s = 0:
// bin 15 has s ≈ -0.03, which is almost grey.
QColor BinColour(int bin, CFlightPreviewDlg::Colouring colouring) {
    const double t = double(bin) / (kBins - 1);
    if (colouring == CFlightPreviewDlg::Colouring::Altitude) {
        // Low blue, through green and yellow, to high red.
        return QColor::fromHsvF(float((1.0 - t) * 240.0 / 360.0), 0.9f, 0.9f);
    }
    // Sink blue, level grey, climb red.
    const double s = 2.0 * t - 1.0;
    const QColor level(150, 150, 150);
    const QColor end = s < 0 ? QColor(20, 80, 255) : QColor(230, 30, 20);
    const double a = std::abs(s);
    return QColor(int(level.red() + (end.red() - level.red()) * a),
                  int(level.green() + (end.green() - level.green()) * a),
                  int(level.blue() + (end.blue() - level.blue()) * a));
}

// The colour range: altitude from lowest to highest, vertical speed symmetric about 0.
std::pair<double, double> Range(const FlightShape& shape, CFlightPreviewDlg::Colouring colouring) {
    if (colouring == CFlightPreviewDlg::Colouring::Altitude) {
        // Widening the top by 1 m keeps the range from having zero width on a track at one
        // altitude, so BinOf never divides by zero. For example, 500..500 becomes 500..501.
        return {shape.lowest, std::max(shape.highest, shape.lowest + 1.0f)};
    }
    // The extent is the larger of |sink| and topClimb, with a floor of 0.5. For example, sink -3.2
    // and climb 2.0 give -3.2..3.2, so level flight always stays in the middle bins.
    const double extent = std::max({std::abs(double(shape.sink)), double(shape.topClimb), 0.5});
    return {-extent, extent};
}

int BinOf(double value, std::pair<double, double> range) {
    // Range 0..1000 and value 250 give t = 0.25, then 7.75, which rounds to bin 8. Values outside
    // the range clamp to bin 0 or bin 31.
    const double t = (value - range.first) / (range.second - range.first);
    return std::clamp(int(std::lround(t * (kBins - 1))), 0, kBins - 1);
}

// Decimal comma, no group separator: "1099", "3,2".
QString Number(double value, int decimals) {
    // The Russian locale gives the decimal comma. The group separator is switched off so that
    // altitudes read as "1099" and not "1 099".
    QLocale russian(QLocale::Russian);
    russian.setNumberOptions(QLocale::OmitGroupSeparator);
    return russian.toString(value, 'f', decimals);
}

// What the pictures are drawn with, from the palette: paper, ink, frame and grid lines.
struct Ink {
    QColor paper, text, frame, grid, legendFrame, profile;

    // The mix blends paper (t = 0) linearly towards text (t = 1) in RGB, so frames and grid lines
    // follow a light or dark palette. The profile colour is derived from a fixed blue against the
    // paper by PaletteColours::Readable.
    explicit Ink(const QPalette& palette) {
        paper = palette.color(QPalette::Base);
        text = palette.color(QPalette::Text);
        const auto mix = [this](double t) {
            return QColor::fromRgbF(float(paper.redF() + (text.redF() - paper.redF()) * t),
                                    float(paper.greenF() + (text.greenF() - paper.greenF()) * t),
                                    float(paper.blueF() + (text.blueF() - paper.blueF()) * t));
        };
        frame = mix(0.3);
        grid = mix(0.15);
        legendFrame = mix(0.6);
        profile = PaletteColours::Readable(QColor(30, 90, 200), paper, 3.0);
    }
};

// The ground path in rect, north up, distances true at the track's latitude, and its legend.
void DrawPath(QPainter& painter, const QRect& area, const FlightShape& shape,
              CFlightPreviewDlg::Colouring colouring, const Ink& ink) {
    // The frame is drawn before the empty check, so an empty shape still shows a framed blank
    // area.
    painter.fillRect(area, ink.paper);
    painter.setPen(ink.frame);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    if (shape.ground.empty()) {
        return;
    }
    const int legendWidth = 70;
    // The track is fitted inside 12 px margins. The right side also reserves legendWidth pixels
    // for the colour bar and its labels.
    const GroundPlacement place(shape.bounds, area.adjusted(12, 12, -12 - legendWidth, -12));

    // Segments grouped by colour, one pen per group; points on the pixel of the last one drawn
    // are passed over.
    const auto range = Range(shape, colouring);
    // values is parallel to ground: the segment that ends at point i takes the colour of
    // values[i].
    const std::vector<float>& values =
        colouring == CFlightPreviewDlg::Colouring::Altitude ? shape.altitude : shape.climb;
    std::array<QVector<QLine>, kBins> segments;
    QPoint last = place(shape.ground[0]);
    // last moves only when a segment is drawn. Several short moves inside one pixel therefore add
    // up until they cross into a new pixel, instead of being lost one by one.
    for (std::size_t i = 1; i < shape.ground.size(); ++i) {
        const QPoint next = place(shape.ground[i]);
        if (next == last) {
            continue;
        }
        segments[std::size_t(BinOf(values[i], range))].append(QLine(last, next));
        last = next;
    }
    // Bins are drawn in ascending order, so where the path crosses itself the higher bin's colour
    // lies on top.
    for (int bin = 0; bin < kBins; ++bin) {
        if (!segments[std::size_t(bin)].isEmpty()) {
            painter.setPen(QPen(BinColour(bin, colouring), 2));
            painter.drawLines(segments[std::size_t(bin)]);
        }
    }
    // Start and end marks.
    painter.setPen(QPen(ink.text, 1));
    painter.setBrush(QColor(40, 170, 40));
    // The start and end marks are drawn after the path so that they stay visible over it. With a
    // one-point track both marks land on the same spot.
    painter.drawEllipse(place(shape.ground.front()), 4, 4);
    painter.setBrush(QColor(200, 40, 40));
    painter.drawEllipse(place(shape.ground.back()), 4, 4);
    painter.setBrush(Qt::NoBrush);

    // Legend: the colour bar with its two ends written.
    const QRect bar(area.right() - legendWidth + 8, area.top() + 34, 14, area.height() - 60);
    // The gradient runs bottom to top, so bin 0 (lowest altitude or strongest sink) sits at the
    // bottom. This matches range.first being written beside the bottom of the bar.
    QLinearGradient gradient(bar.bottomLeft(), bar.topLeft());
    for (int bin = 0; bin < kBins; ++bin) {
        gradient.setColorAt(double(bin) / (kBins - 1), BinColour(bin, colouring));
    }
    painter.fillRect(bar, gradient);
    painter.setPen(ink.legendFrame);
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    const bool altitude = colouring == CFlightPreviewDlg::Colouring::Altitude;
    painter.setPen(ink.text);
    painter.drawText(QRect(bar.left() - 6, area.top() + 4, legendWidth, 28),
                     Qt::AlignLeft | Qt::TextWordWrap,
                     altitude ? QStringLiteral("Высота, м") : QStringLiteral("Верт. ск., м/с"));
    // Altitude is labelled in whole metres and vertical speed with one decimal, for example "3,2".
    const int decimals = altitude ? 0 : 1;
    painter.drawText(QPoint(bar.right() + 4, bar.top() + 8), Number(range.second, decimals));
    painter.drawText(QPoint(bar.right() + 4, bar.bottom()), Number(range.first, decimals));
}

// Altitude against time: the lowest and highest altitude of each pixel column.
void DrawProfile(QPainter& painter, const QRect& area, const FlightShape& shape, const Ink& ink) {
    painter.fillRect(area, ink.paper);
    painter.setPen(ink.frame);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    const std::size_t n = shape.altitude.size();
    if (n == 0) {
        return;
    }
    // The left margin of 56 px holds the 50 px altitude labels, and the bottom margin of 22 px
    // holds the time row.
    const QRect rect = area.adjusted(56, 10, -12, -22);
    const double low = shape.lowest;
    // This widens a flat track by 1 m in the same way as Range, so y never divides by zero.
    const double high = std::max(shape.highest, shape.lowest + 1.0f);
    const auto y = [&](double altitude) {
        // low maps to rect.bottom() and high maps to rect.height() pixels above it.
        return rect.bottom() - (altitude - low) / (high - low) * rect.height();
    };
    painter.setPen(ink.grid);
    // Five grid lines sit at the quarters. Only k = 0, 2 and 4 are labelled: low, middle and high.
    for (int k = 0; k <= 4; ++k) {
        const double a = low + (high - low) * k / 4;
        painter.drawLine(QPointF(rect.left(), y(a)), QPointF(rect.right(), y(a)));
    }
    painter.setPen(ink.text);
    for (int k = 0; k <= 4; k += 2) {
        const double a = low + (high - low) * k / 4;
        painter.drawText(QRectF(area.left(), y(a) - 8, 50, 16), Qt::AlignRight | Qt::AlignVCenter,
                         Number(a, 0));
    }
    const auto clock = [](int second) {
        // The time wraps at midnight. A start of 86000 s plus 1000 s gives 87000, which becomes
        // 600 and shows as 00:10:00.
        second %= 24 * 3600;
        return QStringLiteral("%1:%2:%3")
            .arg(second / 3600, 2, 10, QLatin1Char('0'))
            .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(second % 60, 2, 10, QLatin1Char('0'));
    };
    const QRect under(rect.left(), rect.bottom() + 4, rect.width(), 16);
    painter.drawText(under, Qt::AlignLeft, clock(shape.startSecond));
    painter.drawText(under, Qt::AlignHCenter, QStringLiteral("время"));
    painter.drawText(under, Qt::AlignRight, clock(shape.startSecond + shape.seconds));
    painter.drawText(QRect(area.left() + 4, area.top() + 2, 50, 16), Qt::AlignLeft,
                     QStringLiteral("м"));

    // At least one column is kept, so the division by columns stays defined when the area is
    // narrower than its margins.
    const int columns = std::max(1, rect.width());
    QPolygonF outline;
    outline.reserve(columns * 2 + 2);
    std::size_t i = 0;
    for (int c = 0; c < columns && i < n; ++c) {
        // Column c takes the samples up to (c+1)·n/columns, and always at least one. For n = 1000
        // and 400 columns, column 0 covers samples 0..1 and column 1 covers 2..4. For n = 100 each
        // column takes one sample, and the loop stops at column 100 when i reaches n.
        const std::size_t end = std::max(i + 1, std::size_t((c + 1) * double(n) / columns));
        float lo = shape.altitude[i];
        float hi = lo;
        for (std::size_t k = i; k < end && k < n; ++k) {
            lo = std::min(lo, shape.altitude[k]);
            hi = std::max(hi, shape.altitude[k]);
        }
        const double x = rect.left() + (n == 1 ? 0.0 : c);
        // Each column adds its low point and its high point. The polyline then zigzags through
        // them, and the joined vertical strokes show the envelope of the altitude.
        outline << QPointF(x, y(lo)) << QPointF(x, y(hi));
        i = end;
    }
    painter.setPen(QPen(ink.profile, 1.5));
    painter.drawPolyline(outline);
}

}  // namespace

// Widths and heights are floored at 1e-9, so a single point or a purely north–south track does not
// divide by zero. The scale fits the tighter axis, and the leftover space is split on both sides.
// For example, bounds 0.02×0.01 in a 400×300 rect give scale 20000, using 400×200 pixels, with 50
// px above and below.
GroundPlacement::GroundPlacement(const QRectF& bounds, const QRect& rect) : m_bounds(bounds) {
    const double w = std::max(bounds.width(), 1e-9);
    const double h = std::max(bounds.height(), 1e-9);
    m_scale = std::min(rect.width() / w, rect.height() / h);
    m_left = rect.left() + (rect.width() - w * m_scale) / 2;
    m_top = rect.top() + (rect.height() - h * m_scale) / 2;
}

QPoint GroundPlacement::operator()(const QPointF& p) const {
    // y is flipped: m_bounds.bottom() is the largest latitude and maps to m_top, so north is up.
    return QPoint(int(m_left + (p.x() - m_bounds.left()) * m_scale),
                  int(m_top + (m_bounds.bottom() - p.y()) * m_scale));
}

// An empty track returns the default shape, with empty vectors and zeros, which both drawings
// treat as nothing to draw.
FlightShape FlightShape::Of(const TrackEntry& track) {
    FlightShape shape;
    const std::size_t n = track.points.size();
    if (n == 0) {
        return shape;
    }
    double latitudes = 0;
    for (const TrackPoint& point : track.points) {
        latitudes += point.Latitude();
    }
    // x is scaled by the cosine of the mean latitude, so a degree east–west and a degree
    // north–south cover about the same ground distance on screen.
    const double across = std::cos(latitudes / double(n) * kPi / 180.0);
    shape.ground.reserve(n);
    shape.altitude.reserve(n);
    shape.climb.reserve(n);
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const TrackPoint& point : track.points) {
        const QPointF p(point.Longitude() * across, point.Latitude());
        shape.ground.push_back(p);
        shape.altitude.push_back(float(point.Altitude()));
        shape.climb.push_back(float(point.VerticalSpeed()));
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    shape.bounds = QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
    // The start time comes from the record's hour, minute and second. The duration is the point
    // count times the recording interval.
    shape.startSecond = track.Hour() * 3600 + track.Minute() * 60 + track.Second();
    shape.seconds = int(n) * track.Interval();
    // The track has at least one point here, so minmax_element returns iterators that can be
    // dereferenced.
    const auto [lowest, highest] =
        std::minmax_element(shape.altitude.begin(), shape.altitude.end());
    shape.lowest = *lowest;
    shape.highest = *highest;
    const auto [sink, climb] = std::minmax_element(shape.climb.begin(), shape.climb.end());
    // Sink is kept at or below 0 and topClimb at or above 0, so the symmetric colour range in
    // Range always contains 0.
    shape.sink = std::min(0.0f, *sink);
    shape.topClimb = std::max(0.0f, *climb);
    return shape;
}

class CFlightPreviewDlg::PathView : public QWidget {
public:
    explicit PathView(CFlightPreviewDlg* owner) : QWidget(owner), m_owner(owner) {
        setMinimumSize(420, 300);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Ink is rebuilt from the current palette at each paint, so a palette change shows at the
        // next repaint.
        DrawPath(painter, rect(), m_owner->m_shape, m_owner->m_colouring, Ink(palette()));
    }

private:
    CFlightPreviewDlg* m_owner;
};

class CFlightPreviewDlg::ProfileView : public QWidget {
public:
    explicit ProfileView(CFlightPreviewDlg* owner) : QWidget(owner), m_owner(owner) {
        setMinimumSize(420, 150);
        // With a fixed vertical policy the profile keeps its 150 px height, and the path takes any
        // extra height the window gets.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        DrawProfile(painter, rect(), m_owner->m_shape, Ink(palette()));
    }

private:
    CFlightPreviewDlg* m_owner;
};

// Qt::Window makes the dialog a separate top-level window that still belongs to parent.
CFlightPreviewDlg::CFlightPreviewDlg(QWidget* parent)
    : QDialog(parent, Qt::Window),
      m_trackBox(new QComboBox(this)),
      m_colourBox(new QComboBox(this)),
      m_summary(new QLabel(this)),
      m_path(new PathView(this)),
      m_profile(new ProfileView(this)) {
    setWindowTitle(QStringLiteral("Просмотр трека"));
    m_colourBox->addItems(
        {QStringLiteral("по высоте"), QStringLiteral("по вертикальной скорости")});
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* side = new QVBoxLayout;
    auto* trackLabel = new QLabel(QStringLiteral("&Трек:"), this);
    auto* colourLabel = new QLabel(QStringLiteral("&Цвет линии:"), this);
    trackLabel->setBuddy(m_trackBox);
    colourLabel->setBuddy(m_colourBox);
    m_path->setAccessibleName(QStringLiteral("Путь трека"));
    m_profile->setAccessibleName(QStringLiteral("Высота по времени"));
    m_summary->setAccessibleName(QStringLiteral("Сводка"));
    side->addWidget(trackLabel);
    side->addWidget(m_trackBox);
    side->addSpacing(8);
    side->addWidget(colourLabel);
    side->addWidget(m_colourBox);
    side->addSpacing(12);
    side->addWidget(m_summary);
    side->addStretch(1);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_path, 0, 0);
    // The side column spans both rows, beside the path and beside the profile.
    grid->addLayout(side, 0, 1, 2, 1);
    grid->addWidget(m_profile, 1, 0);
    grid->setColumnStretch(0, 1);

    connect(m_trackBox, &QComboBox::currentIndexChanged, this, &CFlightPreviewDlg::SelectTrack);
    // Colour box index 1 means vertical speed; any other index means altitude.
    connect(m_colourBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        SetColouring(index == 1 ? Colouring::VerticalSpeed : Colouring::Altitude);
    });
    resize(760, 560);
}

CFlightPreviewDlg::~CFlightPreviewDlg() = default;

CFlightPreviewDlg* CFlightPreviewDlg::ShowFor(QWidget* parent,
                                              const std::vector<TrackEntry>& tracks) {
    std::vector<TrackEntry> downloaded;
    for (const TrackEntry& track : tracks) {
        if (!track.points.empty()) {
            downloaded.push_back(track);
        }
    }
    if (downloaded.empty()) {
        return nullptr;
    }
    auto* preview = parent != nullptr ? parent->findChild<CFlightPreviewDlg*>(
                                            QString(), Qt::FindDirectChildrenOnly)
                                      : nullptr;
    if (preview == nullptr) {
        preview = new CFlightPreviewDlg(parent);
    }
    preview->SetTracks(std::move(downloaded));
    preview->show();
    preview->raise();
    preview->activateWindow();
    return preview;
}

void CFlightPreviewDlg::SetTracks(std::vector<TrackEntry> tracks) {
    m_tracks = std::move(tracks);
    {
        // Signals are blocked while the box is cleared and refilled. Otherwise each change would
        // call SelectTrack against a half-built list. The box is enabled only when there is more
        // than one track to choose.
        const QSignalBlocker block(m_trackBox);
        m_trackBox->clear();
        for (const TrackEntry& track : m_tracks) {
            m_trackBox->addItem(
                QString::fromStdString(FormatTrackDate(track) + " " + FormatTrackTime(track)));
        }
        m_trackBox->setEnabled(m_tracks.size() > 1);
    }
    SelectTrack(0);
}

void CFlightPreviewDlg::SelectTrack(int index) {
    // An index outside the list, such as -1 from an empty box, clears the shape and the summary,
    // so the views paint empty frames.
    if (index < 0 || index >= int(m_tracks.size())) {
        m_shape = FlightShape();
        m_summary->clear();
    } else {
        const QSignalBlocker block(m_trackBox);
        // The box index and m_shape must be set before SummaryText, because SummaryText takes the
        // track from the box index and the top values from m_shape. The blocker stops
        // setCurrentIndex from calling SelectTrack again.
        m_trackBox->setCurrentIndex(index);
        m_shape = FlightShape::Of(m_tracks[std::size_t(index)]);
        m_summary->setText(SummaryText());
    }
    m_path->update();
    m_profile->update();
}

void CFlightPreviewDlg::SetColouring(Colouring colouring) {
    m_colouring = colouring;
    const QSignalBlocker block(m_colourBox);
    m_colourBox->setCurrentIndex(colouring == Colouring::VerticalSpeed ? 1 : 0);
    // Only the path is repainted, because the profile does not depend on the colouring.
    m_path->update();
}

QString CFlightPreviewDlg::SummaryText() const {
    const int index = m_trackBox->currentIndex();
    if (index < 0 || index >= int(m_tracks.size())) {
        return {};
    }
    const TrackEntry& track = m_tracks[std::size_t(index)];
    return QStringLiteral(
               "Начало: %1 %2\nПродолжительность: %3\nТочек: %4\n"
               "Наибольшая высота: %5 м\nНаибольший набор высоты: %6 м/с")
        .arg(QString::fromStdString(FormatTrackDate(track)),
             QString::fromStdString(FormatTrackTime(track)),
             QString::fromStdString(TrackDurationText(track)), QString::number(track.points.size()),
             Number(m_shape.highest, 0), Number(m_shape.topClimb, 1));
}

// The profile gets at most 150 px or a third of the height, whichever is smaller, with a 6 px gap
// above it. The widget's font is set so the labels match what the views show.
QImage CFlightPreviewDlg::Render(QSize size) const {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(palette().color(QPalette::Window));
    QPainter painter(&image);
    painter.setFont(font());
    const Ink ink(palette());
    const int profileHeight = std::min(150, size.height() / 3);
    DrawPath(painter, QRect(0, 0, size.width(), size.height() - profileHeight - 6), m_shape,
             m_colouring, ink);
    DrawProfile(painter, QRect(0, size.height() - profileHeight, size.width(), profileHeight),
                m_shape, ink);
    return image;
}
