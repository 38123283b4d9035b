#pragma once
// The track page: interval, table of tracks, download into KML, memory clearing.

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/CTabDialog.h"
#include "library/FlightLibrary.h"

class CLabel;
class LibraryQueue;
struct TrackSaveTarget;
class CMyListCtrl;
class CTextProgressCtrl;
class QComboBox;
class QPushButton;

// The track page of the tab control.
class CTrackDlg : public CTabDialog {
    Q_OBJECT
public:
    static constexpr int32_t kMemoryRange = 100000;

    CTrackDlg(DeviceLink& link, UserInterface& ui, QWidget* parent = nullptr);
    ~CTrackDlg() override;

    void LoadSettings() override;
    void SaveSettings() override;

    // A table belongs to the connection it was read on: a new connection or a lost line
    // forgets it and the tracks held with it, and the page shows no table until one is read.
    void ForgetTable();

    // Controls, for the owner and for checks.
    QComboBox* IntervalBox() const { return m_intervalBox; }
    CMyListCtrl* List() const { return m_list; }
    CTextProgressCtrl* MemoryBar() const { return m_memoryBar; }
    CLabel* Hint() const { return m_hint; }
    QPushButton* GetTableButton() const { return m_getTableButton; }
    QPushButton* GetTrackButton() const { return m_getTrackButton; }
    QPushButton* ClearButton() const { return m_clearButton; }
    QPushButton* GetNewButton() const { return m_getNewButton; }

    // The flight library the page stores into and marks rows from (PELNORA_LIBRARY or the
    // user's own; "" for none).
    void SetLibraryPath(const std::string& path);
    // Waits for the library's answers and shows them (tests).
    void WaitForLibrary();
    // The id in the library of each row of the table read, as last marked.
    const LibraryMarks& LibraryIds() const { return m_libraryIds; }
    QPushButton* SendIntervalButton() const { return m_sendIntervalButton; }

public slots:
    void OnSendInterval();
    void OnGetTable();
    // Downloads the selected rows into the file the pilot chooses (CTrackDlgDownload.cpp).
    void OnGetTrack();
    void OnClearMemory();
    // Downloads the rows not yet in the flight library into it (no file).
    void OnGetNew();
    // The flight preview of the selected rows that were downloaded.
    void OnPreview();

private:
    // Reads the table into the list (with the wait box); false when none came.
    bool ReadTable(bool quiet);
    // Downloads rows into the library and, with a target, into its file (CTrackDlgDownload.cpp).
    void DownloadRows(const std::vector<uint32_t>& rows, const TrackSaveTarget* target);
    // Asks the library which rows it holds; the column follows when it answers.
    void MarkLibraryRows();
    // The same, waited for behind the wait box; the reason when the library cannot say.
    std::optional<LibraryMarks> FindInLibrary(std::string* error);
    void ShowLibraryMarks(const LibraryMarks& ids);
    LibraryQueue& Library();

    void ExchangeToControls();
    void ExchangeFromControls();

    QString m_interval;
    QComboBox* m_intervalBox;
    CMyListCtrl* m_list;
    CTextProgressCtrl* m_memoryBar;
    CLabel* m_hint;
    QPushButton* m_sendIntervalButton;
    QPushButton* m_getTableButton;
    QPushButton* m_getTrackButton;
    QPushButton* m_clearButton;
    QPushButton* m_getNewButton;
    std::string m_libraryPath;
    std::unique_ptr<LibraryQueue> m_library;
    LibraryMarks m_libraryIds;
    bool m_tableRead = false;  // a table has been read this session
};
