// The download formats and their one entry point.

#include "tracks/TrackFormats.h"

#include <algorithm>

#include "link/OutputFile.h"
#include "tracks/TrackFileName.h"
#include "tracks/TrackGpx.h"
#include "tracks/TrackIgc.h"
#include "tracks/TrackKml.h"
#include "tracks/TrackKmlTime.h"
#include "tracks/TrackTable.h"

// Order matters: TrackFormatOf falls back to entry 0 for an unknown value, and TrackFormatForName
// takes the first entry whose extension matches, so "kml" maps to Kml rather than KmlTime. The IGC
// entry has an empty extension and folder set.
const std::array<TrackFormatInfo, 4> kTrackFormats = {{
    {TrackFormat::Kml, "kml", " (Google Earth *.kml)", "*.kml", "kml", false},
    {TrackFormat::KmlTime, "kml-time", "KML со временем", "*.kml", "kml", false},
    {TrackFormat::Gpx, "gpx", "GPX", "*.gpx", "gpx", false},
    {TrackFormat::Igc, "igc", "IGC (папка)", "*.igc", "", true},
}};

// Linear search over the four entries; a value not in the table, such as an out-of-range cast,
// yields the first entry (Kml) rather than failing.
const TrackFormatInfo& TrackFormatOf(TrackFormat format) {
    for (const TrackFormatInfo& info : kTrackFormats) {
        if (info.format == format) {
            return info;
        }
    }
    return kTrackFormats[0];
}

// Exact, case-sensitive comparison with cliName, so "GPX" or "Kml" yield nullopt.
std::optional<TrackFormat> TrackFormatByCliName(std::string_view name) {
    for (const TrackFormatInfo& info : kTrackFormats) {
        if (name == info.cliName) {
            return info.format;
        }
    }
    return std::nullopt;
}

// Example: the Gpx entry gives "GPX" + " (" + "*.gpx" + ")", that is "GPX (*.gpx)".
std::string TrackFormatFilter(const TrackFormatInfo& info) {
    return std::string(info.label) + " (" + info.pattern + ")";
}

// Examples: "a.gpx" with chosen Kml gives Gpx; "a.kml" with chosen KmlTime stays KmlTime; "a.kml"
// with chosen Gpx gives Kml, the first match; "a.txt" or a name with no extension keeps chosen.
TrackFormat TrackFormatForName(std::string_view path, TrackFormat chosen) {
    const std::string extension = FileExtensionLower(path);
    if (extension.empty() || extension == TrackFormatOf(chosen).extension ||
        (TrackFormatOf(chosen).folder && extension == "igc")) {
        return chosen;
    }
    for (const TrackFormatInfo& info : kTrackFormats) {
        // Folder entries store an empty extension, so "igc" is compared for them instead.
        if (extension == (info.folder ? "igc" : info.extension)) {
            return info.format;
        }
    }
    return chosen;
}

KmlWriteResult WriteTracks(TrackFormat format, const std::string& path,
                           const std::vector<TrackEntry>& tracks, const ClockOffset& offset,
                           std::string* error, std::vector<std::string>* notes) {
    // The same dispatch as WriteTracksFrom; no written list is passed, so IGC file paths are not
    // reported here.
    return WriteTracksFrom(format, path, TrackPointers(tracks), offset, error, notes);
}

KmlWriteResult WriteTracksFrom(TrackFormat format, const std::string& path,
                               const std::vector<const TrackEntry*>& tracks,
                               const ClockOffset& offset, std::string* error,
                               std::vector<std::string>* notes, std::vector<std::string>* written) {
    // Kml, and any value outside the enum, leave the switch and go to the track KML writer, which
    // takes no offset or notes. Only IGC is given written; the other formats leave it untouched.
    switch (format) {
        case TrackFormat::KmlTime:
            return WriteTracksKmlTime(tracks, path, offset, error, notes);
        case TrackFormat::Gpx:
            return WriteTracksGpx(tracks, path, offset, error, notes);
        case TrackFormat::Igc:
            return WriteTracksIgc(tracks, path, offset, error, notes, written);
        case TrackFormat::Kml:
            break;
    }
    return WriteTrackKmlFrom(tracks, path, error);
}

// A fixed offset is one value. An offset from the computer's zone is computed per track by its
// timeline, so distinct values are listed in start order: tracks at +3:00, +2:00, +3:00 give
// "+3:00, +2:00 (часовой пояс компьютера)".
std::string UtcOffsetUsedText(const std::vector<TrackEntry>& tracks, const ClockOffset& offset) {
    std::string text = "Смещение часов прибора от UTC: ";
    if (!offset.fromComputer) {
        return text + FormatUtcOffset(offset.seconds);
    }
    std::vector<int> seen;
    for (const TrackEntry* track : TracksInStartOrder(tracks)) {
        const int seconds = TrackTimeline(*track, offset).OffsetSeconds();
        if (std::find(seen.begin(), seen.end(), seconds) == seen.end()) {
            text += seen.empty() ? "" : ", ";
            text += FormatUtcOffset(seconds);
            seen.push_back(seconds);
        }
    }
    return text + " (часовой пояс компьютера)";
}

// An empty dates name stays empty, and folder formats get no extension, since the name is a
// folder.
std::string SuggestedTrackFileName(const std::vector<TrackEntry>& table,
                                   const std::vector<uint32_t>& rows, TrackFormat format) {
    std::string name = TrackDatesName(table, rows);
    const TrackFormatInfo& info = TrackFormatOf(format);
    if (!name.empty() && !info.folder) {
        name += '.';
        name += info.extension;
    }
    return name;
}

std::string SuggestedTrackFileName(const std::vector<TrackEntry>& tracks, TrackFormat format) {
    // Rows 0..n-1, so every track counts as chosen.
    std::vector<uint32_t> rows(tracks.size());
    for (uint32_t i = 0; i < rows.size(); ++i) {
        rows[i] = i;
    }
    return SuggestedTrackFileName(tracks, rows, format);
}
