/*
 * Shows the flight library as a table that can be sorted and filtered by year, with preview,
 * export, delete and note editing. Every library read or write is posted as a job to a
 * LibraryQueue, which is built on m_path when first needed. Each job captures a QPointer to the
 * page and hands its result back through a queued call, and that call does nothing once the page
 * is gone. Reload lists the library into a Listing away from the interface thread, and Fill moves
 * those rows into the model and rebuilds the year box. Each action takes the ids of the selected
 * rows in the order shown.
 */
#include "library/CFlightsDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "controls/UserInterface.h"
#include "library/CFlightsModel.h"
#include "library/LibraryQueue.h"
#include "tracks/CFlightPreviewDlg.h"
#include "tracks/TrackDownload.h"
#include "tracks/TrackSaveDialog.h"

namespace {

constexpr int kNoteColumn = CFlightsModel::kNoteColumn;

// Default widths in pixels, by column index. The constructor's loop widens any column whose title
// does not fit.
const int kColumnWidths[kFlightColumnCount] = {45, 70, 65, 115, 55, 70, 65, 120, 200};

QString AllYears() {
    return QStringLiteral("Все годы");
}

// Runs fn on the page's thread, unless the page has gone meanwhile.
template <typename Fn>
void OnPage(QObject* page, Fn fn) {
    QMetaObject::invokeMethod(page, std::move(fn), Qt::QueuedConnection);
}

}  // namespace

CFlightsDlg::CFlightsDlg(DeviceLink& link, UserInterface& ui, QWidget* parent)
    : CTabDialog(link, ui, parent),
      m_path(FlightLibrary::DefaultPath()),
      m_yearBox(new QComboBox(this)),
      m_totals(new QLabel(this)),
      m_status(new QLabel(this)),
      m_view(new QTreeView(this)),
      m_model(new CFlightsModel(this)),
      m_previewButton(new QPushButton(QStringLiteral("Про&смотр"), this)),
      m_exportButton(new QPushButton(QStringLiteral("Со&хранить в файл..."), this)),
      m_deleteButton(new QPushButton(QStringLiteral("&Удалить"), this)) {
    m_view->setModel(m_model);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setAllColumnsShowFocus(true);
    m_view->setSortingEnabled(true);
    // Column 1's sort key packs the start date and time, so the list opens in date order, oldest
    // first.
    m_view->sortByColumn(1, Qt::AscendingOrder);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Only the note column is editable (see the model's flags), so these triggers start editing
    // there alone. A double click on any other column opens the preview instead.
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked);
    for (int column = 0; column < static_cast<int>(kFlightColumnCount); ++column) {
        // Never narrower than the column's title.
        m_view->setColumnWidth(
            column, std::max(kColumnWidths[column], m_view->header()->sectionSizeHint(column)));
    }
    m_view->header()->setStretchLastSection(true);
    m_view->setMinimumSize(420, 166);

    // The first entry stands for every year: OnYearChosen turns index 0 into year 0, and the model
    // treats year 0 as no filter.
    m_yearBox->addItem(AllYears());
    m_yearBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // No button becomes the dialog's default button when it takes the focus.
    for (QPushButton* button : {m_previewButton, m_exportButton, m_deleteButton}) {
        button->setAutoDefault(false);
    }

    auto* top = new QHBoxLayout;
    auto* yearLabel = new QLabel(QStringLiteral("&Год:"), this);
    yearLabel->setBuddy(m_yearBox);
    m_view->setAccessibleName(QStringLiteral("Полёты"));
    top->addWidget(yearLabel);
    top->addWidget(m_yearBox);
    top->addStretch(1);
    top->addWidget(m_totals);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_previewButton);
    buttons->addWidget(m_exportButton);
    buttons->addWidget(m_deleteButton);
    buttons->addStretch(1);
    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addWidget(m_view, 1);
    page->addLayout(buttons);
    page->addWidget(m_status);

    connect(m_yearBox, &QComboBox::currentIndexChanged, this, &CFlightsDlg::OnYearChosen);
    connect(m_model, &CFlightsModel::NoteEdited, this, &CFlightsDlg::OnNoteEdited);
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() != kNoteColumn) {
            OnPreview();
        }
    });
    connect(m_previewButton, &QPushButton::clicked, this, &CFlightsDlg::OnPreview);
    connect(m_exportButton, &QPushButton::clicked, this, &CFlightsDlg::OnExport);
    connect(m_deleteButton, &QPushButton::clicked, this, &CFlightsDlg::OnDelete);
}

CFlightsDlg::~CFlightsDlg() {
    m_queue.reset();  // what was asked is done before the page goes
}

// Dropping the queue makes the next Queue() call build a new one, so later jobs use the new path.
void CFlightsDlg::SetLibraryPath(const std::string& path) {
    m_queue.reset();
    m_path = path;
}

// Built on first use, so a path set after construction but before the first job still takes
// effect.
LibraryQueue& CFlightsDlg::Queue() {
    if (!m_queue) {
        m_queue = std::make_unique<LibraryQueue>(m_path);
    }
    return *m_queue;
}

// With no queue nothing has been posted yet, so there is nothing to wait for.
void CFlightsDlg::WaitForLibrary() {
    if (m_queue) {
        m_queue->Drain();
    }
}

void CFlightsDlg::showEvent(QShowEvent* event) {
    CTabDialog::showEvent(event);
    // The list is read again each time the page is shown, so it shows the library as it stands at
    // that moment.
    Reload();
}

// A listing's rows, made on the library's thread: the interface thread only puts them in.
struct CFlightsDlg::Listing {
    std::vector<StoredFlight> flights;
    std::vector<CFlightRow> rows;
    // Held newest first, and the year box lists them in this order after the all-years entry. For
    // example, flights of 2021, 2023 and 2023 give 2023, 2021.
    std::set<int, std::greater<int>> years;

    void Make() {
        rows.reserve(flights.size());
        for (const StoredFlight& f : flights) {
            rows.push_back(CFlightRow::Of(f));
            years.insert(rows.back().year);
        }
    }
};

void CFlightsDlg::Reload() {
    QPointer<CFlightsDlg> page(this);
    // Runs on the library's thread. An open error skips the listing, and a failed listing leaves
    // the list empty too, so the page then shows no rows and the reason appears in the status
    // line.
    Queue().Post([page](FlightLibrary& library, const std::string& openError) {
        std::string error = openError;
        auto listing = std::make_shared<Listing>();
        if (error.empty()) {
            listing->flights = library.List(&error).value_or(std::vector<StoredFlight>());
        }
        listing->Make();
        const std::string path = library.Path();
        // The path is read here, on the library's thread, so the interface thread never touches
        // library.
        OnPage(page, [page, listing, error, path] {
            if (page.isNull()) {
                return;
            }
            page->Fill(*listing);
            page->m_status->setText(error.empty() ? QStringLiteral("Библиотека полётов: ") +
                                                        QString::fromStdString(path)
                                                  : QString::fromStdString(error));
        });
    });
}

void CFlightsDlg::Fill(Listing& listing) {
    m_flights = std::move(listing.flights);
    // The chosen year is read before the rows change, so it can be chosen again below.
    const QString year = m_yearBox->currentText();
    m_model->SetRows(std::move(listing.rows));
    {
        // Signals are blocked so that clearing and refilling the box do not call OnYearChosen at
        // every step. It is called once at the end instead.
        const QSignalBlocker block(m_yearBox);
        m_yearBox->clear();
        m_yearBox->addItem(AllYears());
        for (const int y : listing.years) {
            m_yearBox->addItem(QString::number(y));
        }
        const int keep = m_yearBox->findText(year);
        // A year no longer listed falls back to all years; for example, 2022 was chosen and its
        // last flight was deleted.
        m_yearBox->setCurrentIndex(keep >= 0 ? keep : 0);
    }
    OnYearChosen();
}

void CFlightsDlg::OnYearChosen() {
    // Index 0 (all years) and -1 (an empty box) both give year 0, which means no filter.
    m_model->SetYear(m_yearBox->currentIndex() <= 0 ? 0 : m_yearBox->currentText().toInt());
    UpdateTotals();
}

void CFlightsDlg::UpdateTotals() {
    // The count and the time are summed over the rows shown, so they follow the year filter.
    m_totals->setText(QString::fromStdString(
        FlightTotalsText(static_cast<std::size_t>(m_model->rowCount()), m_model->ShownSeconds())));
}

std::vector<int64_t> CFlightsDlg::SelectedIds() const {
    std::vector<int64_t> ids;
    QModelIndexList rows = m_view->selectionModel()->selectedRows(0);
    // selectedRows returns rows in the order they were selected; sorting by row gives the ids in
    // the order shown.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : rows) {
        ids.push_back(m_model->IdAt(index.row()));
    }
    return ids;
}

void CFlightsDlg::OnNoteEdited(qint64 id, const QString& text) {
    const std::string note = text.toStdString();
    QPointer<CFlightsDlg> page(this);
    Queue().Post([page, id, note](FlightLibrary& library, const std::string& openError) {
        std::string error = openError;
        // The model already shows the new text before the library is told. If SetNote fails
        // without giving a reason, the flight is treated as gone. On any error the message is
        // shown, and Reload puts back the note the library holds.
        if (error.empty() && !library.SetNote(id, note, &error) && error.empty()) {
            error = library.ErrorText("полёта с номером " + std::to_string(id) + " нет");
        }
        if (!error.empty()) {
            OnPage(page, [page, error] {
                if (!page.isNull()) {
                    page->m_ui.ShowMessage(QString::fromStdString(error),
                                           UserInterface::Icon::Error);
                    page->Reload();
                }
            });
        }
    });
}

void CFlightsDlg::OnPreview() {
    const std::vector<int64_t> ids = SelectedIds();
    if (ids.empty()) {
        return;
    }
    QPointer<CFlightsDlg> page(this);
    Queue().Post([page, ids](FlightLibrary& library, const std::string& openError) {
        std::vector<TrackEntry> tracks;
        std::string error = openError;
        // After the first error no further flights are loaded. Flights loaded before it are still
        // previewed, after the message has been shown.
        for (const int64_t id : ids) {
            TrackEntry track;
            if (error.empty() && library.Load(id, &track, nullptr, &error)) {
                tracks.push_back(std::move(track));
            }
        }
        OnPage(page, [page, tracks = std::move(tracks), error] {
            if (page.isNull()) {
                return;
            }
            if (!error.empty()) {
                page->m_ui.ShowMessage(QString::fromStdString(error), UserInterface::Icon::Error);
            }
            CFlightPreviewDlg::ShowFor(page, tracks);
        });
    });
}

void CFlightsDlg::OnExport() {
    const std::vector<int64_t> ids = SelectedIds();
    if (ids.empty()) {
        return;
    }
    // The suggested name from the flights' dates, as for a download.
    std::vector<TrackEntry> heads;
    // Heads come from m_flights, the last listing, so an id that is no longer listed adds no head.
    for (const StoredFlight& f : m_flights) {
        if (std::find(ids.begin(), ids.end(), f.id) != ids.end()) {
            heads.push_back(f.Head());
        }
    }
    QString refusal;
    const std::optional<TrackSaveTarget> target = ChooseTrackSave(m_ui, heads, &refusal);
    // No target and no refusal means the user cancelled, and nothing is shown; a refusal is shown
    // with its reason.
    if (!target) {
        if (!refusal.isEmpty()) {
            m_ui.ShowMessage(QStringLiteral("Сдвиг времени относительно UTC на странице UTC "
                                            "неверен, файл не записан:\n") +
                                 refusal,
                             UserInterface::Icon::Error);
        }
        return;
    }
    std::vector<int64_t> sorted = ids;
    // For example, flights 7, 3 and 5, selected in that order on screen, are written as 3, 5, 7.
    std::sort(sorted.begin(), sorted.end());  // the order they were stored, as the CLI has it
    QPointer<CFlightsDlg> page(this);
    Queue().Post(
        [page, sorted, target = *target](FlightLibrary& library, const std::string& openError) {
            std::string text = openError;
            bool written = false;
            std::vector<TrackEntry> tracks;
            // Loading stops at the first flight that fails, and then nothing is written. A Load
            // failure without a reason is reported as a missing flight.
            for (const int64_t id : sorted) {
                TrackEntry track;
                if (!text.empty()) {
                    break;
                }
                if (!library.Load(id, &track, nullptr, &text)) {
                    if (text.empty()) {
                        text = library.ErrorText("полёта с номером " + std::to_string(id) + " нет");
                    }
                    break;
                }
                tracks.push_back(std::move(track));
            }
            if (text.empty()) {
                // Indices 0 to n-1 select every loaded track; for example, three flights give {0,
                // 1, 2}.
                std::vector<uint32_t> all(tracks.size());
                for (uint32_t k = 0; k < all.size(); ++k) {
                    all[k] = k;
                }
                std::string why;
                // A failed check skips SaveTracks and reports why the file cannot be written.
                if (!CheckTrackOutput(target.file, tracks, all, &why, target.format)) {
                    text = "Файл не может быть записан:\n" + why;
                } else {
                    const TrackSaveOutcome outcome =
                        SaveTracks(SelectTracks(tracks, all), tracks.size(), true, target.file,
                                   target.format, target.offset);
                    // Only a Written result counts as success. It picks the information icon, and
                    // for every format except KML it adds the UTC offset used.
                    written = outcome.result == KmlWriteResult::Written;
                    text = SaveOutcomeText(outcome, target.file);
                    if (written && target.format != TrackFormat::Kml) {
                        text += "\n" + UtcOffsetUsedText(tracks, target.offset);
                    }
                }
            }
            OnPage(page, [page, text, written] {
                if (!page.isNull()) {
                    page->m_ui.ShowMessage(
                        QString::fromStdString(text),
                        written ? UserInterface::Icon::Information : UserInterface::Icon::Error);
                }
            });
        });
}

void CFlightsDlg::OnDelete() {
    const std::vector<int64_t> ids = SelectedIds();
    if (ids.empty()) {
        return;
    }
    // The number in the question is the count of selected rows.
    if (!m_ui.AskYesNo(QStringLiteral("Удалить из библиотеки полётов выбранные полёты (%1)?\n"
                                      "Удалённый полёт не восстановить, если его нет в файле "
                                      "или в приборе.")
                           .arg(ids.size()),
                       UserInterface::Icon::Warning)) {
        return;
    }
    QPointer<CFlightsDlg> page(this);
    Queue().Post([page, ids](FlightLibrary& library, const std::string& openError) {
        std::string error = openError;
        if (error.empty()) {
            library.Remove(ids, &error);
        }
        OnPage(page, [page, error] {
            if (page.isNull()) {
                return;
            }
            if (!error.empty()) {
                page->m_ui.ShowMessage(QString::fromStdString(error), UserInterface::Icon::Error);
            }
            // Reload runs whether or not the removal failed, so the list shows what the library
            // actually holds.
            page->Reload();
        });
    });
}
