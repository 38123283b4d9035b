/*
 * Shows a route read from a file as an editable table beside a scaled drawing, and sends it to the
 * device or saves it to a file. The file buttons fill m_points through ChooseAndRead and
 * SetPoints, while moves, removals and name edits change m_points directly. Every change goes
 * through FillTable, which rebuilds the table, and then CheckNames, which marks bad or shared
 * device names and repaints the RouteView. The m_filling flag, set while those two write to the
 * table, keeps their own item changes from being taken as user edits. Sending and saving both use
 * m_points.
 */
#include "marks_route/CRouteDlg.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "controls/PaletteColours.h"
#include "controls/UserInterface.h"
#include "link/DeviceException.h"
#include "link/DeviceLink.h"
#include "link/LinkFailure.h"
#include "link/UserTexts.h"
#include "marks_route/Route.h"
#include "marks_route/RouteWriters.h"
#include "tracks/CFlightPreviewDlg.h"

// The first entry lists every extension together, so one filter shows all the readable routes;
// kKmlFilter comes second.
const QString kRouteFilter =
    QStringLiteral("Маршруты (*.kml *.kmz *.gpx *.cup *.wpt *.rte);;") + kKmlFilter +
    QStringLiteral(";;KMZ (*.kmz);;GPX (*.gpx);;CUP (*.cup);;OziExplorer (*.wpt *.rte);;"
                   "Все файлы (*)");

namespace {

constexpr double kPi = 3.14159265358979323846;
// Kilometres in one degree, used both to turn the placement's scale into kilometres for the scale
// bar and to set the one-kilometre minimum extent.
constexpr double kKmPerDegree = 111.32;

// Backgrounds for a device name that cannot be sent and for one shared by several points.
const QColor kBadName(255, 205, 205);
const QColor kSameName(255, 240, 170);

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Six decimals, about 0.11 m of latitude (0.000001 × 111.32 km).
QString Degrees(double value) {
    return QString::number(value, 'f', 6);
}

// The device name's editor: checked at every key, its problem shown below the table.
class NameDelegate : public QStyledItemDelegate {
public:
    NameDelegate(QObject* parent, std::function<void(int, const QString&)> edited)
        : QStyledItemDelegate(parent), m_edited(std::move(edited)) {}

    // Uses the default editor and reacts to each keystroke. While DeviceNameProblem objects, the
    // field takes the same colour as kBadName and its tooltip shows the problem. The callback
    // receives the unfinished text, so the summary under the table follows the typing. The row is
    // captured when the editor is created.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        auto* editor = static_cast<QLineEdit*>(QStyledItemDelegate::createEditor(parent, option, index));
        const int row = index.row();
        QObject::connect(editor, &QLineEdit::textEdited, editor, [this, editor, row](const QString& text) {
            const std::string problem = DeviceNameProblem(text.toStdString());
            editor->setStyleSheet(problem.empty() ? QString()
                                                  : QStringLiteral("background: #ffcdcd"));
            editor->setToolTip(Text(problem));
            m_edited(row, text);
        });
        return editor;
    }

private:
    std::function<void(int, const QString&)> m_edited;
};

}  // namespace

// Only paints: each repaint hands its whole rectangle to the owner's DrawRoute, so the picture is
// drawn from the owner's m_points at that moment.
class CRouteDlg::RouteView : public QWidget {
public:
    explicit RouteView(CRouteDlg* owner) : QWidget(owner), m_owner(owner) {
        setMinimumSize(260, 220);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_owner->DrawRoute(painter, rect());
    }

private:
    CRouteDlg* m_owner;
};

CRouteDlg::CRouteDlg(DeviceLink& link, UserInterface& ui, QWidget* parent)
    : CTabDialog(link, ui, parent),
      m_openAndSend(new QPushButton(QStringLiteral("Открыть и пере&дать…"), this)),
      m_open(new QPushButton(QStringLiteral("Откры&ть…"), this)),
      m_send(new QPushButton(QStringLiteral("Пе&редать"), this)),
      m_save(new QPushButton(QStringLiteral("&Сохранить…"), this)),
      m_up(new QPushButton(QStringLiteral("В&ыше"), this)),
      m_down(new QPushButton(QStringLiteral("Ни&же"), this)),
      m_remove(new QPushButton(QStringLiteral("&Удалить"), this)),
      m_table(new QTableWidget(0, kColumns, this)),
      m_check(new QLabel(this)),
      m_view(new RouteView(this)) {
    // The labels must follow the order of the Column enum, because FillTable and CheckNames
    // address cells by those values.
    m_table->setHorizontalHeaderLabels({QStringLiteral("№"), QStringLiteral("Имя"),
                                        QStringLiteral("Имя в приборе"), QStringLiteral("Широта"),
                                        QStringLiteral("Долгота")});
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    // The name takes what the other columns, as wide as their texts, leave (with a small dialog
    // font the window is narrower, and fixed columns would squeeze the name to nothing).
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Set after the blanket mode, so the name column is the only one that stretches.
    m_table->horizontalHeader()->setSectionResizeMode(kName, QHeaderView::Stretch);
    // Typing in the device name column reaches OnNameEdited through the delegate at every key; the
    // itemChanged handler below also handles the committed text.
    m_table->setItemDelegateForColumn(
        kDeviceName, new NameDelegate(this, [this](int row, const QString& text) {
            OnNameEdited(row, text);
        }));
    m_check->setTextFormat(Qt::PlainText);
    m_check->setWordWrap(true);

    auto* top = new QHBoxLayout;
    top->addWidget(m_openAndSend);
    top->addWidget(m_open);
    top->addWidget(m_send);
    top->addWidget(m_save);
    top->addStretch(1);
    auto* rows = new QHBoxLayout;
    rows->addWidget(m_up);
    rows->addWidget(m_down);
    rows->addWidget(m_remove);
    rows->addStretch(1);
    auto* left = new QVBoxLayout;
    left->addWidget(m_table, 1);
    left->addLayout(rows);
    left->addWidget(m_check);
    auto* body = new QHBoxLayout;
    body->addLayout(left, 3);
    body->addWidget(m_view, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(body, 1);

    // Reading order: the file buttons, the table, the buttons under it.
    setTabOrder(m_save, m_table);
    setTabOrder(m_table, m_up);
    m_table->setAccessibleName(QStringLiteral("Точки маршрута"));
    m_view->setAccessibleName(QStringLiteral("Маршрут в масштабе"));

    connect(m_openAndSend, &QPushButton::clicked, this, &CRouteDlg::OnOpenAndSend);
    connect(m_open, &QPushButton::clicked, this, &CRouteDlg::OnOpen);
    connect(m_send, &QPushButton::clicked, this, &CRouteDlg::OnSendRoute);
    connect(m_save, &QPushButton::clicked, this, &CRouteDlg::OnSave);
    connect(m_up, &QPushButton::clicked, this, &CRouteDlg::OnMoveUp);
    connect(m_down, &QPushButton::clicked, this, &CRouteDlg::OnMoveDown);
    connect(m_remove, &QPushButton::clicked, this, &CRouteDlg::OnRemove);
    // Only a committed device name counts. While m_filling is set, FillTable or CheckNames is
    // writing the table, and reacting then would call back into them. The refill afterwards
    // replaces a cleared name with the name derived from the point.
    connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!m_filling && item->column() == kDeviceName) {
            OnNameEdited(item->row(), item->text());
            FillTable();
        }
    });
    // Runs on the empty list so the check label and the drawing start in their empty state.
    FillTable();
}

bool CRouteDlg::ChooseAndRead(RouteReading& reading) {
    const QString path = m_ui.GetOpenFileName(kRouteFilter, QStringLiteral("kml"));
    if (path.isEmpty()) {
        return false;
    }
    const std::string file = QFile::encodeName(path).toStdString();
    const QString waitText = QStringLiteral("Чтение файла маршрута…");
    RunFileJob(waitText, [&reading, &file] { reading = ReadRouteFile(file); });
    // Only a refusal that comes with choices asks the user. The list is numbered from 1, so
    // picking index 0 becomes option 1, and the file is read again with that option.
    if (reading.Refused() && !reading.choices.empty()) {
        // Several routes (tasks, tracks, lines): the user picks one.
        QStringList items;
        for (std::size_t i = 0; i < reading.choices.size(); ++i) {
            const RouteChoice& choice = reading.choices[i];
            items << QStringLiteral("%1. %2 (точек: %3)")
                         .arg(i + 1)
                         .arg(Text(choice.name))
                         .arg(choice.points);
        }
        const int chosen = m_ui.ChooseItem(Text(reading.refusal) + QStringLiteral(" Какой передать?"),
                                           items);
        if (chosen < 0) {
            return false;
        }
        const RouteOptions options{static_cast<std::size_t>(chosen) + 1};
        RunFileJob(waitText, [&reading, &file, &options] { reading = ReadRouteFile(file, options); });
    }
    // Covers both a refusal without choices and one that remains after the second read.
    if (reading.Refused()) {
        m_ui.ShowMessage(Text(reading.refusal), UserInterface::Icon::Error);
        return false;
    }
    return true;
}

void CRouteDlg::OnOpenAndSend() {
    RouteReading reading;
    if (!ChooseAndRead(reading)) {
        return;
    }
    // An empty route or left-out entries only when agreed to.
    if (reading.NeedsConfirmation() &&
        !m_ui.AskYesNo(Text(reading.Question()), UserInterface::Icon::Question)) {
        return;
    }
    // A warning does not stop the send; it is shown and the route still goes.
    if (const std::string warning = reading.Warning(); !warning.empty()) {
        m_ui.ShowMessage(Text(warning), UserInterface::Icon::Warning);
    }
    // The points fill the table before the upload, so afterwards the page holds what was sent,
    // whether or not the upload succeeded.
    SetPoints(reading.points);
    Upload(m_points);
}

void CRouteDlg::OnOpen() {
    RouteReading reading;
    if (!ChooseAndRead(reading)) {
        return;
    }
    // What would be asked before sending is said now; the table shows what will go.
    std::string said = reading.Concern();
    if (const std::string warning = reading.Warning(); !warning.empty()) {
        // The two texts are joined with a single space, and only when both are present.
        said += (said.empty() ? "" : " ") + warning;
    }
    if (!said.empty()) {
        m_ui.ShowMessage(Text(said), UserInterface::Icon::Warning);
    }
    SetPoints(reading.points);
}

void CRouteDlg::OnSendRoute() {
    // Every typed device name is checked before anything is sent; an empty one falls back to the
    // derived name and is not checked here. The first bad name stops the whole send and is
    // reported with its point number counted from 1.
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        const RoutePoint& point = m_points[i];
        const std::string name = DeviceNameText(point);
        if (!point.deviceName.empty()) {
            if (const std::string problem = DeviceNameProblem(point.deviceName); !problem.empty()) {
                m_ui.ShowMessage(QStringLiteral("Точка %1: имя в приборе «%2»: %3. Маршрут не передан.")
                                     .arg(i + 1)
                                     .arg(Text(point.deviceName), Text(problem)),
                                 UserInterface::Icon::Error);
                return;
            }
        }
    }
    // An empty route is sent only after the user confirms it.
    if (m_points.empty() &&
        !m_ui.AskYesNo(QStringLiteral("В маршруте нет точек. Стереть маршрут в приборе?"),
                       UserInterface::Icon::Question)) {
        return;
    }
    Upload(m_points);
}

bool CRouteDlg::Upload(const std::vector<RoutePoint>& points) {
    // More than kMaxRoutePoints points is refused before the link is used.
    if (points.size() > kMaxRoutePoints) {
        m_ui.ShowMessage(QStringLiteral("В маршруте больше 255 точек. Маршрут не передан."),
                         UserInterface::Icon::Error);
        return false;
    }
    // On a worker: 12 bytes a point, minutes at the lowest speeds; a route is sent whole.
    std::optional<LinkFailure> linkError;
    RunWithWaitBox(
        QStringLiteral("Передача маршрута…"),
        [this, &points, &linkError] {
            try {
                m_link.UploadRoute(points);
            } catch (const MCommunication::LLDevException& error) {
                linkError = DescribeLinkFailure(error);
            } catch (const std::exception& error) {
                linkError = LinkFailure{error.what(), false};
            }
        },
        LineTimeLimitMs(2 + 12 * int64_t(points.size())), false);
    // A failure caught on the worker is shown here, after the wait box has closed, and the success
    // message is skipped.
    if (linkError) {
        ShowLinkError(*linkError);
        return false;
    }
    m_ui.ShowMessage(QString::fromUtf8(UserText::kRouteSent), UserInterface::Icon::Information);
    return true;
}

void CRouteDlg::OnSave() {
    if (m_points.empty()) {
        m_ui.ShowMessage(QStringLiteral("В маршруте нет точек. Файл не записан."),
                         UserInterface::Icon::Error);
        return;
    }
    QStringList filters;
    for (const RouteFileFormatInfo& info : kRouteFileFormats) {
        filters << QString::fromUtf8(info.label);
    }
    // The first format's label is preselected. The format comes from the label the dialog ends
    // with, and GPX is used when none matches. A typed extension does not change the format.
    QString filter = filters.front();
    const QString path = m_ui.ChooseSaveFile(filters.join(QStringLiteral(";;")), QString(), filter);
    if (path.isEmpty()) {
        return;
    }
    RouteFileFormat format = RouteFileFormat::Gpx;
    for (const RouteFileFormatInfo& info : kRouteFileFormats) {
        if (filter == QString::fromUtf8(info.label)) {
            format = info.format;
        }
    }
    const std::string file = QFile::encodeName(path).toStdString();
    std::string why;
    bool written = false;
    RunFileJob(QStringLiteral("Запись файла маршрута…"), [&] {
        written = WriteRouteFile(format, file, m_points, &why);
    });
    if (!written) {
        m_ui.ShowMessage(QStringLiteral("Не удалось записать файл %1:\n%2").arg(path, Text(why)),
                         UserInterface::Icon::Error);
        return;
    }
    // The message names the path exactly as chosen, because the writer was given that same path.
    m_ui.ShowMessage(QStringLiteral("Маршрут записан в файл %1").arg(path),
                     UserInterface::Icon::Information);
}

// Swaps the current point with its neighbour and keeps the selection on the moved point. At either
// end nothing happens: Up on row 0 gives to = -1.
void CRouteDlg::MoveCurrent(int by) {
    const int row = m_table->currentRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= static_cast<int>(m_points.size())) {
        return;
    }
    std::swap(m_points[static_cast<std::size_t>(row)], m_points[static_cast<std::size_t>(to)]);
    FillTable();
    m_table->setCurrentCell(to, kName);
}

void CRouteDlg::OnMoveUp() {
    MoveCurrent(-1);
}

void CRouteDlg::OnMoveDown() {
    MoveCurrent(1);
}

void CRouteDlg::OnRemove() {
    const int row = m_table->currentRow();
    if (row < 0 || row >= static_cast<int>(m_points.size())) {
        return;
    }
    m_points.erase(m_points.begin() + row);
    // The selection stays at the same row index, or moves to the new last row: removing row 2 of
    // three selects row 1.
    FillTable();
    if (!m_points.empty()) {
        m_table->setCurrentCell(std::min(row, static_cast<int>(m_points.size()) - 1), kName);
    }
}

// Called at each keystroke from the delegate and on commit from itemChanged; a row outside
// m_points is ignored.
void CRouteDlg::OnNameEdited(int row, const QString& text) {
    if (row < 0 || row >= static_cast<int>(m_points.size())) {
        return;
    }
    RoutePoint& point = m_points[static_cast<std::size_t>(row)];
    const std::string typed = text.toStdString();
    // The name the point's own name gives needs no name of its own.
    point.deviceName = typed == DeviceNameText(point.name) ? std::string() : typed;
    // Only the marking is refreshed; the cell's text is not rewritten here, so typing in the
    // editor is not disturbed.
    CheckNames();
}

void CRouteDlg::SetPoints(std::vector<RoutePoint> points) {
    m_points = std::move(points);
    FillTable();
}

// Rebuilds every row from m_points with new items, and only the device name column is editable. An
// empty deviceName shows the name derived from the point, so that column is never blank.
void CRouteDlg::FillTable() {
    m_filling = true;
    // The current row is restored after the rebuild if it still exists.
    const int current = m_table->currentRow();
    m_table->setRowCount(static_cast<int>(m_points.size()));
    for (int row = 0; row < static_cast<int>(m_points.size()); ++row) {
        const RoutePoint& point = m_points[static_cast<std::size_t>(row)];
        const QString texts[kColumns] = {
            QString::number(row + 1), Text(point.name),
            Text(point.deviceName.empty() ? DeviceNameText(point) : point.deviceName),
            Degrees(PositionLatitude(point.position.data())),
            Degrees(PositionLongitude(point.position.data()))};
        for (int column = 0; column < kColumns; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (column == kDeviceName) {
                flags |= Qt::ItemIsEditable;
            }
            item->setFlags(flags);
            m_table->setItem(row, column, item);
        }
    }
    if (current >= 0 && current < m_table->rowCount()) {
        m_table->setCurrentCell(current, kName);
    }
    m_filling = false;
    CheckNames();
}

// Groups rows by the name each point will carry in the device, then marks each row; a name
// DeviceNameProblem refuses takes precedence over a shared one. A shared name goes into the
// summary only from its first row, so each group appears once. For example, points 2 and 5 sharing
// a name give one entry at point 2 naming 5, and each row's tooltip names the other point.
void CRouteDlg::CheckNames() {
    // Setting tooltips and colours raises itemChanged; the flag keeps those changes from being
    // taken as edits.
    m_filling = true;
    std::map<DeviceName, std::vector<int>> rowsOf;
    for (int row = 0; row < static_cast<int>(m_points.size()); ++row) {
        rowsOf[DeviceNameOf(m_points[static_cast<std::size_t>(row)])].push_back(row);
    }
    QStringList problems;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const RoutePoint& point = m_points[static_cast<std::size_t>(row)];
        QTableWidgetItem* item = m_table->item(row, kDeviceName);
        if (item == nullptr) {
            continue;
        }
        const std::string problem =
            point.deviceName.empty() ? std::string() : DeviceNameProblem(point.deviceName);
        const std::vector<int>& same = rowsOf[DeviceNameOf(point)];
        QString tip;
        QColor colour;
        if (!problem.empty()) {
            tip = Text(problem);
            colour = kBadName;
            problems << QStringLiteral("Точка %1: %2.").arg(row + 1).arg(tip);
        } else if (same.size() > 1) {
            QStringList others;
            for (const int other : same) {
                if (other != row) {
                    others << QString::number(other + 1);
                }
            }
            tip = QStringLiteral("Такое же имя в приборе у точек %1").arg(others.join(", "));
            colour = kSameName;
            if (same.front() == row) {
                problems << QStringLiteral("Одинаковые имена в приборе у точек %1, %2.")
                                .arg(row + 1)
                                .arg(others.join(", "));
            }
        }
        item->setToolTip(tip);
        // A row with no problem gets default brushes, which clears any earlier marking.
        item->setBackground(colour.isValid() ? QBrush(colour) : QBrush());
        // On the marking's light colour, the palette's text as dark as it needs to be.
        item->setForeground(colour.isValid()
                                ? QBrush(PaletteColours::Readable(
                                      m_table->palette().color(QPalette::Text), colour, 4.5))
                                : QBrush());
    }
    m_check->setText(problems.join(QLatin1Char(' ')));
    m_filling = false;
    // The drawing is refreshed after every name check, and a name check follows every change of
    // m_points.
    m_view->update();
}

// Draws on any painter, so the page and RenderRoute produce the same picture.
void CRouteDlg::DrawRoute(QPainter& painter, const QRect& area) const {
    // The preview's paper and ink: the palette's base and text.
    const QColor paper = palette().color(QPalette::Base);
    const QColor ink = palette().color(QPalette::Text);
    painter.fillRect(area, paper);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    if (m_points.empty()) {
        painter.setPen(ink);
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("Маршрут не загружен"));
        return;
    }
    double latitudes = 0;
    for (const RoutePoint& point : m_points) {
        latitudes += PositionLatitude(point.position.data());
    }
    // The cosine of the mean latitude is passed to GroundPoint as across; at a mean latitude of
    // 60° it is 0.5.
    const double across = std::cos(latitudes / double(m_points.size()) * kPi / 180.0);
    std::vector<QPointF> ground;
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const RoutePoint& point : m_points) {
        const QPointF p = GroundPoint(PositionLatitude(point.position.data()),
                                      PositionLongitude(point.position.data()), across);
        ground.push_back(p);
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    // At least a kilometre across, so one point or close ones are not blown up.
    QRectF bounds(QPointF(minX, minY), QPointF(maxX, maxY));
    // least is one kilometre in degrees, 1/111.32 ≈ 0.009. If either side is narrower, both sides
    // are widened to at least that around the centre, so a single point gets a 1 km square.
    const double least = 1.0 / kKmPerDegree;
    if (bounds.width() < least || bounds.height() < least) {
        const QPointF centre = bounds.center();
        bounds = QRectF(centre.x() - std::max(bounds.width(), least) / 2,
                        centre.y() - std::max(bounds.height(), least) / 2,
                        std::max(bounds.width(), least), std::max(bounds.height(), least));
    }
    // Margins leave room for the labels, drawn right of and above each point, and for the scale
    // bar below.
    const QRect inner = area.adjusted(24, 20, -24, -36);
    const GroundPlacement place(bounds, inner);
    painter.setRenderHint(QPainter::Antialiasing);
    // The legs, then the points with their numbers.
    painter.setPen(QPen(QColor(40, 90, 200), 2));
    // Legs join the points one after another in route order.
    for (std::size_t i = 1; i < ground.size(); ++i) {
        painter.drawLine(place(ground[i - 1]), place(ground[i]));
    }
    // Points drawn on one spot (a start that is also the finish) share one label: "1, 6".
    std::vector<std::pair<QPoint, QStringList>> labels;
    for (std::size_t i = 0; i < ground.size(); ++i) {
        const QPoint at = place(ground[i]);
        painter.setPen(QPen(ink, 1));
        // The first point is filled green, the last red and the others with the paper colour; a
        // one-point route shows green.
        painter.setBrush(i == 0                      ? QColor(40, 170, 40)
                         : i + 1 == ground.size() ? QColor(200, 40, 40)
                                                  : paper);
        painter.drawEllipse(at, 4, 4);
        const auto spot = std::find_if(labels.begin(), labels.end(),
                                       [&at](const auto& label) { return label.first == at; });
        if (spot == labels.end()) {
            labels.push_back({at, {QString::number(i + 1)}});
        } else {
            spot->second << QString::number(i + 1);
        }
    }
    painter.setPen(ink);
    for (const auto& [at, numbers] : labels) {
        painter.drawText(at + QPoint(6, -6), numbers.join(QStringLiteral(", ")));
    }
    painter.setBrush(Qt::NoBrush);
    // A scale bar of a round length, about a quarter of the width.
    const double kmPerPixel = kKmPerDegree / place.PixelsPerDegree();
    const double want = kmPerPixel * inner.width() / 4;
    double length = std::pow(10.0, std::floor(std::log10(want)));
    for (const double step : {2.0, 5.0}) {
        if (length * step <= want) {
            length = std::pow(10.0, std::floor(std::log10(want))) * step;
        }
    }
    const int pixels = int(length / kmPerPixel);
    const QPoint from(area.left() + 12, area.bottom() - 14);
    painter.setPen(QPen(ink, 2));
    painter.drawLine(from, from + QPoint(pixels, 0));
    painter.drawLine(from, from + QPoint(0, -5));
    painter.drawLine(from + QPoint(pixels, 0), from + QPoint(pixels, -5));
    // Lengths under a kilometre are labelled in metres: 0.2 km is labelled 200 м.
    painter.drawText(from + QPoint(pixels + 6, 4),
                     length >= 1 ? QStringLiteral("%1 км").arg(length)
                                 : QStringLiteral("%1 м").arg(length * 1000));
}

// Paints the same picture as the page onto an image of the given size, filled with the base colour
// first.
QImage CRouteDlg::RenderRoute(QSize size) const {
    QImage image(size, QImage::Format_RGB32);
    image.fill(palette().color(QPalette::Base));
    QPainter painter(&image);
    DrawRoute(painter, QRect(QPoint(0, 0), size));
    return image;
}
