/*
 * One tab page for the device's tracks: it sends the recording interval, reads the track table
 * into the list, downloads tracks, opens the preview, marks rows held in the flight library and
 * clears the device memory. List rows are indexed in the same order as the link's m_tracks, which
 * preview and library lookups read. All library work goes through a LibraryQueue that is made on
 * first use. MarkLibraryRows posts a lookup without waiting and gets the answer back through a
 * queued call to the page, while FindInLibrary posts a lookup and drains the queue under a wait
 * box. ReadTable fills the list, the memory bar and its notice, and ForgetTable undoes that.
 */
#include "tracks/CTrackDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "controls/CLabel.h"
#include "controls/CMyListCtrl.h"
#include "controls/CTextProgressCtrl.h"
#include "controls/Settings.h"
#include "controls/UserInterface.h"
#include "library/FlightLibrary.h"
#include "library/LibraryQueue.h"
#include "link/DeviceException.h"
#include "link/DeviceLink.h"
#include "link/LinkFailure.h"
#include "link/UserTexts.h"
#include "marks_route/SettingsRules.h"
#include "tracks/CFlightPreviewDlg.h"
#include "tracks/TrackDownload.h"
#include "tracks/TrackInterval.h"
#include "tracks/TrackTable.h"

namespace {

// Auto-default is turned off, so a button that gets focus does not become the default for Enter.
QPushButton* MakeButton(const QString& text, int width, int height, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setMinimumSize(width, height);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setAutoDefault(false);
    return button;
}

// Keeps the memory bar tall enough for the notice over it, whatever the font and width.
class HintRoom : public QObject {
public:
    static constexpr int kLeast = 30;  // one line of the notice, or the percentage

    // The filter is parented to the bar, so it is deleted together with the bar.
    HintRoom(QWidget* bar, QLabel* hint) : QObject(bar), m_bar(bar), m_hint(hint) {}

    // On a resize or font change, the wrapped notice's height is measured for the bar's inner
    // width and the layout margins are added. For example, with margins 8,3,8,2 and a 400 px bar,
    // the width is 384; a notice needing 34 px gives a minimum of 39. Returning false lets the bar
    // handle the event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_bar &&
            (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)) {
            const QMargins margins =
                m_bar->layout() != nullptr ? m_bar->layout()->contentsMargins() : QMargins();
            const int width = m_bar->width() - margins.left() - margins.right();
            const int need = m_hint->heightForWidth(width) + margins.top() + margins.bottom();
            m_bar->setMinimumHeight(std::max(kLeast, need));
        }
        return false;
    }

private:
    QWidget* m_bar;
    QLabel* m_hint;
};

}  // namespace

// The notice is made without a parent and later placed into the bar's layout. m_libraryPath stays
// empty when no library is available, and every library method checks that first.
CTrackDlg::CTrackDlg(DeviceLink& link, UserInterface& ui, QWidget* parent)
    : CTabDialog(link, ui, parent),
      m_intervalBox(new QComboBox(this)),
      m_list(new CMyListCtrl(this)),
      m_memoryBar(new CTextProgressCtrl(this)),
      m_hint(new CLabel(QStringLiteral("Внимание. Для получения информации о заполнении памяти "
                                       "необходимо запросить информацию о треках."))),
      m_sendIntervalButton(MakeButton(QStringLiteral("Пере&дать"), 80, 24, this)),
      m_getTableButton(MakeButton(QStringLiteral("Получить &таблицу"), 120, 24, this)),
      m_getTrackButton(MakeButton(QStringLiteral("Получить т&рек"), 110, 24, this)),
      m_clearButton(MakeButton(QStringLiteral("Очистка па&мяти"), 146, 32, this)),
      m_getNewButton(MakeButton(QStringLiteral("Получить &новые"), 120, 24, this)),
      m_libraryPath(FlightLibrary::Available() ? FlightLibrary::DefaultPath() : std::string()) {
    // Interval group.
    for (const TrackIntervalItem& item : kTrackIntervalItems) {
        m_intervalBox->addItem(QString::fromUtf8(item.text));
    }
    // Starting at -1 leaves nothing chosen until LoadSettings restores the saved text.
    m_intervalBox->setCurrentIndex(-1);
    m_intervalBox->setMinimumWidth(120);
    auto* intervalGroup = new QGroupBox(QStringLiteral("Временной интервал записи треков"), this);
    auto* intervalRow = new QHBoxLayout(intervalGroup);
    intervalRow->addWidget(m_intervalBox);
    intervalRow->addWidget(m_sendIntervalButton);
    intervalRow->addStretch(1);

    // Table group: the five columns of the track table.
    m_list->InsertColumn(0, QStringLiteral("№"), 40);
    m_list->InsertColumn(1, QStringLiteral("Дата"), 75);
    m_list->InsertColumn(2, QStringLiteral("Время"), 75);
    m_list->InsertColumn(3, QStringLiteral("Продолжительность"), 120);
    m_list->InsertColumn(4, QStringLiteral("Интервал"), 65);
    m_list->InsertColumn(5, QStringLiteral("В библиотеке"), 95);
    // Room for every column, so that no title or text is cut by the frame.
    int columnsWidth = 0;
    for (int column = 0; column < m_list->GetColumnCount(); ++column) {
        columnsWidth += m_list->GetColumnWidth(column);
    }
    // The width is the sum of the columns, plus both frames, the vertical scrollbar and 2 px, and
    // never less than 396.
    const int listWidth = columnsWidth + 2 * m_list->frameWidth() +
                          m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2;
    m_list->setMinimumSize(std::max(396, listWidth), 166);
    m_list->setAccessibleName(QStringLiteral("Информация о треках"));
    auto* tableGroup = new QGroupBox(QStringLiteral("Информация о треках"), this);
    auto* tableLayout = new QVBoxLayout(tableGroup);
    tableLayout->addWidget(m_list, 1);
    auto* tableButtons = new QHBoxLayout;
    tableButtons->addWidget(m_getTableButton);
    tableButtons->addWidget(m_getTrackButton);
    tableButtons->addWidget(m_getNewButton);
    auto* preview = MakeButton(QStringLiteral("Про&смотр"), 90, 24, this);  // downloaded rows
    tableButtons->addWidget(preview);
    connect(preview, &QPushButton::clicked, this, &CTrackDlg::OnPreview);
    connect(m_list, &QAbstractItemView::doubleClicked, this, &CTrackDlg::OnPreview);
    tableButtons->addStretch(1);
    tableLayout->addLayout(tableButtons);

    // Memory group: the notice lies over the bar until a table has been read.
    m_memoryBar->setMinimumSize(388, HintRoom::kLeast);
    m_memoryBar->setAccessibleName(QStringLiteral("Заполнение памяти"));
    m_memoryBar->installEventFilter(new HintRoom(m_memoryBar, m_hint));
    m_memoryBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* hintLayout = new QHBoxLayout(m_memoryBar);
    hintLayout->setContentsMargins(8, 3, 8, 2);
    // The notice sits inside the bar's own layout, so it is drawn over the bar. HintRoom keeps the
    // bar tall enough for it.
    m_hint->setParent(m_memoryBar);
    m_hint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);  // centred lines, wrapped
    m_hint->setWordWrap(true);
    m_hint->SetTransparentBackground(true);
    hintLayout->addWidget(m_hint);
    auto* memoryGroup = new QGroupBox(QStringLiteral("Заполнение памяти"), this);
    auto* memoryLayout = new QVBoxLayout(memoryGroup);
    memoryLayout->addWidget(m_memoryBar);
    auto* clearRow = new QHBoxLayout;
    clearRow->addStretch(1);
    clearRow->addWidget(m_clearButton);
    clearRow->addStretch(1);
    memoryLayout->addLayout(clearRow);

    auto* page = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(intervalGroup);
    top->addStretch(1);
    page->addLayout(top);
    page->addWidget(tableGroup, 1);
    page->addWidget(memoryGroup);
    page->addStretch(0);

    // The percentage stays invisible over the unfilled bar until a table has been read.
    m_memoryBar->SetBarColour(QColor(0, 200, 60));
    // Painting the percentage in the bar's background colour hides it until ReadTable switches to
    // the palette colour.
    m_memoryBar->SetTextColour(m_memoryBar->GetBkColour());
    m_memoryBar->SetRange32(0, kMemoryRange);

    // Tab in reading order: the interval, the table and its buttons, the memory.
    QWidget* order[] = {m_intervalBox,    m_sendIntervalButton, m_list,
                        m_getTableButton, m_getTrackButton,     m_getNewButton, preview,
                        m_clearButton};
    // Each widget is chained to the one after it, which gives the reading order written in the
    // array.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }

    connect(m_sendIntervalButton, &QPushButton::clicked, this, &CTrackDlg::OnSendInterval);
    connect(m_getTableButton, &QPushButton::clicked, this, &CTrackDlg::OnGetTable);
    connect(m_getTrackButton, &QPushButton::clicked, this, &CTrackDlg::OnGetTrack);
    connect(m_clearButton, &QPushButton::clicked, this, &CTrackDlg::OnClearMemory);
    connect(m_getNewButton, &QPushButton::clicked, this, &CTrackDlg::OnGetNew);
}

CTrackDlg::~CTrackDlg() {
    m_library.reset();  // its answers are not waited for once the page goes
}

void CTrackDlg::SetLibraryPath(const std::string& path) {
    // Dropping the queue makes the next Library() call open the new path, instead of keeping the
    // old one.
    m_library.reset();
    m_libraryPath = path;
}

LibraryQueue& CTrackDlg::Library() {
    // The queue is opened on first use with whatever path is current at that moment.
    if (!m_library) {
        m_library = std::make_unique<LibraryQueue>(m_libraryPath);
    }
    return *m_library;
}

void CTrackDlg::WaitForLibrary() {
    if (m_library) {
        m_library->Drain();
        // After the queue drains, processing events delivers replies that were already queued,
        // such as ShowLibraryMarks, before the caller goes on.
        QCoreApplication::processEvents();
    }
}

void CTrackDlg::MarkLibraryRows() {
    if (m_libraryPath.empty()) {
        return;
    }
    // The posted job carries a copy of the records with their points removed. Lookups need only
    // the records, and the page's own table may change meanwhile.
    std::vector<TrackEntry> table = m_link.m_tracks;
    for (TrackEntry& row : table) {
        row.points.clear();  // the records only
    }
    // The QPointer lets the reply check that the page still exists. If the library fails to open
    // or Find fails, ids is empty and the reply shows nothing, without any message.
    QPointer<CTrackDlg> page(this);
    Library().Post([page, table = std::move(table)](FlightLibrary& library,
                                                    const std::string& openError) {
        std::string error = openError;
        std::optional<LibraryMarks> ids;
        if (error.empty()) {
            ids = library.Find(table, &error);
        }
        QMetaObject::invokeMethod(
            page, [page, ids] {
                if (!page.isNull() && ids) {
                    page->ShowLibraryMarks(*ids);
                }
            },
            Qt::QueuedConnection);
    });
}

std::optional<LibraryMarks> CTrackDlg::FindInLibrary(std::string* error) {
    // The error is written only through the pointer, so callers must pass a non-null string.
    if (m_libraryPath.empty()) {
        *error = "библиотеки полётов нет в этой сборке программы";
        return std::nullopt;
    }
    std::vector<TrackEntry> table = m_link.m_tracks;
    for (TrackEntry& row : table) {
        row.points.clear();
    }
    std::optional<LibraryMarks> ids;
    LibraryQueue& queue = Library();
    // The job captures locals by reference, so Drain must finish it before the wait box returns
    // and the locals go out of scope.
    RunWithWaitBox(QStringLiteral("Чтение библиотеки полётов…"), [&] {
        queue.Post([&](FlightLibrary& library, const std::string& openError) {
            *error = openError;
            if (error->empty()) {
                ids = library.Find(table, error);
            }
        });
        queue.Drain();
    });
    if (ids) {
        ShowLibraryMarks(*ids);
    }
    return ids;
}

void CTrackDlg::ShowLibraryMarks(const LibraryMarks& ids) {
    // Answers for another table than the one shown are of no use.
    if (ids.size() != static_cast<std::size_t>(m_list->GetItemCount())) {
        return;
    }
    m_libraryIds = ids;
    for (int row = 0; row < m_list->GetItemCount(); ++row) {
        const auto& copy = ids[static_cast<std::size_t>(row)];
        QString mark;
        if (copy) {
            // A copy shows as "да (№ id)". kDamagedCopyMark is added when SafelyStored says the
            // copy is not sound. Rows with no copy get an empty cell.
            mark = QStringLiteral("да (№ %1)").arg(copy->id);
            if (!SafelyStored(copy)) {
                mark += QStringLiteral(", ") + QString::fromUtf8(kDamagedCopyMark);
            }
        }
        m_list->SetItemText(row, 5, mark);
        // The column is narrow: the whole mark stays readable where the cell cuts it.
        m_list->model()->setData(m_list->model()->index(row, 5), mark, Qt::ToolTipRole);
    }
}

void CTrackDlg::LoadSettings() {
    // Without a saved value the interval text defaults to "2".
    m_interval =
        ReadSettingString(QStringLiteral("Track"), QStringLiteral("Interval"), QStringLiteral("2"));
    ExchangeToControls();
}

void CTrackDlg::SaveSettings() {
    ExchangeFromControls();
    WriteSettingString(QStringLiteral("Track"), QStringLiteral("Interval"), m_interval);
}

void CTrackDlg::ExchangeToControls() {
    RestoreComboText(m_intervalBox, m_interval);
}

void CTrackDlg::ExchangeFromControls() {
    // When nothing is chosen in the box, an empty string is stored, not the box's text.
    m_interval = m_intervalBox->currentIndex() >= 0 ? m_intervalBox->currentText() : QString();
}

void CTrackDlg::OnSendInterval() {
    ExchangeFromControls();
    // The success message appears only when SetTrackInterval did not throw.
    try {
        m_link.SetTrackInterval(TrackIntervalValue(m_interval.toStdString()));
    } catch (const MCommunication::LLDevException& error) {
        ShowLinkError(error);
        return;
    }
    m_ui.ShowMessage(QString::fromUtf8(kTrackIntervalSent), UserInterface::Icon::Information);
}

void CTrackDlg::OnGetTable() {
    ReadTable(false);
}

// When quiet is true, the "no table" message is left out, but only if there was no link error. It
// returns true only when rows were filled. A failed read keeps the old rows in the list.
bool CTrackDlg::ReadTable(bool quiet) {
    std::vector<TrackEntry> tracks;
    std::optional<LinkFailure> linkError;
    RunWithWaitBox(QStringLiteral("Чтение таблицы треков…"), [this, &tracks, &linkError] {
        try {
            tracks = m_link.ReadTrackTable();
        } catch (const MCommunication::LLDevException& error) {
            linkError = DescribeLinkFailure(error);
            tracks.clear();
        } catch (const std::exception& error) {
            linkError = LinkFailure{error.what(), false};
            tracks.clear();
        }
    });
    // When ShowLinkError reports a lost connection, its box is the only message shown.
    if (linkError && ShowLinkError(*linkError)) {
        return false;  // the line is lost: that one box says it
    }
    if (tracks.empty()) {
        if (!quiet || linkError) {
            m_ui.ShowMessage(QString::fromUtf8(UserText::kNoTrackTable),
                             UserInterface::Icon::Information);
        }
        return false;
    }
    m_tableRead = true;
    m_libraryIds.clear();
    m_list->DeleteAllItems();
    // Row j takes the j-th track, so list rows and tracks keep the same order.
    for (uint32_t j = 0; j < tracks.size(); ++j) {
        const std::array<std::string, 5> texts = TrackRowTexts(tracks[j], j);
        const int row = m_list->InsertItem(static_cast<int>(j), QString::fromStdString(texts[0]));
        for (int column = 1; column < 5; ++column) {
            m_list->SetItemText(row, column, QString::fromStdString(texts[column]));
        }
    }
    // The fill comes from the last record. For example, 37.4567 becomes SetPos(37456), because the
    // percentage is scaled by 1000 and truncated.
    const double fill = MemoryFillPercent(tracks.back());
    m_memoryBar->SetTextColour(std::nullopt);  // the palette's, readable on the bar
    m_memoryBar->SetPos(static_cast<int32_t>(std::trunc(fill * 1000.0)));
    m_hint->hide();
    // The library marks arrive later; the table is already shown and usable without them.
    MarkLibraryRows();
    return true;
}

void CTrackDlg::OnGetNew() {
    if (m_libraryPath.empty()) {
        m_ui.ShowMessage(QStringLiteral("В этой сборке программы библиотеки полётов нет."),
                         UserInterface::Icon::Error);
        return;
    }
    // A fresh table is read first, so the lookup and the row numbers given to DownloadRows refer
    // to what the device holds now.
    if (!ReadTable(false)) {
        return;
    }
    std::string error;
    const auto ids = FindInLibrary(&error);
    if (!ids) {
        m_ui.ShowMessage(QString::fromStdString(error) + QStringLiteral("\nТреки не запрошены."),
                         UserInterface::Icon::Error);
        return;
    }
    std::vector<uint32_t> rows;
    for (uint32_t j = 0; j < ids->size(); ++j) {
        // Rows are downloaded when they have no copy in the library or when SafelyStored rejects
        // their copy.
        if (!SafelyStored((*ids)[j])) {
            rows.push_back(j);
        }
    }
    if (rows.empty()) {
        m_ui.ShowMessage(QStringLiteral("Новых треков нет: все %1 уже в библиотеке полётов.")
                             .arg(ids->size()),
                         UserInterface::Icon::Information);
        return;
    }
    DownloadRows(rows, nullptr);
}

void CTrackDlg::ForgetTable() {
    // This resets the page to the state before any read: the list is empty, the percentage is
    // hidden and the notice is shown again.
    m_tableRead = false;
    m_link.m_tracks.clear();
    m_list->DeleteAllItems();
    m_memoryBar->SetPos(0);
    m_memoryBar->SetTextColour(m_memoryBar->GetBkColour());
    m_hint->show();
}

void CTrackDlg::OnPreview() {
    std::vector<TrackEntry> chosen;
    for (const uint32_t row : m_list->GetSelectedRows()) {
        // Selected rows without a matching entry in m_tracks are skipped. ShowFor then drops
        // tracks without points, so nothing opens unless a selected track has been downloaded.
        if (row < m_link.m_tracks.size()) {
            chosen.push_back(m_link.m_tracks[row]);
        }
    }
    CFlightPreviewDlg::ShowFor(this, chosen);
}

void CTrackDlg::OnClearMemory() {
    // How many of the device's tracks exist nowhere else: from the table read this session,
    // read first when there is none.
    QString library;
    // The table is read quietly when none has been read yet. If that fails, the question still
    // comes, with a note that the library state is unknown.
    if (!m_tableRead && !ReadTable(true)) {
        library = QStringLiteral("Таблица треков не прочитана: неизвестно, какие треки есть в "
                                 "библиотеке полётов.\n");
    } else if (!m_link.m_tracks.empty()) {
        std::string error;
        const auto ids = FindInLibrary(&error);
        if (!ids) {
            library = QString::fromStdString(error) +
                      QStringLiteral("\nНеизвестно, какие треки есть в библиотеке полётов.\n");
        } else {
            // missing counts rows with no copy, and damaged counts copies that SafelyStored
            // rejects. For example, with 10 tracks of which 2 are missing and 1 is damaged, the
            // text says "2 из 10" followed by the damaged-copies clause.
            const auto missing = std::count_if(ids->begin(), ids->end(),
                                               [](const auto& copy) { return !copy.has_value(); });
            const auto damaged =
                std::count_if(ids->begin(), ids->end(),
                              [](const auto& copy) { return copy && !SafelyStored(copy); });
            library = missing + damaged == 0
                          ? QStringLiteral("Все треки прибора есть в библиотеке полётов.\n")
                          : QStringLiteral("Треков прибора нет в библиотеке полётов: %1 из %2%3.\n")
                                .arg(missing)
                                .arg(ids->size())
                                .arg(QString::fromStdString(
                                    DamagedCopiesClause(static_cast<std::size_t>(damaged))));
        }
    }
    // No is the default, so pressing Enter keeps the tracks.
    if (!m_ui.AskYesNoDefaultNo(QStringLiteral("Все треки, записанные в приборе, будут удалены "
                                               "без возможности восстановления.\n") +
                                    library + QStringLiteral("Очистить память треков?"),
                                UserInterface::Icon::Warning)) {
        return;
    }
    // The device erases meanwhile and answers once; the command runs whole, however long.
    bool cleared = false;
    std::optional<LinkFailure> linkError;
    RunWithWaitBox(
        QStringLiteral("Очистка памяти треков…"),
        [this, &cleared, &linkError] {
            try {
                cleared = m_link.ClearTrackMemory();
            } catch (const MCommunication::LLDevException& error) {
                linkError = DescribeLinkFailure(error);
            } catch (const std::exception& error) {
                linkError = LinkFailure{error.what(), false};
            }
        },
        m_link.m_clearTimeout + 1000, false);
    if (linkError) {
        ShowLinkError(*linkError);
        return;
    }
    if (!cleared) {
        m_ui.ShowMessage(QString::fromUtf8(UserText::kClearFailed), UserInterface::Icon::Error);
        return;
    }
    // After a successful clear, the link's table, the list and the library marks are emptied
    // together, so no stale row keeps pointing at a track that no longer exists.
    m_link.m_tracks.clear();
    m_list->DeleteAllItems();
    m_libraryIds.clear();
    m_memoryBar->SetPos(-1);
    m_hint->hide();
    m_ui.ShowMessage(QString::fromUtf8(UserText::kMemoryCleared), UserInterface::Icon::Information);
}
