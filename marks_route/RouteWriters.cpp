// A route as a GPX, KML or CUP file.

#include "marks_route/RouteWriters.h"

#include <cmath>

#include "marks_route/DeviceName.h"
#include "tracks/TrackGpx.h"
#include "tracks/TrackTimeline.h"

// RouteFileFormatOf searches this table and falls back to its first entry, GPX, for a format the
// table does not list.
const std::array<RouteFileFormatInfo, 3> kRouteFileFormats = {{
    {RouteFileFormat::Gpx, "GPX (*.gpx)", "gpx"},
    {RouteFileFormat::Kml, "KML (*.kml)", "kml"},
    {RouteFileFormat::Cup, "CUP (*.cup)", "cup"},
}};

const RouteFileFormatInfo& RouteFileFormatOf(RouteFileFormat format) {
    for (const RouteFileFormatInfo& info : kRouteFileFormats) {
        if (info.format == format) {
            return info;
        }
    }
    return kRouteFileFormats[0];
}

namespace {

// Degrees and minutes with four decimals, as the device holds them: "5545.3480N".
void AppendCupAngle(std::string& out, double degrees, int degreeDigits, char hemisphere) {
    // The device's unit is a ten-thousandth of a minute: whole units, nearest.
    const auto units = static_cast<unsigned long long>(std::llround(degrees * 600000.0));
    // Rounding to whole units comes first, so minutes can never print as 60. Example: 55.7558°
    // gives 33453480 units. That is 55 whole degrees and a rest of 453480, which splits into 45
    // minutes and 3480 ten-thousandths, written "5545.3480" before the hemisphere letter.
    AppendUnsigned(out, static_cast<unsigned>(units / 600000), degreeDigits);
    const unsigned long long rest = units % 600000;
    AppendUnsigned(out, static_cast<unsigned>(rest / 10000), 2);
    out += '.';
    AppendUnsigned(out, static_cast<unsigned>(rest % 10000), 4);
    out += hemisphere;
}

// Every field is quoted, and inner quotes are doubled. CR and LF become spaces, so each point
// stays on one CSV line.
std::string CsvField(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        out += c == '"' ? std::string("\"\"") : std::string(1, c == '\n' || c == '\r' ? ' ' : c);
    }
    return out + "\"";
}

}  // namespace

// The point's own name is written when its device name is empty or equals what ToDeviceName makes
// of that name. A reader deriving the device name from the written name then gets the same one.
// Otherwise the device name itself is written.
std::string RouteFileName(const RoutePoint& point) {
    if (point.deviceName.empty() || DeviceNameOf(point) == ToDeviceName(point.name)) {
        return point.name;
    }
    return point.deviceName;
}

std::string BuildRouteFile(RouteFileFormat format, const std::vector<RoutePoint>& points,
                           const std::string& title) {
    std::string out;
    if (format == RouteFileFormat::Gpx) {
        out = GpxHeader();
        out += "<rte><name>" + EscapeXml(title) + "</name>\n";
        for (const RoutePoint& point : points) {
            out += "<rtept ";
            // GPX and CUP put latitude first, while KML coordinates put longitude first, then
            // latitude.
            AppendGpxPosition(out, PositionLatitude(point.position.data()),
                              PositionLongitude(point.position.data()));
            out += "><name>" + EscapeXml(RouteFileName(point)) + "</name></rtept>\n";
        }
        out += "</rte>\n</gpx>\n";
    } else if (format == RouteFileFormat::Kml) {
        out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>" +
              EscapeXml(title) + "</name>\n";
        for (const RoutePoint& point : points) {
            out += "<Placemark><name>" + EscapeXml(RouteFileName(point)) +
                   "</name><Point><coordinates>";
            AppendFixed(out, PositionLongitude(point.position.data()), 7);
            out += ',';
            AppendFixed(out, PositionLatitude(point.position.data()), 7);
            out += "</coordinates></Point></Placemark>\n";
        }
        out += "</Document>\n</kml>\n";
    } else {
        // The waypoints in the route's order are the route; a task would name them by name,
        // which two points may share.
        (void)title;
        out = "name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc\n";
        for (const RoutePoint& point : points) {
            // The second column holds the device name's text, so each point keeps its device name
            // next to the written name.
            out += CsvField(RouteFileName(point)) + "," + CsvField(DeviceNameText(point)) + ",,";
            // The hemisphere letters are fixed to N and E. SetPosition only packs positions with
            // non-negative latitude and longitude.
            AppendCupAngle(out, PositionLatitude(point.position.data()), 2, 'N');
            out += ',';
            AppendCupAngle(out, PositionLongitude(point.position.data()), 3, 'E');
            out += ",0m,1,,,,\n";
        }
    }
    return out;
}

bool WriteRouteFile(RouteFileFormat format, const std::string& path,
                    const std::vector<RoutePoint>& points, std::string* error) {
    std::string title = FileTitle(path);
    // Only the last extension is removed, and a dot at the very start is kept. "route.a.gpx" gives
    // the title "route.a", while ".gpx" stays ".gpx".
    const std::size_t dot = title.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        title.resize(dot);
    }
    // The title comes from the path's file name, so the route inside the file is named after the
    // file it is saved as.
    return WriteFileAtomically(path, BuildRouteFile(format, points, title), error);
}
