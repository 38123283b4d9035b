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
#include "link/DeviceLink.h"
#include "link/LinkFailure.h"
#include "marks_route/SettingsRules.h"
#include "tracks/CFlightPreviewDlg.h"
#include "tracks/CTrackProgressDlg.h"
#include "tracks/TrackDownload.h"
#include "tracks/TrackFileName.h"
#include "tracks/TrackFormats.h"
#include "tracks/TrackKml.h"
#include "tracks/TrackTimeline.h"

namespace {

// The formats as the save dialog offers them, the track KML first.
QString TrackFormatFilters() {
    QStringList filters;
    for (const TrackFormatInfo& info : kTrackFormats) {
        filters << QString::fromStdString(TrackFormatFilter(info));
    }
    return filters.join(QStringLiteral(";;"));
}

const TrackFormatInfo& TrackFormatOfFilter(const QString& filter) {
    for (const TrackFormatInfo& info : kTrackFormats) {
        if (filter == QString::fromStdString(TrackFormatFilter(info))) {
            return info;
        }
    }
    return kTrackFormats[0];
}

}  // namespace

void CTrackDlg::OnGetTrack() {
    const std::vector<uint32_t> rows = m_list->GetSelectedRows();
    if (rows.empty()) {
        return;
    }
    const std::optional<TrackFormat> stored = TrackFormatByCliName(
        ReadSettingString(kTrackSettingsSection, kFormatSetting, QString()).toStdString());
    QString filter =
        QString::fromStdString(TrackFormatFilter(TrackFormatOf(stored.value_or(TrackFormat::Kml))));
    QString path =
        m_ui.ChooseSaveFile(TrackFormatFilters(),
                            QString::fromStdString(SuggestedTrackFileName(
                                m_link.m_tracks, rows, stored.value_or(TrackFormat::Kml))),
                            filter);
    if (path.isEmpty()) {
        return;
    }
    const TrackFormatInfo& format = TrackFormatOfFilter(filter);
    WriteSettingString(kTrackSettingsSection, kFormatSetting, QString::fromUtf8(format.cliName));
    if (format.folder) {
        // One log per track: the folder they go into.
        const QString stored =
            ReadSettingString(kTrackSettingsSection, kIgcFolderSetting, QString());
        path =
            m_ui.GetExistingDirectory(stored.isEmpty() ? QFileInfo(path).absolutePath() : stored);
        if (path.isEmpty()) {
            return;
        }
        WriteSettingString(kTrackSettingsSection, kIgcFolderSetting, path);
    }
    // The device's clock stands to UTC as the UTC page has it stored.
    const int hours = ReadSettingInt(kUtcSettingsSection, kUtcHourSetting, 0) & 0xFF;
    const int minutes = ReadSettingInt(kUtcSettingsSection, kUtcMinuteSetting, 0) & 0xFF;
    const std::optional<ClockOffset> offset = ClockOffset::Device(hours, minutes);
    if (format.format != TrackFormat::Kml && !offset) {
        const char* refusal =
            UtcOffsetRefusal(static_cast<uint8_t>(hours), static_cast<uint8_t>(minutes));
        m_ui.ShowMessage(QStringLiteral("Сдвиг времени относительно UTC на странице UTC "
                                        "неверен, треки не запрошены:\n") +
                             QString::fromUtf8(refusal != nullptr ? refusal : ""),
                         UserInterface::Icon::Error);
        return;
    }
    const std::string file = QFile::encodeName(path).toStdString();
    std::string why;
    if (!CheckTrackOutput(file, m_link.m_tracks, rows, &why, format.format)) {
        m_ui.ShowMessage(QString::fromStdString(OutputRefusedText(why)),
                         UserInterface::Icon::Error);
        return;
    }
    std::vector<uint32_t> colours;
    for (const uint32_t row : rows) {
        colours.push_back(m_list->GetItemData(static_cast<int>(row)));
        m_list->SetItemData(static_cast<int>(row), CMyListCtrl::kDoneRowColour);
    }
    CTrackProgressDlg progress(m_link, rows, m_ui, this);
    progress.exec();
    const TrackDownloadResult& result = progress.Result();
    const std::optional<LinkFailure> failure = progress.LinkError();
    const bool lineLost = failure && failure->lineLost;
    if (failure && !lineLost) {
        ShowLinkError(*failure);
    }
    const TrackSaveOutcome outcome = SaveDownloadedTracks(
        m_link.m_tracks, result, file, format.format, offset.value_or(ClockOffset::Computer()));
    const bool written = outcome.result == KmlWriteResult::Written;
    // Only the rows of the tracks in the file stay grey.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool kept = written && std::find(result.saved.begin(), result.saved.end(), rows[i]) !=
                                         result.saved.end();
        if (!kept) {
            m_list->SetItemData(static_cast<int>(rows[i]), colours[i]);
        }
    }
    QString outcomeText = QString::fromStdString(SaveOutcomeText(outcome, file));
    if (written && format.format != TrackFormat::Kml) {
        outcomeText +=
            QStringLiteral("\n") + QString::fromStdString(UtcOffsetUsedText({}, *offset));
    }
    if (lineLost) {
        // One box: the line has gone, and what of the download was kept.
        emit LineLost();
        QString text = QString::fromStdString(LineLostText(failure->text));
        if (written) {
            text += QStringLiteral("\n\n") + outcomeText;
        }
        m_ui.ShowMessage(text, UserInterface::Icon::Error);
    } else {
        m_ui.ShowMessage(outcomeText,
                         written ? UserInterface::Icon::Information : UserInterface::Icon::Error);
    }
    if (written) {
        std::vector<TrackEntry> saved;
        for (const uint32_t index : result.saved) {
            saved.push_back(m_link.m_tracks[index]);
        }
        CFlightPreviewDlg::ShowFor(this, saved);
    }
}
