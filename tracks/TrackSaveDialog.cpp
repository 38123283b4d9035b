/*
 * Lets the user choose where and in which format tracks are saved, and keeps those choices for
 * next time. The dialog lists every format in kTrackFormats, with the format stored in the
 * settings preselected. The filter left selected decides the format. Folder formats then ask for a
 * directory, starting from the one last used. The UTC page's stored offset becomes the target's
 * clock offset; any format other than KML is refused when that offset breaks the page's rule.
 */
#include "tracks/TrackSaveDialog.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "controls/Settings.h"
#include "controls/UserInterface.h"
#include "marks_route/SettingsRules.h"

namespace {

// The formats as the save dialog offers them, the track KML first.
QString TrackFormatFilters() {
    QStringList filters;
    for (const TrackFormatInfo& info : kTrackFormats) {
        filters << QString::fromStdString(TrackFormatFilter(info));
    }
    return filters.join(QStringLiteral(";;"));
}

// Matches the dialog's filter text against each format's filter; a text that matches none falls
// back to the first format, the track KML.
const TrackFormatInfo& TrackFormatOfFilter(const QString& filter) {
    for (const TrackFormatInfo& info : kTrackFormats) {
        if (filter == QString::fromStdString(TrackFormatFilter(info))) {
            return info;
        }
    }
    return kTrackFormats[0];
}

}  // namespace

std::optional<TrackSaveTarget> ChooseTrackSave(UserInterface& ui,
                                               const std::vector<TrackEntry>& tracks,
                                               QString* refusal) {
    // An unset or unknown stored name falls back to KML, both for the preselected filter and for
    // the suggested file name.
    const std::optional<TrackFormat> stored = TrackFormatByCliName(
        ReadSettingString(kTrackSettingsSection, kFormatSetting, QString()).toStdString());
    QString filter =
        QString::fromStdString(TrackFormatFilter(TrackFormatOf(stored.value_or(TrackFormat::Kml))));
    QString path = ui.ChooseSaveFile(
        TrackFormatFilters(),
        QString::fromStdString(SuggestedTrackFileName(tracks, stored.value_or(TrackFormat::Kml))),
        filter);
    if (path.isEmpty()) {
        return std::nullopt;
    }
    // filter is read again here as the filter left selected in the dialog, which may differ from
    // the one preselected.
    const TrackFormatInfo& format = TrackFormatOfFilter(filter);
    WriteSettingString(kTrackSettingsSection, kFormatSetting, QString::fromUtf8(format.cliName));
    if (format.folder) {
        // One log per track: the folder they go into.
        const QString folder =
            ReadSettingString(kTrackSettingsSection, kIgcFolderSetting, QString());
        // A folder remembered from an earlier save wins; otherwise the dialog starts in the folder
        // of the file just chosen.
        path = ui.GetExistingDirectory(folder.isEmpty() ? QFileInfo(path).absolutePath() : folder);
        if (path.isEmpty()) {
            return std::nullopt;
        }
        WriteSettingString(kTrackSettingsSection, kIgcFolderSetting, path);
    }
    // The device's clock stands to UTC as the UTC page has it stored.
    const int hours = ReadSettingInt(kUtcSettingsSection, kUtcHourSetting, 0) & 0xFF;
    // Only the low byte of each stored value is kept, the range of the uint8_t the rule is checked
    // with.
    const int minutes = ReadSettingInt(kUtcSettingsSection, kUtcMinuteSetting, 0) & 0xFF;
    const std::optional<ClockOffset> offset = ClockOffset::Device(hours, minutes);
    // KML is written without an offset, so only the formats with times are refused when the offset
    // is invalid.
    if (format.format != TrackFormat::Kml && !offset) {
        if (refusal != nullptr) {
            const char* why =
                UtcOffsetRefusal(static_cast<uint8_t>(hours), static_cast<uint8_t>(minutes));
            *refusal = QString::fromUtf8(why != nullptr ? why : "");
        }
        return std::nullopt;
    }
    TrackSaveTarget target;
    target.file = QFile::encodeName(path).toStdString();
    target.format = format.format;
    // A KML save with an invalid offset falls back to the computer's clock.
    target.offset = offset.value_or(ClockOffset::Computer());
    return target;
}
