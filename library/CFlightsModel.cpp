/*
 * Holds the flight rows for the table and shows them sorted and filtered by year without
 * reordering the stored rows. m_rows keeps the library's order. Order builds m_order, a list of
 * row indices sorted on one column's key. Filter walks m_order, keeps the rows of the chosen year
 * in m_shown and sums their seconds. Every view row goes through m_shown to reach a stored row, so
 * Order must run before Filter whenever the rows or the sort change.
 */
#include "library/CFlightsModel.h"

#include <algorithm>
#include <numeric>

CFlightRow CFlightRow::Of(const StoredFlight& flight) {
    CFlightRow row;
    const auto texts = FlightRowTexts(flight);
    for (std::size_t column = 0; column < kFlightColumnCount; ++column) {
        row.texts[column] = QString::fromStdString(texts[column]);
    }
    const TrackEntry head = flight.Head();
    row.id = flight.id;
    // The device's year becomes a full year; for example, 23 becomes 2023.
    row.year = 2000 + head.Year();
    row.seconds = flight.durationSeconds;
    // Device clock order for the date and start: a byte of its own for each field, whatever
    // the record holds (below 2^48, exact as a double); numbers by value.
    const int64_t start = (static_cast<int64_t>(head.Year()) << 40) |
                          (static_cast<int64_t>(head.Month()) << 32) |
                          (static_cast<int64_t>(head.Day()) << 24) | (head.Hour() << 16) |
                          (head.Minute() << 8) | head.Second();
    // Keys are indexed by column. For example, a start at 10:30:15 gives a start-time key of
    // 10*3600+30*60+15 = 37815. A missing top altitude sorts as -1, below any altitude above it.
    row.keys = {static_cast<double>(flight.id),
                static_cast<double>(start),
                static_cast<double>(head.Hour() * 3600 + head.Minute() * 60 + head.Second()),
                static_cast<double>(flight.durationSeconds),
                static_cast<double>(flight.points),
                static_cast<double>(flight.topAltitude.value_or(-1)),
                flight.distanceMetres,
                flight.checksumOk ? 1.0 : 0.0};
    // Notes sort without regard to case, using this lower-case text; setData updates it whenever a
    // note changes.
    row.noteKey = row.texts[kFlightColumnCount - 1].toLower();
    return row;
}

CFlightsModel::CFlightsModel(QObject* parent) : QAbstractTableModel(parent) {}

void CFlightsModel::SetRows(std::vector<CFlightRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    Order();
    Filter();
    endResetModel();
}

void CFlightsModel::SetYear(int year) {
    // If the year has not changed, the model is not reset, so the selection and the current row
    // survive.
    if (year == m_year) {
        return;
    }
    beginResetModel();
    m_year = year;
    Filter();
    endResetModel();
}

int64_t CFlightsModel::IdAt(int row) const {
    // A row outside the shown range gives id 0.
    return row >= 0 && row < rowCount() ? m_rows[std::size_t(m_shown[std::size_t(row)])].id : 0;
}

void CFlightsModel::Order() {
    m_order.resize(m_rows.size());
    // The order starts as the library's order, and it stays that way when the sort column is out
    // of range.
    std::iota(m_order.begin(), m_order.end(), 0);
    const int column = m_sortColumn;
    if (column < 0 || column >= static_cast<int>(kFlightColumnCount)) {
        return;
    }
    const bool down = m_sortOrder == Qt::DescendingOrder;
    const auto less = [&](int a, int b) {
        const CFlightRow& x = m_rows[std::size_t(a)];
        const CFlightRow& y = m_rows[std::size_t(b)];
        if (column == kNoteColumn) {
            return QString::compare(x.noteKey, y.noteKey) < 0;
        }
        return x.keys[std::size_t(column)] < y.keys[std::size_t(column)];
    };
    // Ties keep the library's order, either way.
    if (down) {
        // Descending order swaps the arguments instead of reversing the result, so ties stay in
        // library order.
        std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) { return less(b, a); });
    } else {
        std::stable_sort(m_order.begin(), m_order.end(), less);
    }
}

void CFlightsModel::Filter() {
    m_shown.clear();
    m_shown.reserve(m_order.size());
    m_shownSeconds = 0;
    // Filter walks m_order in sequence, so the shown rows stay sorted.
    for (const int i : m_order) {
        const CFlightRow& row = m_rows[std::size_t(i)];
        if (m_year == 0 || row.year == m_year) {
            m_shown.push_back(i);
            m_shownSeconds += row.seconds;
        }
    }
}

int CFlightsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int CFlightsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kFlightColumnCount);
}

QVariant CFlightsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const CFlightRow& row = m_rows[std::size_t(m_shown[std::size_t(index.row())])];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return row.texts[std::size_t(index.column())];
        case Qt::TextAlignmentRole:
            // Columns 3 to 6 are right-aligned.
            if (index.column() >= 3 && index.column() <= 6) {
                return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
            }
            return {};
        default:
            return {};
    }
}

QVariant CFlightsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(kFlightColumnCount)) {
        return QString::fromUtf8(kFlightColumnTitles[std::size_t(section)]);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CFlightsModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == kNoteColumn) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool CFlightsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != kNoteColumn ||
        index.row() >= rowCount()) {
        return false;
    }
    CFlightRow& row = m_rows[std::size_t(m_shown[std::size_t(index.row())])];
    const QString note = value.toString();
    // An unchanged note emits nothing, so no write goes to the library.
    if (note == row.texts[std::size_t(kNoteColumn)]) {
        return true;
    }
    row.texts[std::size_t(kNoteColumn)] = note;
    row.noteKey = note.toLower();
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    // NoteEdited carries the flight id rather than the row number, because rows move when the sort
    // or the filter changes.
    emit NoteEdited(row.id, note);
    return true;
}

void CFlightsModel::sort(int column, Qt::SortOrder order) {
    // The rows move; the selection and the current row move with them.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Each persistent index is first recorded as the stored row it points to. After the new order
    // is built, place maps each stored row to its new view row, so the selection follows its
    // flights. A stored row that is not shown maps to -1.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> rowsBefore;
    rowsBefore.reserve(std::size_t(before.size()));
    for (const QModelIndex& index : before) {
        rowsBefore.push_back(m_shown[std::size_t(index.row())]);
    }
    m_sortColumn = column;
    m_sortOrder = order;
    Order();
    Filter();
    std::vector<int> place(m_rows.size(), -1);
    for (std::size_t r = 0; r < m_shown.size(); ++r) {
        place[std::size_t(m_shown[r])] = static_cast<int>(r);
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
        after.append(index(place[std::size_t(rowsBefore[std::size_t(k)])], before[k].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
