// The track page's download command: the file, the progress dialog, the outcome.
#include "tracks/CTrackDlg.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "controls/CMyListCtrl.h"
#include "controls/Settings.h"
#include "controls/UserInterface.h"
#include "controls/WindowHold.h"
#include "link/DeviceLink.h"
#include "link/LinkFailure.h"
#include "link/UserTexts.h"
#include "marks_route/SettingsRules.h"
#include "tracks/CFlightPreviewDlg.h"
#include "tracks/CTrackProgressDlg.h"
#include "tracks/TrackDownload.h"
#include "tracks/TrackFileName.h"
#include "tracks/TrackFormats.h"
#include "tracks/TrackKml.h"
#include "tracks/TrackSaveDialog.h"
#include "tracks/TrackTimeline.h"

// Acts only on a non-empty selection that lies wholly inside the table held on the link. It lets
// the pilot choose the file, format and clock offset, then passes the same rows and that target to
// DownloadRows. A cancelled choice returns without a message.
void CTrackDlg::OnGetTrack() {
    const std::vector<uint32_t> rows = m_list->GetSelectedRows();
    if (rows.empty()) {
        return;
    }
    // Only rows of the table read on this connection are asked for.
    if (std::any_of(rows.begin(), rows.end(),
                    [this](uint32_t row) { return row >= m_link.m_tracks.size(); })) {
        m_ui.ShowMessage(QString::fromUtf8(UserText::kReadTableFirst),
                         UserInterface::Icon::Error);
        return;
    }
    // The save dialog gets copies of the chosen entries with their points cleared, so it sees only
    // the table fields while the link's own records keep their points.
    std::vector<TrackEntry> chosen;
    for (const uint32_t row : rows) {
        if (row < m_link.m_tracks.size()) {
            chosen.push_back(m_link.m_tracks[row]);
            chosen.back().points.clear();
        }
    }
    QString refusal;
    // An empty optional with a non-empty refusal means the chosen UTC offset was refused, and the
    // refusal is shown under the message about the UTC page. An empty refusal means the pilot
    // cancelled, which shows nothing.
    const std::optional<TrackSaveTarget> target = ChooseTrackSave(m_ui, chosen, &refusal);
    if (!target) {
        if (!refusal.isEmpty()) {
            m_ui.ShowMessage(QStringLiteral("Сдвиг времени относительно UTC на странице UTC "
                                            "неверен, треки не запрошены:\n") +
                                 refusal,
                             UserInterface::Icon::Error);
        }
        return;
    }
    DownloadRows(rows, &*target);
}

// With a target, the file is checked first, the rows are downloaded through a modal
// CTrackProgressDlg (into the library too when a path is set), the file is written and one box
// reports the outcome. With a null target only the library takes the tracks.
void CTrackDlg::DownloadRows(const std::vector<uint32_t>& rows, const TrackSaveTarget* target) {
    if (target != nullptr) {
        std::string why;
        bool writable = false;
        // The output is checked before any track is asked of the device, so a file that cannot be
        // written costs no transfer.
        RunFileJob(QStringLiteral("Проверка файла треков…"), [&] {
            writable = CheckTrackOutput(target->file, m_link.m_tracks, rows, &why, target->format);
        });
        if (!writable) {
            m_ui.ShowMessage(QString::fromStdString(OutputRefusedText(why)),
                             UserInterface::Icon::Error);
            return;
        }
    }
    // Each row's colour is saved in colours, in the order of rows, before the row is greyed as
    // done. The loop after the download puts the saved colour back on every row whose track was
    // not kept.
    std::vector<uint32_t> colours;
    for (const uint32_t row : rows) {
        colours.push_back(m_list->GetItemData(static_cast<int>(row)));
        m_list->SetItemData(static_cast<int>(row), CMyListCtrl::kDoneRowColour);
    }
    // The device's clock stands to UTC as the UTC page has it stored; the library keeps it.
    const ClockOffset offset =
        target != nullptr ? target->offset
                          : ClockOffset::Device(
                                ReadSettingInt(kUtcSettingsSection, kUtcHourSetting, 0) & 0xFF,
                                ReadSettingInt(kUtcSettingsSection, kUtcMinuteSetting, 0) & 0xFF)
                                .value_or(ClockOffset::Computer());
    CTrackProgressDlg progress(m_link, rows, m_ui, this);
    if (!m_libraryPath.empty()) {
        progress.SetLibraryFile(m_libraryPath, offset);
    }
    ExecHolding(progress);  // the window keeps its close command meanwhile
    const TrackDownloadResult& result = progress.Result();
    const std::optional<LinkFailure> failure = progress.LinkError();
    // A lost line is reported later in the combined box, after LineLost is emitted. Any other link
    // failure gets its own box here, before the outcome box.
    const bool lineLost = failure && failure->lineLost;
    if (failure && !lineLost) {
        ShowLinkError(*failure);
    }
    TrackSaveOutcome outcome;
    QString outcomeText;
    bool written = false;
    if (target != nullptr) {
        RunFileJob(QStringLiteral("Запись файла треков…"), [&] {
            outcome = SaveDownloadedTracks(m_link.m_tracks, result, target->file, target->format,
                                           target->offset);
        });
        written = outcome.result == KmlWriteResult::Written;
        outcomeText = QString::fromStdString(SaveOutcomeText(outcome, target->file));
        if (written && target->format != TrackFormat::Kml) {
            outcomeText += QStringLiteral("\n") +
                           QString::fromStdString(UtcOffsetUsedText({}, target->offset));
        }
        // The library is said only when it could not take every kept track.
        if (!result.libraryError.empty()) {
            outcomeText += QStringLiteral("\n") +
                           QString::fromStdString(LibraryOutcomeText(result, m_libraryPath));
        }
    } else {
        // Without a file, success means at least one track was stored and the library reported no
        // error. The plain save text is used only when nothing was saved and the library said
        // nothing; otherwise the library's counts are shown.
        written = !result.stored.empty();
        outcomeText = QString::fromStdString(
            result.saved.empty() && result.libraryError.empty()
                ? SaveOutcomeText(outcome, std::string())
                : LibraryOutcomeText(result, m_libraryPath));
        written = written && result.libraryError.empty();
    }
    // Only the rows of the tracks kept stay grey.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Example with no target, rows {3,5}, saved {3,5} and stored only {3}: row 3 stays grey
        // and row 5 gets its old colour back. With a target, a row stays grey only if its track is
        // saved and the file was written.
        const bool inFile = target != nullptr && outcome.result == KmlWriteResult::Written;
        const bool stored =
            std::any_of(result.stored.begin(), result.stored.end(),
                        [&](const std::pair<uint32_t, int64_t>& s) { return s.first == rows[i]; });
        const bool kept = std::find(result.saved.begin(), result.saved.end(), rows[i]) !=
                              result.saved.end() &&
                          (inFile || (target == nullptr && stored));
        if (!kept) {
            m_list->SetItemData(static_cast<int>(rows[i]), colours[i]);
        }
    }
    // The library column is asked for again, so the rows just stored show their ids.
    MarkLibraryRows();
    // The preview list indexes the link's table by result.saved and is filled only when the
    // outcome counts as written.
    std::vector<TrackEntry> saved;
    if (written) {
        for (const uint32_t index : result.saved) {
            saved.push_back(m_link.m_tracks[index]);
        }
    }
    if (lineLost) {
        // One box: the line has gone (and the table with it), and what of the download was kept.
        emit LineLost();
        QString text = QString::fromStdString(LineLostText(failure->text));
        // The outcome is appended only when something reached the file or the library. Otherwise
        // the box tells just of the lost line.
        if (written || !result.stored.empty()) {
            text += QStringLiteral("\n\n") + outcomeText;
        }
        m_ui.ShowMessage(text, UserInterface::Icon::Error);
    } else if (target != nullptr && !written && result.stopped && !failure &&
               outcome.result == KmlWriteResult::NothingToWrite) {
        // Cut short as the pilot asked: no error, and nothing was written.
        m_ui.ShowMessage(QString::fromUtf8(UserText::kDownloadStopped),
                         UserInterface::Icon::Information);
    } else {
        m_ui.ShowMessage(outcomeText,
                         written ? UserInterface::Icon::Information : UserInterface::Icon::Error);
    }
    if (written) {
        CFlightPreviewDlg::ShowFor(this, saved);
    }
}
