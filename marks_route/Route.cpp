// Route import: the format told by the content, the file read, the reading's questions.

#include "marks_route/Route.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "link/InputFile.h"
#include "link/UserTexts.h"
#include "marks_route/RouteReaders.h"

using namespace route_reader;

namespace {

// How the content is read: Xml covers KML and GPX, Kmz a zipped KML, Cup and Ozi the text formats.
enum class Kind { Xml, Kmz, Cup, Ozi };

// A CUP position field: DDMM.mmmN or DDDMM.mmmE (S and W too, to refuse them by name).
bool LooksLikeCupAngle(std::string_view field) {
    // Seven characters is the least that can hold degrees, a dot and the hemisphere, as in
    // "0000.0N".
    if (field.size() < 7) {
        return false;
    }
    const char hemisphere = field.back();
    if (hemisphere != 'N' && hemisphere != 'S' && hemisphere != 'E' && hemisphere != 'W') {
        return false;
    }
    const std::size_t dot = field.find('.');
    // The dot falls at index 4 after DDMM or at index 5 after DDDMM; digits are not checked here,
    // since this only guesses the format and the CUP reader checks each field.
    return dot == 4 || dot == 5;
}

// What the content is; extension: the file's, lower case, for a text the content leaves open.
Kind KindOf(std::string_view text, const std::string& extension) {
    // The ZIP local header signature, checked on the raw bytes before any BOM is removed.
    if (text.substr(0, 4) == std::string_view("PK\x03\x04", 4)) {
        return Kind::Kmz;
    }
    std::string_view body = text;
    // A UTF-8 byte order mark is dropped so that the checks below see the first real character.
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        body.remove_prefix(3);
    }
    const std::string_view firstLine = body.substr(0, body.find_first_of("\r\n"));
    if (firstLine.substr(0, 11) == "OziExplorer") {
        return Kind::Ozi;
    }
    // Only the first 64 bytes are trimmed and looked at, so XML that starts after a long run of
    // blanks is not recognised here and falls to the checks below.
    const std::string_view start = Trimmed(body.substr(0, 64));
    if (!start.empty() && start.front() == '<') {
        return Kind::Xml;
    }
    // A CUP header ("name,code,country,lat,lon,…") or a waypoint line.
    const std::string header = AsciiLower(firstLine.substr(0, 64));
    // The comparison is case-insensitive and by prefix, so "Name,Code,Country,Lat,Lon" matches.
    if (header.rfind("name,code,", 0) == 0 || header.rfind("\"name\",\"code\"", 0) == 0 ||
        header.rfind("title,code,", 0) == 0) {
        return Kind::Cup;
    }
    std::vector<std::string_view> fields;
    std::size_t from = 0;
    // Splits the first line into up to five comma fields without honouring quotes; from <= size
    // lets a trailing empty field count. For example, "A,B,C,4621.379N,01410.467E" gives fields[3]
    // "4621.379N" and fields[4] "01410.467E", so the file is read as CUP.
    while (fields.size() < 5 && from <= firstLine.size()) {
        const std::size_t comma = std::min(firstLine.find(',', from), firstLine.size());
        fields.push_back(firstLine.substr(from, comma - from));
        from = comma + 1;
    }
    if (fields.size() == 5 && LooksLikeCupAngle(fields[3]) && LooksLikeCupAngle(fields[4])) {
        return Kind::Cup;
    }
    // The extension decides only when the content gives no sign; with neither, the text is read as
    // XML.
    if (extension == "cup") {
        return Kind::Cup;
    }
    if (extension == "wpt" || extension == "rte") {
        return Kind::Ozi;
    }
    return Kind::Xml;
}

RouteReading TooLarge() {
    // The shift gives whole megabytes, rounded down.
    return Refused("Файл маршрута слишком велик (больше " +
                   std::to_string(kMaxRouteFileBytes >> 20) + " МБ).");
}

RouteReading ReadText(std::string text, const RouteOptions& options,
                      const std::string& extension) {
    // Text given from memory has no other size check, so the limit is applied here as well.
    if (text.size() > kMaxRouteFileBytes) {
        return TooLarge();
    }
    switch (KindOf(text, extension)) {
        case Kind::Kmz:
            return Finish(ReadKmzRoute(text, options));
        case Kind::Cup:
            return Finish(ReadCupRoute(text, options));
        case Kind::Ozi:
            return Finish(ReadOziRoute(text, options));
        case Kind::Xml:
            break;
    }
    // Only the XML reader takes the text by move; the others read it in place.
    return Finish(ReadXmlRoute(std::move(text), options));
}

}  // namespace

bool RouteReading::NeedsConfirmation() const {
    // A refused reading never asks; a reading with no points asks even when no entry lacks a
    // position.
    return !Refused() && (points.empty() || !withoutPosition.empty());
}

std::string RouteReading::Concern() const {
    if (!NeedsConfirmation()) {
        return {};
    }
    const std::string missing = "нет координат у точек " + ListOfEntries(withoutPosition);
    if (points.empty()) {
        // With no points and some entries lacking a position, the list of those entries is added
        // after the colon.
        return withoutPosition.empty() ? "В файле нет точек маршрута."
                                       : "В файле нет точек маршрута: " + missing + ".";
    }
    return "В файле " + missing + "; они не будут переданы.";
}

std::string RouteReading::Question() const {
    if (!NeedsConfirmation()) {
        return {};
    }
    // With no points, the question offers to clear the device's route; otherwise it offers to send
    // the number of points.
    return Concern() + (points.empty() ? " Стереть маршрут в приборе?"
                                       : " Передать маршрут из " + OfPoints(points.size()) + "?");
}

std::string RouteReading::Warning() const {
    if (Refused()) {
        return {};
    }
    std::string out;
    // Pairs with equal device names come first, then each note, joined by single spaces.
    if (!sameDeviceName.empty()) {
        out = "В приборе будут одинаковые имена у точек " +
              Listed(sameDeviceName, "; ",
                     [](const std::pair<RouteEntry, RouteEntry>& pair, std::size_t) {
                         return EntryTitle(pair.first) + " и " + EntryTitle(pair.second);
                     }) +
              ".";
    }
    for (const std::string& note : notes) {
        out += (out.empty() ? "" : " ") + note;
    }
    return out;
}

RouteReading ReadRouteText(std::string text, const RouteOptions& options) {
    // With no extension to fall back on, the content alone decides, and text with no sign is read
    // as XML.
    return ReadText(std::move(text), options, {});
}

RouteReading ReadRouteFile(const std::string& path, const RouteOptions& options) {
    auto failed = [&](const std::string& why) {
        return Refused("Не удалось прочитать файл маршрута \"" + UserText::EscapeControls(path) +
                       "\": " + why + ".");
    };
    std::string text;
    std::string reason;
    switch (ReadInputFile(path, kMaxRouteFileBytes, text, reason)) {
        case InputFileResult::kRead: {
            const std::size_t dot = path.rfind('.');
            const std::size_t slash = path.find_last_of("/\\");
            // A dot counts only after the last slash or backslash, so "dir.v2/route" has no
            // extension, while "route.GPX" gives "gpx".
            const bool hasExtension =
                dot != std::string::npos && (slash == std::string::npos || dot > slash);
            return ReadText(std::move(text), options,
                            hasExtension ? AsciiLower(path.substr(dot + 1)) : std::string());
        }
        case InputFileResult::kTooLarge:
            return TooLarge();
        case InputFileResult::kFailed:
            return failed(reason);
        case InputFileResult::kFolder:
            return failed("это папка");
        case InputFileResult::kPipe:
            return failed("это канал");
        case InputFileResult::kSocket:
            return failed("это сокет");
        case InputFileResult::kDevice:
            return failed("это устройство");
        // Falls through to the message after the switch, as would any value not listed.
        case InputFileResult::kNotRegular:
            break;
    }
    return failed("это не обычный файл");
}

bool LoadRouteFile(const std::string& path, std::vector<RoutePoint>& route, std::string* error) {
    // Default options: a file with several routes is refused, and a CUP file gives its first task.
    RouteReading reading = ReadRouteFile(path);
    // Cleared before the checks, so after false the caller holds no points from before.
    route.clear();
    // A refusal comes first; Concern is empty when nothing needs confirming, so a file with only
    // warnings still loads.
    const std::string why = reading.Refused() ? reading.refusal : reading.Concern();
    if (!why.empty()) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    }
    route = std::move(reading.points);
    return true;
}
