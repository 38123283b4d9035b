#pragma once
// The logbook's table: the listed flights, sorted and filtered by year here (keys made with the
// rows), the note editable in place.

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "library/FlightLibrary.h"

// One listed flight as the page shows it: texts and sort keys made once, off the interface
// thread.
struct CFlightRow {
    int64_t id = 0;
    int year = 0;              // 2024
    uint32_t seconds = 0;      // the flight's duration
    std::array<QString, kFlightColumnCount> texts;
    std::array<double, kFlightColumnCount - 1> keys{};  // sort keys of all but the note
    QString noteKey;                                    // the note's, lower case

    static CFlightRow Of(const StoredFlight& flight);
};

class CFlightsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kNoteColumn = static_cast<int>(kFlightColumnCount) - 1;

    explicit CFlightsModel(QObject* parent = nullptr);

    // Puts in a new listing (in the library's order), sorted and filtered as before.
    void SetRows(std::vector<CFlightRow> rows);
    // Shows only the flights of year (0: all).
    void SetYear(int year);

    // Of the rows shown.
    int64_t IdAt(int row) const;
    uint64_t ShownSeconds() const { return m_shownSeconds; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // The note of flight id was edited in place.
    void NoteEdited(qint64 id, const QString& note);

private:
    // m_order from the sort column and order, then m_shown from the year.
    void Order();
    void Filter();

    std::vector<CFlightRow> m_rows;  // as listed
    std::vector<int> m_order;        // every row, in the sort order
    std::vector<int> m_shown;        // the rows shown, in the sort order
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_year = 0;
    uint64_t m_shownSeconds = 0;
};
