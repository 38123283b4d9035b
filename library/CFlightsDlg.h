#pragma once
// The logbook page: every flight in the library, with or without the device. The library is
// read and written on a thread of its own; the page only shows what comes back.

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "controls/CTabDialog.h"
#include "library/FlightLibrary.h"

class LibraryQueue;
class QComboBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

class CFlightsDlg : public CTabDialog {
    Q_OBJECT
public:
    // Roles of the model's items.
    static constexpr int kIdRole = Qt::UserRole + 1;    // column 0: the flight's id
    static constexpr int kSortRole = Qt::UserRole + 2;  // the value a column sorts by
    static constexpr int kYearRole = Qt::UserRole + 3;  // column 1: the year, "2024"
    static constexpr int kSecondsRole = Qt::UserRole + 4;  // column 0: the flight's duration

    CFlightsDlg(DeviceLink& link, UserInterface& ui, QWidget* parent = nullptr);
    ~CFlightsDlg() override;

    // The library file the page uses (PELNORA_LIBRARY or the user's own).
    void SetLibraryPath(const std::string& path);
    // Reads the list again (also when the page is shown).
    void Reload();
    // Waits for the library's thread to finish what was asked of it (tests).
    void WaitForLibrary();

    QTreeView* View() const { return m_view; }
    QStandardItemModel* Model() const { return m_model; }
    QSortFilterProxyModel* Proxy() const { return m_proxy; }
    QComboBox* YearBox() const { return m_yearBox; }
    QLabel* Totals() const { return m_totals; }
    QLabel* Status() const { return m_status; }
    QPushButton* ExportButton() const { return m_exportButton; }
    QPushButton* DeleteButton() const { return m_deleteButton; }
    QPushButton* PreviewButton() const { return m_previewButton; }
    // The ids of the selected rows, in the order shown.
    std::vector<int64_t> SelectedIds() const;

public slots:
    void OnPreview();
    void OnExport();
    void OnDelete();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Listing;
    LibraryQueue& Queue();
    // Shows the listing's rows (taken from it).
    void Fill(Listing& listing);
    void UpdateTotals();
    void OnItemChanged(QStandardItem* item);
    void OnYearChosen();

    std::string m_path;
    std::unique_ptr<LibraryQueue> m_queue;
    QComboBox* m_yearBox;
    QLabel* m_totals;
    QLabel* m_status;
    QTreeView* m_view;
    QStandardItemModel* m_model;
    QSortFilterProxyModel* m_proxy;
    QPushButton* m_previewButton;
    QPushButton* m_exportButton;
    QPushButton* m_deleteButton;
    std::vector<StoredFlight> m_flights;  // as last listed
    bool m_filling = false;
};
