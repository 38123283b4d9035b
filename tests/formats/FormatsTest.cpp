// GPX, IGC and KML with time: golden files of a small fixture, the real consumers reading
// them back, the formats table and the one entry point.
// PELNORA_UPDATE_GOLDEN=1 rewrites the golden files from what the writers make.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "marks_route/MarksGpx.h"
#include "tracks/KmlConsumers.h"
#include "tracks/TrackFixtures.h"
#include "tracks/TrackFormats.h"
#include "tracks/TrackGpx.h"
#include "tracks/TrackIgc.h"
#include "tracks/TrackKml.h"
#include "tracks/TrackKmlTime.h"

namespace fs = std::filesystem;
using kml_test::CountOf;
using kml_test::Quote;
using kml_test::ReadFile;
using track_test::Entry;
using track_test::Point;
using track_test::ScopedTimeZone;

namespace {

// In table order: a night flight passing midnight UTC (15.06 device time), a faulty track
// (zero interval) and a morning flight of 14.06 with 1/10000-minute positions, a longitude
// past 100°, a falling and a "-0" vertical speed and the largest altitude and air speed.
std::vector<TrackEntry> Fixture() {
    // Night track: its device start of 15.06.24 02:59:55, less the +3:00 of kOffset, is
    // 2024-06-14T23:59:55Z, the first time in kNight, so this flight runs across midnight UTC.
    TrackEntry night = Entry(15, 6, 24, 2, 59, 55, 10, 10, 3);
    // The first two arguments of Point are the latitude and longitude angles: degrees, minutes,
    // then two more bytes. The first point, 59°56' and 30°18', is 59 + 56/60 = 59.9333333 and
    // 18/60 + 30 = 30.3 in kNight, and its fourth argument, 300, is the altitude there.
    night.points = {Point({59, 56, 0, 0}, {30, 18, 0, 0}, 90, 300, 0x77, 0, 5, 95),
                    Point({59, 56, 0x13, 0x88}, {30, 18, 0x13, 0x88}, 91, 310, 0x77, 1, 0, 96),
                    Point({59, 57, 0, 0}, {30, 19, 0, 0}, 92, 320, 0x00, 3, 4, 97)};
    // The notes of the GPX and IGC writers name this track by its device start, 15.06.24 10:00:00.
    // kFaulty gives its points no time.
    TrackEntry faulty = Entry(15, 6, 24, 10, 0, 0, 20, 0, 2);
    faulty.points = {Point({60, 0, 0, 0}, {31, 0, 0, 0}, 0, 100, 0x77, 0, 0, 0),
                     Point({60, 0, 0, 1}, {31, 0, 0, 1}, 0, 101, 0x77, 0, 0, 0)};
    // Morning track: 09:00:00 device time on 14.06 is 06:00:00Z in kMorning. Its last point
    // carries the three-digit longitude 123 and the altitude 65535.
    TrackEntry morning = Entry(14, 6, 24, 9, 0, 0, 0, 5, 3);
    morning.points = {
        Point({0x37, 0x2D, 0x0D, 0xAC}, {0x25, 0x25, 0x01, 0x7C}, 120, 150, 0x77, 2, 5, 130),
        Point({55, 46, 0, 0}, {37, 38, 0x13, 0x88}, 125, 210, 0x00, 0, 0, 135),
        Point({55, 47, 0x04, 0xD2}, {123, 27, 0x10, 0x68}, 0, 65535, 0x00, 1, 2, 65535)};
    // The table order is night, faulty, morning. Writers that order by start put morning first, so
    // Expected and the IGC flight numbers both begin with the morning flight.
    return {night, faulty, morning};
}

// The device clock runs 3:00 ahead of UTC. The optional is dereferenced without a check, so
// Device(3, 0) must yield a value.
const ClockOffset kOffset = *ClockOffset::Device(3, 0);

// What the fixture's points are, worked out by hand ("" time: written without one).
struct Fix {
    const char* time;
    double latitude, longitude;
    int altitude;
};
// Each fourth Point argument reappears as the altitude: 150, 210, 65535. Second point: 55°46' is
// 55 + 46/60 = 55.7666667. The times are 5 s apart.
const Fix kMorning[] = {{"2024-06-14T06:00:00Z", 55.7558333, 37.6173, 150},
                        {"2024-06-14T06:00:05Z", 55.7666667, 37.6416667, 210},
                        {"2024-06-14T06:00:10Z", 55.78539, 123.457, 65535}};
// The times are 10 s apart and cross from the 14th to the 15th UTC. This order only holds once the
// writer has turned device time into UTC.
const Fix kNight[] = {{"2024-06-14T23:59:55Z", 59.9333333, 30.3, 300},
                      {"2024-06-15T00:00:05Z", 59.9416667, 30.3083333, 310},
                      {"2024-06-15T00:00:15Z", 59.95, 30.3166667, 320}};
// 60.0000017 is 60 + 0.0001/60, one ten-thousandth of a minute above 60°.
const Fix kFaulty[] = {{"", 60.0, 31.0, 100}, {"", 60.0000017, 31.0000017, 101}};

// Readers get the tracks in start order, morning then night. The faulty track comes last, and only
// for a format that keeps points without time.
std::vector<Fix> Expected(bool withFaulty) {
    std::vector<Fix> all(std::begin(kMorning), std::end(kMorning));
    all.insert(all.end(), std::begin(kNight), std::end(kNight));
    if (withFaulty) {
        all.insert(all.end(), std::begin(kFaulty), std::end(kFaulty));
    }
    return all;
}

// A point with no <ele> keeps altitude -1. Every Fix altitude is at least 100, so such a point
// fails the 0.5 tolerance instead of passing unnoticed.
struct ReadPoint {
    std::string time;
    double latitude = 0, longitude = 0, altitude = -1;
};

// The track points of a GPX text as gpsbabel writes it.
std::vector<ReadPoint> TrackPoints(const std::string& gpx) {
    std::vector<ReadPoint> points;
    // The lazy [\s\S]*? ends each match at its own </trkpt>. [\s\S] is used because "." does not
    // cross line breaks. The attributes must come lat then lon; in any other order nothing
    // matches, and the size check in ExpectPoints fails.
    const std::regex trkpt(R"re(<trkpt lat="([-0-9.]+)" lon="([-0-9.]+)">([\s\S]*?)</trkpt>)re");
    const std::regex ele(R"(<ele>([-0-9.]+)</ele>)");
    const std::regex time(R"(<time>([^<]+)</time>)");
    for (auto it = std::sregex_iterator(gpx.begin(), gpx.end(), trkpt);
         it != std::sregex_iterator(); ++it) {
        ReadPoint p;
        p.latitude = std::stod((*it)[1]);
        p.longitude = std::stod((*it)[2]);
        // The body of one point is copied so that ele and time are looked for only inside it,
        // never in a later point.
        const std::string body = (*it)[3];
        std::smatch m;
        if (std::regex_search(body, m, ele)) {
            p.altitude = std::stod(m[1]);
        }
        // A point with no <time> keeps an empty string, which equals the "" of kFaulty.
        if (std::regex_search(body, m, time)) {
            p.time = m[1];
        }
        points.push_back(p);
    }
    return points;
}

// gpsbabel's times may carry fractions (".000"); the second is what counts.
std::string Seconds(const std::string& time) {
    // "2024-06-14T06:00:00.000Z" becomes "2024-06-14T06:00:00Z", and a time with no dot is
    // returned as it is. The Z is added back, so this only suits UTC times written with Z.
    const std::size_t dot = time.find('.');
    return dot == std::string::npos ? time : time.substr(0, dot) + "Z";
}

void ExpectPoints(const std::vector<ReadPoint>& got, const std::vector<Fix>& want, double tolerance,
                  const std::string& what) {
    // ASSERT_EQ returns from this helper only. On a size mismatch the test goes on but no points
    // are compared, so indexing past either vector cannot happen.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Both sides are whole seconds, so a reader that adds ".000" still matches.
        EXPECT_EQ(Seconds(got[i].time), want[i].time) << what << " point " << i;
        EXPECT_NEAR(got[i].latitude, want[i].latitude, tolerance) << what << " point " << i;
        EXPECT_NEAR(got[i].longitude, want[i].longitude, tolerance) << what << " point " << i;
        // Altitude is checked to half a metre whatever the position tolerance, so whole metres
        // must survive each reader.
        EXPECT_NEAR(got[i].altitude, want[i].altitude, 0.5) << what << " point " << i;
    }
}

// Converts the file to GPX on stdout. 2>&1 folds gpsbabel's errors into the returned text, which
// the callers print when status is not 0.
std::string Gpsbabel(const std::string& type, const std::string& path, int& status) {
    return kml_test::Run("gpsbabel -i " + type + " -f " + Quote(path) + " -o gpx -F - 2>&1",
                         status);
}

// Each test gets its own empty output folder and a Moscow time zone for its lifetime. Golden
// comparisons go through ExpectGolden.
class FormatFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder is named after the test, under the build tree.
        m_dir = fs::path(PELNORA_BIN_DIR) / "test-output" / "formats" / info->name();
        // Leftovers from an earlier run are removed first. The IGC test lists the folder, so any
        // stray file would break its name check.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string PathOf(const std::string& name) const { return (m_dir / name).string(); }

    // Compares a written file with its golden file (or rewrites that on request).
    static void ExpectGolden(const std::string& path, const std::string& golden) {
        // Golden files live under the test data folder, so the path written into a golden
        // comparison is relative to PELNORA_TEST_DATA.
        const std::string goldenPath = std::string(PELNORA_TEST_DATA) + "/" + golden;
        // When the variable is set to any value, the golden file is overwritten with the fresh
        // output before the comparison, so the comparison below passes by construction.
        if (std::getenv("PELNORA_UPDATE_GOLDEN") != nullptr) {
            fs::create_directories(fs::path(goldenPath).parent_path());
            fs::copy_file(path, goldenPath, fs::copy_options::overwrite_existing);
        }
        const std::string expected = ReadFile(goldenPath);
        // An empty golden text stops the check here. Otherwise an empty written file would compare
        // equal to a golden file that was never made.
        ASSERT_FALSE(expected.empty()) << goldenPath;
        // Byte-for-byte comparison, so line ends and every digit count.
        EXPECT_EQ(ReadFile(path), expected) << golden;
    }

    // Moscow's zone names the day folders; the offset of the times is given.
    ScopedTimeZone m_zone{"Europe/Moscow"};
    fs::path m_dir;
};

TEST_F(FormatFiles, GpxMatchesItsGoldenFileAndItsReaders) {
    // The Cyrillic file name makes the writers and the outside readers handle a non-ASCII path.
    const std::string path = PathOf("полёты.gpx");
    std::string error;
    std::vector<std::string> notes;
    ASSERT_EQ(WriteTracks(TrackFormat::Gpx, path, Fixture(), kOffset, &error, &notes),
              KmlWriteResult::Written)
        << error;
    ExpectGolden(path, "formats/tracks.gpx");
    // Only the faulty track gives a note. In GPX it is still written, only without times.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0],
              "Трек 15.06.24 10:00:00 неисправен (нет точек или нулевой интервал): записан без "
              "времени");
    EXPECT_TRUE(kml_test::XmlWellFormed(path));

    int status = 0;
    const std::string back = Gpsbabel("gpx", path, status);
    ASSERT_EQ(status, 0) << back;
    // Three tracks, the faulty one included.
    EXPECT_EQ(CountOf(back, "<trk>"), 3u);
    // Start order: morning, night, then the faulty track without times.
    ExpectPoints(TrackPoints(back), Expected(true), 1e-6, "gpsbabel -i gpx");

    // GDAL lists every track point with its time.
    const std::string listed =
        kml_test::Run("ogrinfo -ro -al -fields=YES " + Quote(path) + " track_points 2>&1", status);
    // A nonzero status means ogrinfo failed, and its output is printed.
    ASSERT_EQ(status, 0) << listed;
    // 8 features = 3 morning + 3 night + 2 faulty points.
    EXPECT_EQ(CountOf(listed, "OGRFeature(track_points)"), 8u) << listed;
    // GDAL prints date-times with slashes and "+00". 23:59:55 is the first night point, so the
    // midnight crossing is read correctly.
    EXPECT_NE(listed.find("time (DateTime) = 2024/06/14 23:59:55+00"), std::string::npos) << listed;
    // The largest altitude comes through whole.
    EXPECT_NE(listed.find("ele (Real) = 65535"), std::string::npos) << listed;
}

TEST_F(FormatFiles, KmlWithTimeMatchesItsGoldenFileAndItsReaders) {
    const std::string path = PathOf("полёты.kml");
    std::string error;
    std::vector<std::string> notes;
    ASSERT_EQ(WriteTracks(TrackFormat::KmlTime, path, Fixture(), kOffset, &error, &notes),
              KmlWriteResult::Written)
        << error;
    ExpectGolden(path, "formats/tracks_time.kml");
    // EXPECT rather than ASSERT: a wrong note count is reported and the checks go on.
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_TRUE(kml_test::XmlWellFormed(path));
    const std::string doc = ReadFile(path);
    // The day folders of the track KML, one placemark per track named by its start time.
    EXPECT_EQ(CountOf(doc, "<Folder>"), 2u);
    // The earlier day's folder comes first.
    EXPECT_LT(doc.find("<name>14.06.24</name>"), doc.find("<name>15.06.24</name>"));
    // Three placemarks, one per track, the faulty one included.
    EXPECT_EQ(CountOf(doc, "<Placemark>"), 3u);

    int status = 0;
    const std::string back = Gpsbabel("kml", path, status);
    ASSERT_EQ(status, 0) << back;
    std::vector<ReadPoint> timed;
    // Only timed points are kept, so Expected(false) applies whatever gpsbabel makes of the faulty
    // track's untimed coordinates.
    for (const ReadPoint& p : TrackPoints(back)) {
        if (!p.time.empty()) {
            timed.push_back(p);
        }
    }
    ExpectPoints(timed, Expected(false), 1e-6, "gpsbabel -i kml");
}

TEST_F(FormatFiles, IgcFilesMatchTheirGoldenFilesAndTheirReader) {
    // The folder does not exist before the write; WriteTracks is asked to fill it.
    const std::string folder = PathOf("igc");
    std::string error;
    std::vector<std::string> notes;
    ASSERT_EQ(WriteTracks(TrackFormat::Igc, folder, Fixture(), kOffset, &error, &notes),
              KmlWriteResult::Written)
        << error;
    // Both flights start on 14.06 UTC: flights 01 and 02 of that day; the faulty one is named.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0],
              "Трек 15.06.24 10:00:00 неисправен (нет точек или нулевой интервал): в IGC не "
              "записан");
    // directory_iterator gives no set order, so the names are sorted before they are compared.
    std::vector<std::string> names;
    for (const auto& file : fs::directory_iterator(folder)) {
        names.push_back(file.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Both flights start on 2024-06-14 UTC. Night starts at 23:59:55Z, so the date in the names is
    // the UTC start date, not the device date.
    ASSERT_EQ(names,
              (std::vector<std::string>{"2024-06-14-XXX-000-01.IGC", "2024-06-14-XXX-000-02.IGC"}));
    // Indexed like the sorted names: flight 01 is morning and 02 is night, numbered by start time.
    const std::vector<Fix>* flights[] = {nullptr, nullptr};
    std::vector<Fix> morning(std::begin(kMorning), std::end(kMorning));
    std::vector<Fix> night(std::begin(kNight), std::end(kNight));
    flights[0] = &morning;
    flights[1] = &night;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string path = folder + "/" + names[k];
        // Each IGC file has its own golden file under the same name.
        ExpectGolden(path, "formats/" + names[k]);
        const std::string text = ReadFile(path);
        // The counts are equal only if every \n is preceded by \r.
        EXPECT_EQ(CountOf(text, "\r\n"), CountOf(text, "\n")) << "CR LF only";
        int status = 0;
        const std::string back = Gpsbabel("igc", path, status);
        ASSERT_EQ(status, 0) << back;
        // Thousandths of a minute: within 1/120000 of a degree.
        ExpectPoints(TrackPoints(back), *flights[k], 1e-5, "gpsbabel -i igc " + names[k]);
    }
}

TEST_F(FormatFiles, MarksGpxMatchesItsGoldenFileAndItsReaders) {
    const std::string path = PathOf("Точки.gpx");
    // The first mark uses the same bytes as the first morning point, so its latitude should read
    // 55.7558333 as in kMorning.
    const std::vector<PackedPosition> marks = {
        {0x37, 0x2D, 0x0D, 0xAC, 0x25, 0x25, 0x01, 0x7C},
        PackedPosition{},
        {0x00, 0x00, 0x00, 0x01, 0x7B, 0x1B, 0x10, 0x68},
        {200, 0, 0, 0, 10, 0, 0, 0}};  // no place on earth: left out, the numbers kept
    std::string error;
    // No notes pointer is passed here.
    ASSERT_EQ(WriteMarks(MarksFormat::Gpx, path, marks, &error), KmlWriteResult::Written) << error;
    ExpectGolden(path, "formats/marks.gpx");
    EXPECT_TRUE(kml_test::XmlWellFormed(path));
    int status = 0;
    const std::string back = Gpsbabel("gpx", path, status);
    ASSERT_EQ(status, 0) << back;
    // Four marks, one left out as its comment says, so three waypoints.
    EXPECT_EQ(CountOf(back, "<wpt "), 3u);
    // The file stem with a number. Numbering is kept across the mark that is left out.
    EXPECT_NE(back.find("<name>Точки3</name>"), std::string::npos) << back;
    // The first mark's latitude as gpsbabel prints it, the 55.7558333 of kMorning.
    EXPECT_NE(back.find("lat=\"55.755833"), std::string::npos) << back;
}

TEST_F(FormatFiles, NothingToWriteAndFailuresTouchNothing) {
    // A file holding "old". The last check proves that none of the calls below wrote into it.
    const std::string path = PathOf("old.gpx");
    { std::ofstream(path) << "old"; }
    for (TrackFormat format : {TrackFormat::KmlTime, TrackFormat::Gpx, TrackFormat::Igc}) {
        // An empty track list writes nothing in each format, even to an existing path.
        EXPECT_EQ(WriteTracks(format, path, {}, kOffset), KmlWriteResult::NothingToWrite);
    }
    EXPECT_EQ(WriteMarks(MarksFormat::Gpx, path, {}), KmlWriteResult::NothingToWrite);
    // Only faulty tracks: no IGC file, a note for each.
    std::vector<std::string> notes;
    // Neither entry is given points, so both are faulty.
    const std::vector<TrackEntry> faulty = {Entry(1, 2, 24, 8, 0, 0, 0, 5, 0),
                                            Entry(1, 2, 24, 9, 0, 0, 0, 0, 0)};
    EXPECT_EQ(WriteTracks(TrackFormat::Igc, PathOf("flights"), faulty, kOffset, nullptr, &notes),
              KmlWriteResult::NothingToWrite);
    // One note per faulty track.
    EXPECT_EQ(notes.size(), 2u);
    // When nothing is written, the IGC folder is not even created.
    EXPECT_FALSE(fs::exists(PathOf("flights")));
    // An IGC "folder" that is a file, and a GPX in a folder that does not exist.
    std::string error;
    // An IGC target that is an existing file fails, and the error names the path.
    EXPECT_EQ(WriteTracks(TrackFormat::Igc, path, Fixture(), kOffset, &error),
              KmlWriteResult::Failed);
    EXPECT_NE(error.find(path), std::string::npos) << error;
    error.clear();
    // A GPX whose parent folder is missing fails, with a message.
    EXPECT_EQ(WriteTracks(TrackFormat::Gpx, PathOf("none/x.gpx"), Fixture(), kOffset, &error),
              KmlWriteResult::Failed);
    EXPECT_FALSE(error.empty());
    // After all the calls above, the file still holds exactly "old".
    EXPECT_EQ(ReadFile(path), "old");
}

// A track of a few megabytes goes out in pieces; the file is the whole document all the same.
TEST_F(FormatFiles, LargeTrackWrittenInPiecesIsTheWholeDocument) {
    // One track of 20000 points, enough to pass 3 MiB of GPX.
    TrackEntry big = Entry(14, 6, 24, 9, 0, 0, 0, 1, 20000);
    for (unsigned i = 0; i < 20000; ++i) {
        // Minutes cycle through i % 60, and the last two bytes take i's high and low byte, so
        // neighbouring points differ. The altitude i fits in 16 bits up to 19999.
        big.points.push_back(Point({55, static_cast<uint8_t>(i % 60), static_cast<uint8_t>(i >> 8),
                                    static_cast<uint8_t>(i)},
                                   {37, 0, 0, 0}, static_cast<uint16_t>(i), 100, 0x77, 1, 1, 2));
    }
    const std::vector<TrackEntry> tracks = {big};
    // Written files end lines with CR LF, while the Build functions return LF text. The conversion
    // lets the piecewise file be compared with the text built in one go.
    const auto crlf = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        return out;
    };
    const std::string gpx = PathOf("big.gpx");
    const std::string kml = PathOf("big.kml");
    ASSERT_EQ(WriteTracks(TrackFormat::Gpx, gpx, tracks, kOffset), KmlWriteResult::Written);
    ASSERT_EQ(WriteTracks(TrackFormat::KmlTime, kml, tracks, kOffset), KmlWriteResult::Written);
    const std::string gpxText = ReadFile(gpx);
    // 3u << 20 is 3145728 bytes, 3 MiB.
    EXPECT_GT(gpxText.size(), 3u << 20);
    EXPECT_EQ(gpxText, crlf(BuildTracksGpx(tracks, kOffset)));
    // The KML builder takes the file name, which it writes into the document.
    EXPECT_EQ(ReadFile(kml), crlf(BuildTracksKmlTime(tracks, "big.kml", kOffset)));
    // Every point is present once.
    EXPECT_EQ(CountOf(gpxText, "<trkpt "), 20000u);
}

TEST_F(FormatFiles, TrackKmlThroughTheEntryPointIsTheDescribedFile) {
    const std::vector<TrackEntry> tracks = Fixture();
    const std::string viaEntry = PathOf("a.kml");
    const std::string direct = PathOf("b.kml");
    // Through the entry point with an offset, and directly with none, for plain KML.
    ASSERT_EQ(WriteTracks(TrackFormat::Kml, viaEntry, tracks, kOffset), KmlWriteResult::Written);
    ASSERT_EQ(WriteTrackKml(tracks, direct), KmlWriteResult::Written);
    std::string a = ReadFile(viaEntry);
    const std::string b = ReadFile(direct);
    // 18 is the length of "<name>a.kml</name>" (6 + 5 + 7). The documents may differ only in this
    // name. If it is absent, find returns npos and replace throws std::out_of_range.
    a.replace(a.find("<name>a.kml</name>"), 18, "<name>b.kml</name>");
    EXPECT_EQ(a, b);
}

// One order in every file: by start time, tracks that start together in table order (twenty
// of them, past where a sort of a short range happens to keep ties).
TEST_F(FormatFiles, EveryFormatOrdersTheTracksAlike) {
    // The late track is listed first and must come out last. The 20 ties share one start and must
    // keep table order.
    constexpr int kTies = 20;
    std::vector<TrackEntry> tracks;
    TrackEntry late = Entry(14, 6, 24, 10, 0, 0, 0, 5, 1);
    late.points = {Point({55, 0, 0, 0}, {150, 0, 0, 0}, 10, 100, 0x77, 0, 0, 10)};
    tracks.push_back(late);
    for (int i = 0; i < kTies; ++i) {
        // Ties differ by longitude, 101 + i, so each one can be found in the text.
        TrackEntry tie = Entry(14, 6, 24, 9, 0, 0, static_cast<uint32_t>(i + 1), 5, 1);
        tie.points = {Point({55, 0, 0, 0}, {static_cast<uint8_t>(101 + i), 0, 0, 0}, 10, 100, 0x77,
                            0, 0, 10)};
        tracks.push_back(tie);
    }
    // The plain KML format has no offset and goes through WriteTrackKml; the others go through
    // WriteTracks.
    for (const TrackFormat format : {TrackFormat::Kml, TrackFormat::KmlTime, TrackFormat::Gpx}) {
        SCOPED_TRACE(static_cast<int>(format));
        // The same path each round; every write replaces the last.
        const std::string path = PathOf("order");
        std::string error;
        ASSERT_EQ(format == TrackFormat::Kml ? WriteTrackKml(tracks, path, &error)
                                             : WriteTracks(format, path, tracks, kOffset, &error),
                  KmlWriteResult::Written)
            << error;
        const std::string text = ReadFile(path);
        // Finds a track by its longitude. Plain KML writes "lon,lat", giving "101,55"; the others
        // write seven decimals, giving "101.0000000".
        const auto at = [&](int longitude) {
            return text.find(std::to_string(longitude) +
                             (format == TrackFormat::Kml ? ",55" : ".0000000"));
        };
        // Starting at 0, the first track must be found past the document's opening.
        std::size_t previous = 0;
        for (int i = 0; i <= kTies; ++i) {
            // i == kTies looks for the late track at 150, which must follow every tie.
            const std::size_t here = at(i < kTies ? 101 + i : 150);
            ASSERT_NE(here, std::string::npos) << i;
            // Strictly rising positions mean start order, with ties in table order.
            EXPECT_GT(here, previous) << "track " << i << " out of order";
            previous = here;
        }
    }
}

TEST(TrackFormatTable, NamesFiltersAndFileNames) {
    // Four track formats, the IGC one last.
    ASSERT_EQ(kTrackFormats.size(), 4u);
    EXPECT_EQ(kTrackFormats[0].format, TrackFormat::Kml);
    EXPECT_EQ(TrackFormatFilter(kTrackFormats[0]), " (Google Earth *.kml) (*.kml)");
    EXPECT_EQ(TrackFormatFilter(kTrackFormats[1]), "KML со временем (*.kml)");
    EXPECT_EQ(TrackFormatFilter(kTrackFormats[2]), "GPX (*.gpx)");
    EXPECT_STREQ(kTrackFormats[3].label, "IGC (папка)");
    EXPECT_TRUE(kTrackFormats[3].folder);
    // Each CLI name maps to a format whose table entry gives the same name back.
    for (const char* name : {"kml", "kml-time", "gpx", "igc"}) {
        const auto format = TrackFormatByCliName(name);
        ASSERT_TRUE(format) << name;
        EXPECT_STREQ(TrackFormatOf(*format).cliName, name);
    }
    // Names are case-sensitive, and an empty name is no format.
    EXPECT_FALSE(TrackFormatByCliName("KML"));
    EXPECT_FALSE(TrackFormatByCliName(""));
    EXPECT_EQ(MarksFormatByCliName("gpx"), MarksFormat::Gpx);
    EXPECT_EQ(MarksFormatByCliName("kml"), MarksFormat::Kml);
    // IGC is a track format only.
    EXPECT_FALSE(MarksFormatByCliName("igc"));
    EXPECT_EQ(MarksFormatFilter(kMarksFormats[1]), "GPX (*.gpx)");

    ScopedTimeZone zone("Europe/Moscow");
    const std::vector<TrackEntry> one = {Entry(14, 6, 24, 9, 0, 0)};
    // One track gives one day, with the format's extension.
    EXPECT_EQ(SuggestedTrackFileName(one, TrackFormat::Kml), "2024-06-14.kml");
    // Several days give the first and last joined by "_".
    EXPECT_EQ(SuggestedTrackFileName(Fixture(), TrackFormat::Gpx), "2024-06-14_2024-06-15.gpx");
    // IGC writes a folder, so the name has no extension.
    EXPECT_EQ(SuggestedTrackFileName(Fixture(), TrackFormat::Igc), "2024-06-14_2024-06-15");
    // With no tracks, no name is suggested.
    EXPECT_EQ(SuggestedTrackFileName({}, TrackFormat::Kml), "");
}

TEST(TrackFormatTable, OffsetUsedIsNamed) {
    // Berlin is +2:00 in June and +1:00 in January, so the computer's zone gives two offsets for
    // these entries.
    ScopedTimeZone zone("Europe/Berlin");
    const std::vector<TrackEntry> summerAndWinter = {Entry(14, 6, 24, 9, 0, 0),
                                                     Entry(14, 1, 24, 9, 0, 0)};
    // A device offset is one value, whatever the dates.
    EXPECT_EQ(UtcOffsetUsedText(summerAndWinter, kOffset), "Смещение часов прибора от UTC: +3:00");
    // +1:00 is listed before +2:00 even though the June entry comes first.
    EXPECT_EQ(UtcOffsetUsedText(summerAndWinter, ClockOffset::Computer()),
              "Смещение часов прибора от UTC: +1:00, +2:00 (часовой пояс компьютера)");
}

TEST(IgcText, RecordsOfOneFlight) {
    const std::vector<TrackEntry> tracks = Fixture();
    const TrackTimeline night(tracks[0], kOffset);
    // The 2 is the flight number, written after the date in HFDTE.
    const std::string text = BuildTrackIgc(night, 2);
    // A, H and I records, then B records in recorded order across midnight.
    EXPECT_EQ(text.substr(0, 28), "AXXX000\nHFDTEDATE:140624,02\n");
    EXPECT_NE(text.find("\nHFDTMGPSDATUM:WGS-1984\n"), std::string::npos);
    EXPECT_NE(text.find(std::string("\nHFFTYFRTYPE:Pelnora,") + PelnoraVersion() + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nI053640GSP4145TAS4650VAT5151LAD5252LOD\n"), std::string::npos);
    // The night points' UTC times as HHMMSS.
    const std::size_t b1 = text.find("\nB235955");
    const std::size_t b2 = text.find("\nB000005");
    const std::size_t b3 = text.find("\nB000015");
    ASSERT_NE(b1, std::string::npos);
    EXPECT_LT(b1, b2);
    EXPECT_LT(b2, b3);
    // Time, 59°56.000'N, 030°18.000'E, fix A, no pressure altitude, GNSS 300 m, speeds.
    EXPECT_EQ(text.substr(b1 + 1, 50), std::string("B235955") + "5956000N" + "03018000E" + "A" +
                                           "00000" + "00300" + "00090" + "00095" + "00005");
    // Bytes 36-50 of a falling point: GSP, TAS and VAT in tenths with its sign.
    EXPECT_EQ(text.substr(b3 + 36, 15), "0009200097-0034");
    // Checks every B record, not just the first.
    for (std::size_t at = text.find("\nB"); at != std::string::npos;
         at = text.find("\nB", at + 1)) {
        // From the '\n' before the B to the next '\n', less one, is the record without its line
        // end: 35 base bytes + 15 for the speeds + 2 for LAD and LOD.
        EXPECT_EQ(text.find('\n', at + 1) - at - 1, 52u) << "B record of 52 bytes";
    }
    // Time 0 is the Unix epoch. The flight number is written with two digits.
    EXPECT_EQ(IgcFileName(0, 1), "1970-01-01-XXX-000-01.IGC");
    // B with LAD and LOD: every point's position to the device's ten-thousandth of a minute.
    std::size_t fourthDigitsSeen = 0;
    // Both flights. The faulty track is left out.
    for (const TrackTimeline& track :
         {TrackTimeline(tracks[0], kOffset), TrackTimeline(tracks[2], kOffset)}) {
        const std::string log = BuildTrackIgc(track, 1);
        std::size_t at = log.find("\nB");
        std::size_t fourthDigits = 0;
        // Walks the timeline's points alongside the B records. A point that is not placeable has
        // no B record, so `at` is not moved for it.
        for (std::size_t i = 0; i < track.Size(); ++i) {
            const TimedPoint p = track.At(i);
            if (!p.placeable) {
                continue;
            }
            ASSERT_NE(at, std::string::npos);
            // The 52 bytes of one record, starting at 'B' (index 0). Time is 1-6, latitude degrees
            // 7-8 and minutes 9-13, longitude degrees 15-17 and minutes 18-22, LAD and LOD 50-51.
            const std::string b = log.substr(at + 1, 52);
            // In ten-thousandths of a minute. For "5956000N" with LAD 0: 59 * 600000 + 56000 * 10
            // + 0 = 35960000 = llround(59.9333333 * 600000).
            const long long lat = std::stoll(b.substr(7, 2)) * 600000 +
                                  std::stoll(b.substr(9, 5)) * 10 + (b[50] - '0');
            const long long lon = std::stoll(b.substr(15, 3)) * 600000 +
                                  std::stoll(b.substr(18, 5)) * 10 + (b[51] - '0');
            // Rounding, not truncation, matches the device's whole ten-thousandths.
            EXPECT_EQ(lat, std::llround(p.latitude * 600000)) << b;
            EXPECT_EQ(lon, std::llround(p.longitude * 600000)) << b;
            // Counts LAD and LOD digits that are not zero.
            fourthDigits += (b[50] != '0') + (b[51] != '0');
            at = log.find("\nB", at + 1);
        }
        fourthDigitsSeen += fourthDigits;
    }
}

// The device's ten-thousandths of a minute, whole: three decimals in the B record, the fourth
// in LAD and LOD. A decoded angle a hair below its unit (45.0070' as 45.00699999...) is
// rounded to that unit first, not cut to the one below.
TEST(IgcText, PositionsKeepEveryTenThousandthOfAMinute) {
    // Each case pairs two packed angles with the B record bytes and the LAD and LOD digits they
    // must give. The trailing comments give the minutes.
    const struct {
        PackedAngle latitude, longitude;
        const char* position;  // bytes 8-24 of the B record
        const char* fourth;    // bytes 51-52: LAD, LOD
    } cases[] = {
        {{55, 45, 0x00, 0x46},
         {37, 38, 0x00, 0x10},
         "5545007N03738001E",
         "06"},  // 45.0070, 38.0016
        {{55, 45, 0x0D, 0x9F},
         {37, 38, 0x13, 0x88},
         "5545348N03738500E",
         "70"},  // 45.3487, 38.5000
        {{59, 59, 0x27, 0x0F}, {123, 0, 0x00, 0x04}, "5959999N12300000E", "94"},  // 59.9999, 0.0004
        {{0, 0, 0x00, 0x06}, {0, 59, 0x27, 0x0C}, "0000000N00059999E", "66"},     // 0.0006, 59.9996
    };
    for (const auto& c : cases) {
        // Only the point's position changes between cases.
        TrackEntry track = Entry(14, 6, 24, 9, 0, 0, 0, 5, 1);
        const PackedAngle& a = c.latitude;
        const PackedAngle& o = c.longitude;
        track.points = {
            Point({a[0], a[1], a[2], a[3]}, {o[0], o[1], o[2], o[3]}, 100, 200, 0x77, 0, 0, 100)};
        // Flight number 1.
        const std::string text = BuildTrackIgc(TrackTimeline(track, kOffset), 1);
        const std::size_t b = text.find("\nB");
        ASSERT_NE(b, std::string::npos);
        // b is at the '\n', so b + 8 is the B record's byte 8, where latitude begins. 17 bytes run
        // up to the E.
        EXPECT_EQ(text.substr(b + 8, 17), c.position);
        // Bytes 51-52 of the record: LAD then LOD.
        EXPECT_EQ(text.substr(b + 51, 2), c.fourth);
    }
}

}  // namespace

// The format a typed name asks for: its extension's (any case), else the one the filter
// proposed; "KML со временем" keeps a .kml name; a dot that starts a name is no extension.
TEST(FormatForName, ExtensionWinsOverTheFilter) {
    struct Case {
        const char* path;
        TrackFormat chosen;
        TrackFormat expected;
    };
    // A known extension wins in any case. Except that .kml chosen as KML with time stays KmlTime.
    // An unknown or missing extension keeps the filter's choice. "/tmp/.gpx" has no extension, and
    // the dot in "a.b/" belongs to a folder.
    const std::vector<Case> cases = {
        {"/tmp/big.gpx", TrackFormat::Kml, TrackFormat::Gpx},
        {"/tmp/BIG.GPX", TrackFormat::KmlTime, TrackFormat::Gpx},
        {"/tmp/flight.kml", TrackFormat::Gpx, TrackFormat::Kml},
        {"/tmp/flight.kml", TrackFormat::KmlTime, TrackFormat::KmlTime},
        {"/tmp/flight.igc", TrackFormat::Kml, TrackFormat::Igc},
        {"/tmp/flight", TrackFormat::Gpx, TrackFormat::Gpx},
        {"/tmp/flight.txt", TrackFormat::Gpx, TrackFormat::Gpx},
        {"/tmp/.gpx", TrackFormat::Kml, TrackFormat::Kml},
        {"/tmp/a.b/flight", TrackFormat::KmlTime, TrackFormat::KmlTime},
    };
    for (const Case& c : cases) {
        // The path is printed so a failing case can be told apart.
        EXPECT_EQ(TrackFormatForName(c.path, c.chosen), c.expected) << c.path;
    }
    // Marks follow the same rules, upper-case extension included.
    EXPECT_EQ(MarksFormatForName("/tmp/marks.GPX", MarksFormat::Kml), MarksFormat::Gpx);
    EXPECT_EQ(MarksFormatForName("/tmp/marks.kml", MarksFormat::Gpx), MarksFormat::Kml);
    EXPECT_EQ(MarksFormatForName("/tmp/marks", MarksFormat::Gpx), MarksFormat::Gpx);
}
