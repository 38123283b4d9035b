// Each route reader on a large file of its format and on hostile input, each read in a fresh
// process: wall time and peak memory.
// Usage: bench_route_formats [folder]

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/BenchUtil.h"
#include "link/DataFormats.h"
#include "marks_route/Route.h"

using namespace bench;

namespace {

// The extension becomes part of the written file's name; make returns the whole text.
struct Input {
    const char* key;
    const char* extension;
    std::string (*make)();
};

// A text of about size bytes: head, then line(i) until it is full.
template <typename Line>
std::string Filled(std::string head, std::size_t size, Line line, const std::string& tail = {}) {
    for (int i = 0; head.size() < size; ++i) {
        head += line(i);
    }
    return head + tail;
}

// Fields follow kCupHead's columns. The quoted name holds a comma and Cyrillic text. i = 5 gives
// the fields 5505.005N and 03700.035E.
std::string CupLine(int i) {
    char line[160];
    std::snprintf(line, sizeof line, "\"Точка %d, поле\",P%04d,RU,55%02d.%03dN,037%02d.%03dE,150.0m,1,,,,\"x\"\n",
                  i, i % 10000, i % 60, i % 1000, (i / 7) % 60, (i * 7) % 1000);
    return line;
}

std::string OziLine(int i) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "%d,WP%05d,55.%06d,37.%06d,36892.5,0,1,3,0,65535,описание,0,0,0,-777,6,0,17\n",
                  i, i % 100000, i % 1000000, (i * 7) % 1000000);
    return line;
}

std::string KmlLineText() {
    // std::to_string prints six decimals, so i = 1 adds "37.001000,55.001000,150 " to the
    // coordinate list.
    return Filled("<kml><Document><Placemark><name>Путь</name><LineString><coordinates>\n",
                  10u << 20, [](int i) {
                      return std::to_string(37 + (i % 1000) * 1e-3) + "," +
                             std::to_string(55 + (i % 1000) * 1e-3) + ",150 ";
                  },
                  "</coordinates></LineString></Placemark></Document></kml>\n");
}

// A zip of one deflated entry.
std::string Kmz(const std::string& name, const std::string& data) {
    // Negative window bits give raw deflate with no zlib wrapper, which is what a zip entry holds.
    // compressBound makes the output large enough for a single Z_FINISH call.
    std::string packed(compressBound(static_cast<uLong>(data.size())), '\0');
    z_stream s{};
    deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(packed.data());
    s.avail_out = static_cast<uInt>(packed.size());
    deflate(&s, Z_FINISH);
    // Trims the buffer to the bytes deflate actually wrote.
    packed.resize(s.total_out);
    deflateEnd(&s);
    // The zip CRC-32 is taken over the uncompressed data.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                            static_cast<uInt>(data.size()));
    // Writes the low bytes bytes of v, least significant first, as the zip format stores numbers.
    auto le = [](std::string& out, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    // The fields the local header and the central directory share, from the version needed
    // to the extra field's length.
    auto entry = [&](std::string& out) {
        // Version needed 20, no flags, method 8 (deflate), a zero time and date, the CRC, the
        // compressed and uncompressed sizes, the name length, and no extra field.
        le(out, 20, 2);
        le(out, 0, 2);
        le(out, 8, 2);
        le(out, 0, 4);
        le(out, static_cast<uint32_t>(crc), 4);
        le(out, static_cast<uint32_t>(packed.size()), 4);
        le(out, static_cast<uint32_t>(data.size()), 4);
        le(out, static_cast<uint32_t>(name.size()), 2);
        le(out, 0, 2);
    };
    std::string zip;
    // Local file header signature; the name and the packed data follow it.
    le(zip, 0x04034b50, 4);
    entry(zip);
    zip += name + packed;
    const std::size_t directory = zip.size();
    // Central directory header, with version made by 20. After the shared fields come a comment
    // length, a disk number and the internal and external attributes, all zero. Last is a local
    // header offset of 0, since the only entry starts the file.
    le(zip, 0x02014b50, 4);
    le(zip, 20, 2);
    entry(zip);
    le(zip, 0, 2);
    le(zip, 0, 2);
    le(zip, 0, 2);
    le(zip, 0, 4);
    le(zip, 0, 4);
    zip += name;
    const std::size_t directorySize = zip.size() - directory;
    // End of central directory: disk numbers 0, one entry on this disk and one in all, then the
    // directory's size and offset, and no comment.
    le(zip, 0x06054b50, 4);
    le(zip, 0, 4);
    le(zip, 1, 2);
    le(zip, 1, 2);
    le(zip, static_cast<uint32_t>(directorySize), 4);
    le(zip, static_cast<uint32_t>(directory), 4);
    le(zip, 0, 2);
    return zip;
}

const std::string kCupHead = "name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc\n";
const std::string kOziHead = "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\ngarmin\r\n";

const Input kInputs[] = {
    // 10 MB of each format: past the 8 MiB cap, refused before it is read.
    {"cup_10mb", "cup", [] { return Filled(kCupHead, 10u << 20, CupLine); }},
    {"ozi_10mb", "wpt", [] { return Filled(kOziHead, 10u << 20, OziLine); }},
    {"kml_line_10mb", "kml", KmlLineText},
    // Just under the cap: the whole reading (the count of points refuses at the end).
    {"cup_8mb", "cup", [] { return Filled(kCupHead, (8u << 20) - 200, CupLine); }},
    {"cup_8mb_task", "cup",
     [] {
         // 4000 bytes are held back for the task section: a header line and one task naming 200
         // quoted points.
         std::string text = Filled(kCupHead, (8u << 20) - 4000, CupLine);
         text += "-----Related Tasks-----\n\"Задание\"";
         for (int i = 0; i < 200; ++i) {
             text += ",\"Точка " + std::to_string(i) + ", поле\"";
         }
         return text + "\n";
     }},
    {"ozi_8mb", "wpt", [] { return Filled(kOziHead, (8u << 20) - 200, OziLine); }},
    {"kmz_8mb_inside", "kmz",
     [] {
         std::string kml = KmlLineText();
         // The coordinate text is cut to just under 8 MiB before the closing tags, so the packed
         // entry holds nearly the cap.
         kml.resize((8u << 20) - 200);
         return Kmz("doc.kml", kml + "</coordinates></LineString></Placemark></Document></kml>\n");
     }},
    {"gpx_track_8mb", "gpx",
     [] {
         return Filled("<gpx><trk><name>Полёт</name><trkseg>\n", (8u << 20) - 200,
                       [](int i) {
                           return "<trkpt lat=\"55." + std::to_string(i % 100000) +
                                  "\" lon=\"37.1\"><ele>150</ele></trkpt>\n";
                       },
                       "</trkseg></trk></gpx>\n");
     }},
    // Hostile: one long line, a million fields, a bomb of zeros in a KMZ.
    {"cup_one_line_8mb", "cup",
     [] { return kCupHead + "\"" + std::string((8u << 20) - 200, 'x') + "\",A,,5545.000N,03737.000E\n"; }},
    {"cup_million_fields", "cup", [] { return kCupHead + std::string(1000000, ',') + "\n"; }},
    {"cup_million_quoted_fields", "cup",
     [] {
         // A million empty quoted fields, 3 bytes each.
         std::string line;
         for (int i = 0; i < 1000000; ++i) {
             line += "\"\",";
         }
         return kCupHead + line + "\n";
     }},
    {"cup_smallest_waypoints_8mb", "cup",
     [] { return Filled(kCupHead, (8u << 20) - 200, [](int) { return std::string("a,,,,\n"); }); }},
    {"ozi_million_fields", "wpt", [] { return kOziHead + std::string(1000000, ',') + "\r\n"; }},
    {"ozi_million_lines", "wpt", [] { return kOziHead + std::string(1000000, '\n'); }},
    {"ozi_route_million_routes", "rte",
     [] {
         std::string text = "OziExplorer Route File Version 1.0\nWGS 84\nReserved 1\nReserved 2\n";
         while (text.size() < (8u << 20) - 100) {
             // Each route is 8 + 16 = 24 bytes, so about 349 500 routes fit under the limit.
             text += "R,0,A,,\nW,0,1,1,P,55,37\n";
         }
         return text;
     }},
    {"kml_coordinates_8mb", "kml",
     [] {
         return "<kml><Placemark><LineString><coordinates>" + std::string((8u << 20) - 200, '1') +
                "</coordinates></LineString></Placemark></kml>";
     }},
    {"kmz_8mib_of_blanks", "kmz", [] { return Kmz("doc.kml", std::string(8u << 20, ' ')); }},
};

}  // namespace

// Each input is written to the folder, read three times in child processes and removed. A child
// that fails to read ends the program after a crashed NOTE.
int main(int argc, char** argv) {
    BuildDeviceCharTable();
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    double worstMs = 0;
    double worstMb = 0;
    for (const Input& input : kInputs) {
        const std::string path = dir + "/bench-route-" + input.key + "." + input.extension;
        std::size_t bytes = 0;
        {
            const std::string text = input.make();
            bytes = text.size();
            std::ofstream(path, std::ios::binary) << text;
        }
        std::vector<double> times;
        double peak = 0;
        // Keeps only the last run's answer; every run reads the same file.
        bool refused = false;
        for (int run = 0; run < 3; ++run) {
            double ms = 0;
            double mb = 0;
            if (!ReadRouteInChild(path, ms, mb, refused)) {
                std::printf("NOTE route_format_%s crashed\n", input.key);
                return 1;
            }
            times.push_back(ms);
            // The largest peak over the three runs, not the median.
            peak = std::max(peak, mb);
        }
        const std::string key = std::string("route_format_") + input.key;
        Result((key + "_bytes").c_str(), static_cast<double>(bytes));
        Result((key + "_ms").c_str(), Median(times));
        Result((key + "_peak_mb").c_str(), peak);
        std::printf("NOTE %s %s\n", key.c_str(), refused ? "refused" : "read");
        worstMs = std::max(worstMs, Median(times));
        worstMb = std::max(worstMb, peak);
        std::remove(path.c_str());
    }
    Result("route_format_worst_ms", worstMs);
    Result("route_format_worst_peak_mb", worstMb);
    return 0;
}
