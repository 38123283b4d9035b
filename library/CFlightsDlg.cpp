#include "library/CFlightsDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "controls/UserInterface.h"
#include "library/LibraryQueue.h"
#include "tracks/CFlightPreviewDlg.h"
#include "tracks/TrackDownload.h"
#include "tracks/TrackSaveDialog.h"

namespace {

constexpr int kNoteColumn = 8;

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
      m_model(new QStandardItemModel(0, static_cast<int>(kFlightColumnCount), this)),
      m_proxy(new QSortFilterProxyModel(this)),
      m_previewButton(new QPushButton(QStringLiteral("Про&смотр"), this)),
      m_exportButton(new QPushButton(QStringLiteral("Со&хранить в файл..."), this)),
      m_deleteButton(new QPushButton(QStringLiteral("&Удалить"), this)) {
    QStringList titles;
    for (const char* title : kFlightColumnTitles) {
        titles << QString::fromUtf8(title);
    }
    m_model->setHorizontalHeaderLabels(titles);
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(kSortRole);
    m_proxy->setFilterRole(kYearRole);
    m_proxy->setFilterKeyColumn(1);
    m_view->setModel(m_proxy);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setAllColumnsShowFocus(true);
    m_view->setSortingEnabled(true);
    m_view->sortByColumn(1, Qt::AscendingOrder);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked);
    for (int column = 0; column < static_cast<int>(kFlightColumnCount); ++column) {
        // Never narrower than the column's title.
        m_view->setColumnWidth(
            column, std::max(kColumnWidths[column], m_view->header()->sectionSizeHint(column)));
    }
    m_view->header()->setStretchLastSection(true);
    m_view->setMinimumSize(420, 166);

    m_yearBox->addItem(AllYears());
    m_yearBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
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
    connect(m_model, &QStandardItemModel::itemChanged, this, &CFlightsDlg::OnItemChanged);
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

void CFlightsDlg::SetLibraryPath(const std::string& path) {
    m_queue.reset();
    m_path = path;
}

LibraryQueue& CFlightsDlg::Queue() {
    if (!m_queue) {
        m_queue = std::make_unique<LibraryQueue>(m_path);
    }
    return *m_queue;
}

void CFlightsDlg::WaitForLibrary() {
    if (m_queue) {
        m_queue->Drain();
    }
}

void CFlightsDlg::showEvent(QShowEvent* event) {
    CTabDialog::showEvent(event);
    Reload();
}

// A listing's rows, made on the library's thread: the interface thread only puts them in.
struct CFlightsDlg::Listing {
    std::vector<StoredFlight> flights;
    std::vector<QList<QStandardItem*>> rows;
    std::set<int, std::greater<int>> years;

    Listing() = default;
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    ~Listing() {
        for (const QList<QStandardItem*>& row : rows) {
            qDeleteAll(row);
        }
    }

    void Make() {
        rows.reserve(flights.size());
        for (const StoredFlight& f : flights) {
            const auto texts = FlightRowTexts(f);
            const TrackEntry head = f.Head();
            const int flightYear = 2000 + head.Year();
            years.insert(flightYear);
            // Device clock order for the date and start; numbers by value.
            const qlonglong start = (static_cast<qlonglong>(head.Year()) << 32) |
                                    (head.Month() << 24) | (head.Day() << 16) |
                                    (head.Hour() << 12) | (head.Minute() << 6) | head.Second();
            const QVariant sortBy[kFlightColumnCount] = {
                QVariant::fromValue<qlonglong>(f.id),
                start,
                head.Hour() * 3600 + head.Minute() * 60 + head.Second(),
                f.durationSeconds,
                f.points,
                f.topAltitude.value_or(-1),
                f.distanceMetres,
                f.checksumOk ? 1 : 0,
                QString::fromStdString(f.note).toLower()};
            QList<QStandardItem*> row;
            row.reserve(static_cast<qsizetype>(kFlightColumnCount));
            for (int column = 0; column < static_cast<int>(kFlightColumnCount); ++column) {
                auto* item = new QStandardItem(QString::fromStdString(texts[std::size_t(column)]));
                item->setData(sortBy[column], kSortRole);
                item->setEditable(column == kNoteColumn);
                if (column >= 3 && column <= 6) {
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                }
                row.append(item);
            }
            row[0]->setData(QVariant::fromValue<qlonglong>(f.id), kIdRole);
            row[0]->setData(f.durationSeconds, kSecondsRole);
            row[1]->setData(QString::number(flightYear), kYearRole);
            rows.push_back(std::move(row));
        }
    }
};

void CFlightsDlg::Reload() {
    QPointer<CFlightsDlg> page(this);
    Queue().Post([page](FlightLibrary& library, const std::string& openError) {
        std::string error = openError;
        auto listing = std::make_shared<Listing>();
        if (error.empty()) {
            listing->flights = library.List(&error).value_or(std::vector<StoredFlight>());
        }
        listing->Make();
        const std::string path = library.Path();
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
    m_filling = true;
    m_flights = std::move(listing.flights);
    const QString year = m_yearBox->currentText();
    // Filled apart from the view, which is sorted once at the end.
    const int sortColumn = m_proxy->sortColumn();
    const Qt::SortOrder sortOrder = m_proxy->sortOrder();
    m_proxy->setSourceModel(nullptr);
    m_model->removeRows(0, m_model->rowCount());
    for (QList<QStandardItem*>& row : listing.rows) {
        m_model->appendRow(row);
        row.clear();  // the model's now
    }
    m_proxy->setSourceModel(m_model);
    m_proxy->sort(sortColumn, sortOrder);
    {
        const QSignalBlocker block(m_yearBox);
        m_yearBox->clear();
        m_yearBox->addItem(AllYears());
        for (const int y : listing.years) {
            m_yearBox->addItem(QString::number(y));
        }
        const int keep = m_yearBox->findText(year);
        m_yearBox->setCurrentIndex(keep >= 0 ? keep : 0);
    }
    m_filling = false;
    OnYearChosen();
}

void CFlightsDlg::OnYearChosen() {
    const QString year = m_yearBox->currentIndex() <= 0 ? QString() : m_yearBox->currentText();
    m_proxy->setFilterFixedString(year);
    UpdateTotals();
}

void CFlightsDlg::UpdateTotals() {
    uint64_t seconds = 0;
    const int rows = m_proxy->rowCount();
    for (int row = 0; row < rows; ++row) {
        seconds += m_proxy->index(row, 0).data(kSecondsRole).toULongLong();
    }
    m_totals->setText(
        QString::fromStdString(FlightTotalsText(static_cast<std::size_t>(rows), seconds)));
}

std::vector<int64_t> CFlightsDlg::SelectedIds() const {
    std::vector<int64_t> ids;
    QModelIndexList rows = m_view->selectionModel()->selectedRows(0);
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : rows) {
        ids.push_back(index.data(kIdRole).toLongLong());
    }
    return ids;
}

void CFlightsDlg::OnItemChanged(QStandardItem* item) {
    if (m_filling || item->column() != kNoteColumn) {
        return;
    }
    const int64_t id = m_model->item(item->row(), 0)->data(kIdRole).toLongLong();
    const std::string note = item->text().toStdString();
    item->setData(item->text().toLower(), kSortRole);
    QPointer<CFlightsDlg> page(this);
    Queue().Post([page, id, note](FlightLibrary& library, const std::string& openError) {
        std::string error = openError;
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
    for (const StoredFlight& f : m_flights) {
        if (std::find(ids.begin(), ids.end(), f.id) != ids.end()) {
            heads.push_back(f.Head());
        }
    }
    QString refusal;
    const std::optional<TrackSaveTarget> target = ChooseTrackSave(m_ui, heads, &refusal);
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
    std::sort(sorted.begin(), sorted.end());  // the order they were stored, as the CLI has it
    QPointer<CFlightsDlg> page(this);
    Queue().Post(
        [page, sorted, target = *target](FlightLibrary& library, const std::string& openError) {
            std::string text = openError;
            bool written = false;
            std::vector<TrackEntry> tracks;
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
                std::vector<uint32_t> all(tracks.size());
                for (uint32_t k = 0; k < all.size(); ++k) {
                    all[k] = k;
                }
                std::string why;
                if (!CheckTrackOutput(target.file, tracks, all, &why, target.format)) {
                    text = "Файл не может быть записан:\n" + why;
                } else {
                    const TrackSaveOutcome outcome =
                        SaveTracks(SelectTracks(tracks, all), tracks.size(), true, target.file,
                                   target.format, target.offset);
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
            page->Reload();
        });
    });
}
