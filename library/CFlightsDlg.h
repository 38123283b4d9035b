#pragma once
// The logbook page: every flight in the library, with or without the device. The library is
// read and written on a thread of its own; the page only shows what comes back.

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "controls/CTabDialog.h"
#include "library/FlightLibrary.h"

class CFlightsModel;
class LibraryQueue;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeView;

class CFlightsDlg : public CTabDialog {
    Q_OBJECT
public:
    CFlightsDlg(DeviceLink& link, UserInterface& ui, QWidget* parent = nullptr);
    ~CFlightsDlg() override;

    // The library file the page uses (PELNORA_LIBRARY or the user's own).
    void SetLibraryPath(const std::string& path);
    // Reads the list again (also when the page is shown).
    void Reload();
    // Waits for the library's thread to finish what was asked of it (tests).
    void WaitForLibrary();

    QTreeView* View() const { return m_view; }
    // The rows shown, in the order shown.
    CFlightsModel* Model() const { return m_model; }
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
    void OnNoteEdited(qint64 id, const QString& note);
    void OnYearChosen();

    std::string m_path;
    std::unique_ptr<LibraryQueue> m_queue;
    QComboBox* m_yearBox;
    QLabel* m_totals;
    QLabel* m_status;
    QTreeView* m_view;
    CFlightsModel* m_model;
    QPushButton* m_previewButton;
    QPushButton* m_exportButton;
    QPushButton* m_deleteButton;
    std::vector<StoredFlight> m_flights;  // as last listed
};
