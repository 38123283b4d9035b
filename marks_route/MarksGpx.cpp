// Marks as GPX waypoints; the marks formats.

#include "marks_route/MarksGpx.h"

#include "link/Cp1251.h"
#include "link/OutputFile.h"
#include "marks_route/Marks.h"
#include "tracks/TrackGpx.h"
#include "tracks/TrackTimeline.h"

// MarksFormatOf picks entries by position, Kml at index 0 and Gpx at index 1, so the order here
// must stay.
const std::array<MarksFormatInfo, 2> kMarksFormats = {{
    {MarksFormat::Kml, "kml", " (Google Earth *.kml)", "*.kml", "kml"},
    {MarksFormat::Gpx, "gpx", "GPX", "*.gpx", "gpx"},
}};

const MarksFormatInfo& MarksFormatOf(MarksFormat format) {
    // Any value other than Gpx gets the KML entry.
    return format == MarksFormat::Gpx ? kMarksFormats[1] : kMarksFormats[0];
}

std::optional<MarksFormat> MarksFormatByCliName(std::string_view name) {
    for (const MarksFormatInfo& info : kMarksFormats) {
        if (name == info.cliName) {
            return info.format;
        }
    }
    return std::nullopt;
}

std::string MarksFormatFilter(const MarksFormatInfo& info) {
    return std::string(info.label) + " (" + info.pattern + ")";
}

MarksFormat MarksFormatForName(std::string_view path, MarksFormat chosen) {
    const std::string extension = FileExtensionLower(path);
    for (const MarksFormatInfo& info : kMarksFormats) {
        // The extension comes in lower case, so "Marks.GPX" picks Gpx; a path without an
        // extension, or with one not in the table such as ".txt", keeps chosen.
        if (!extension.empty() && extension == info.extension) {
            return info.format;
        }
    }
    return chosen;
}

std::string BuildMarksGpx(const std::vector<PackedPosition>& marks, const std::string& title) {
    // The names of the marks KML: the title through its Windows-1251 text, escaped.
    const std::string name = EscapeXml(Cp1251ToUtf8(Utf8ToCp1251(title)));
    std::string out = GpxHeader();
    // The counter goes up before the position check, so a skipped mark still uses its number: with
    // three marks of which the second has no place, the names are title1 and title3.
    unsigned i = 0;
    for (const PackedPosition& mark : marks) {
        ++i;
        const double latitude = PositionLatitude(mark.data());
        const double longitude = PositionLongitude(mark.data());
        if (latitude > 90.0 || longitude > 180.0) {
            continue;  // no place on earth; the others keep their numbers
        }
        out += "<wpt ";
        AppendGpxPosition(out, latitude, longitude);
        out += "><name>";
        out += name;
        AppendUnsigned(out, i);
        out += "</name></wpt>\n";
    }
    out += "</gpx>\n";
    return out;
}

KmlWriteResult WriteMarksGpx(const std::string& path, const std::vector<PackedPosition>& marks,
                             std::string* error) {
    // Returns before anything is written, so a file already at path stays as it was.
    if (marks.empty()) {
        return KmlWriteResult::NothingToWrite;
    }
    // On failure, error holds whatever WriteFileAtomically put there; the title comes from the
    // path through MarksTitle.
    if (!WriteFileAtomically(path, BuildMarksGpx(marks, MarksTitle(path)), error)) {
        return KmlWriteResult::Failed;
    }
    return KmlWriteResult::Written;
}

KmlWriteResult WriteMarks(MarksFormat format, const std::string& path,
                          const std::vector<PackedPosition>& marks, std::string* error) {
    return format == MarksFormat::Gpx ? WriteMarksGpx(path, marks, error)
                                      : WriteMarksKml(path, marks, error);
}
