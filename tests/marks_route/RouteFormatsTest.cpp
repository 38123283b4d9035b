// Route formats: a fixture per format (by hand, and by gpsbabel where it writes one), the
// points and device names read, the bytes sent, each refusal; the route files we write read
// back by us and by gpsbabel; marks saved as GPX come back as the very bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "link/Cp1251.h"
#include "link/DataFormats.h"
#include "marks_route/MarksGpx.h"
#include "marks_route/Route.h"
#include "marks_route/RouteWriters.h"
#include "tracks/KmlConsumers.h"
#include "tracks/SimLink.h"

namespace fs = std::filesystem;
using sim_test::Bytes;

namespace {

// The fixture directory from the build-time PELNORA_TEST_DATA, with a trailing slash so file names
// append directly.
const std::string kData = std::string(PELNORA_TEST_DATA) + "/route/";

struct Place {
    const char* name;
    double latitude;
    double longitude;
};

// The example route's places.
const Place kKremlin{"Кремль", 55.752, 37.6175};
const Place kVnukovo{"Внуково", 55.5915, 37.2615};
const Place kIstra{"Истра", 55.915, 36.8597};
const Place kDomodedovo{"Домодедово", 55.4088, 37.8951};

// A point as a reading should give it: full name, four-character device name and decimal
// coordinates.
struct Expected {
    std::string name;
    std::string deviceName;
    double latitude;
    double longitude;
};

// The place's coordinates under a name and device name given here.
Expected At(const Place& place, const std::string& name, const std::string& deviceName) {
    return {name, deviceName, place.latitude, place.longitude};
}

// The place under its own name.
Expected Named(const Place& place, const std::string& deviceName) {
    return At(place, place.name, deviceName);
}

class RouteFormats : public ::testing::Test {
protected:
    // Device names are converted through the character table, so it is built before each test.
    void SetUp() override { BuildDeviceCharTable(); }
};

// A refusal fails at once and shows its text. Positions are compared as packed bytes against
// PackPositionNearest, so the expected decimals only need to land on the same units, not on the
// same double.
void ExpectPoints(const RouteReading& reading, const std::vector<Expected>& expected,
                  const std::string& what) {
    ASSERT_FALSE(reading.Refused()) << what << ": " << reading.refusal;
    ASSERT_EQ(reading.points.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const RoutePoint& point = reading.points[i];
        EXPECT_EQ(point.name, expected[i].name) << what << " " << i;
        EXPECT_EQ(DeviceNameText(point), expected[i].deviceName) << what << " " << i;
        EXPECT_EQ(point.position,
                  PackPositionNearest(expected[i].latitude, expected[i].longitude))
            << what << " " << i;
    }
}

// Each case is a file, options (choice selects a task, route or line by its number, starting at
// 1), the format label, the points and the warning text. The default takes the first task, as the
// "task.cup" pair shows. None of these readings needs confirmation.
TEST_F(RouteFormats, FixturesGiveTheirPoints) {
    struct Case {
        const char* file;
        RouteOptions options;
        const char* format;
        std::vector<Expected> points;
        const char* warning;
    };
    const Expected kremlin = Named(kKremlin, "Крем");
    const Expected vnukovo = Named(kVnukovo, "Внук");
    const Expected istra = Named(kIstra, "Истр");
    const Expected start = At(kKremlin, "Старт, Ивановское", "Стар");
    const Expected path[] = {At(kKremlin, "Путь над Москвой 1", "Пут1"),
                             At(kVnukovo, "Путь над Москвой 2", "Пут2"),
                             At(kIstra, "Путь над Москвой 3", "Пут3")};
    const Case cases[] = {
        // A task: its named points in order, the placeholders left out; the start met again at
        // the finish is no clash of names.
        {"task.cup", {}, "CUP", {start, kremlin, istra, start},
         "В файле заданий: 2; передаётся задание 1 «Треугольник»."},
        {"task.cup", {2}, "CUP", {kremlin, vnukovo},
         "В файле заданий: 2; передаётся задание 2 «Короткое»."},
        {"waypoints-1251.cup", {}, "CUP", {kremlin, istra}, ""},
        {"waypoints.wpt", {}, "OziExplorer", {kremlin, istra}, ""},
        {"routes.rte", {2}, "OziExplorer", {Named(kDomodedovo, "Домо")}, ""},
        {"line.kml", {}, "KML", {path[0], path[1], path[2]}, ""},
        {"route.kmz", {}, "KMZ", {path[0], path[1], path[2]}, ""},
        {"track.kml", {}, "KML", {At(kKremlin, "Полёт 1", "Пол1"), At(kVnukovo, "Полёт 2", "Пол2")},
         ""},
        {"multi.kml", {}, "KML",
         {kremlin, At(kVnukovo, "Аэропорты 1", "Аэр1"), At(kDomodedovo, "Аэропорты 2", "Аэр2")},
         "Линии 3 «Дорога» не переданы: в файле есть точки, маршрут составлен из них."},
        {"track.gpx", {}, "GPX",
         {At(kKremlin, "Полёт 1", "Пол1"), At(kVnukovo, "Полёт 2", "Пол2"),
          At(kIstra, "Полёт 3", "Пол3")},
         ""},
        {"routes.gpx", {1}, "GPX",
         {Expected{"Шереметьево", "Шере", 55.9726, 37.4146},
          Expected{"Мытищи", "Мыти", 55.9116, 37.7308}},
         ""},
    };
    // what names the file and the choice for failure messages.
    for (const Case& c : cases) {
        const RouteReading reading = ReadRouteFile(kData + c.file, c.options);
        const std::string what = std::string(c.file) + " #" + std::to_string(c.options.choice);
        ExpectPoints(reading, c.points, what);
        EXPECT_EQ(reading.format, c.format) << what;
        EXPECT_EQ(reading.Warning(), c.warning) << what;
        EXPECT_FALSE(reading.NeedsConfirmation()) << what;
    }
}

// Text that is not well-formed UTF-8, even where its bytes have the shape of UTF-8 sequences,
// is read as Windows-1251: names never carry broken UTF-8 on.
TEST_F(RouteFormats, MalformedUtf8IsReadAsWindows1251) {
    // Each name's bytes are either malformed UTF-8 or plain Windows-1251. Where a valid UTF-8
    // prefix comes before the malformed tail, the whole name is still taken byte by byte as
    // Windows-1251, which is why the expectation is Cp1251ToUtf8 of all the bytes.
    const struct {
        const char* what;
        std::string bytes;  // the name as in the file
    } cases[] = {
        {"surrogate", "Гора\xED\xA0\x80"},
        {"overlong", "Гора\xE0\x97\xAB"},
        {"past U+10FFFF", "\xF4\x90\x80\x80"},
        {"no such lead byte", "\xF5\x80\x80\x80"},
        {"plain Windows-1251", "\xC3\xEE\xF0\xE0"},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // The same name appears once in a CUP file (DDMM.mmm with a hemisphere letter) and once in
        // an OziExplorer waypoint file (decimal degrees); both must read it the same way.
        for (const std::string& file :
             {"name,code,country,lat,lon,elev,style\n\"" + bytes +
                  "\",A,RU,5545.120N,03737.050E,100m,1\n",
              "OziExplorer Waypoint File Version 1.1\nWGS 84\nReserved 2\n\n1," + bytes +
                  ",55.752,37.6175\n"}) {
            const RouteReading reading = ReadRouteText(file);
            ASSERT_EQ(reading.points.size(), 1u) << reading.refusal;
            EXPECT_EQ(reading.points[0].name, Cp1251ToUtf8(bytes));
        }
    }
}

// gpsbabel's files of the example route: the same twelve points as the example itself.
TEST_F(RouteFormats, GpsbabelFilesGiveTheExampleRoute) {
    // The example route is three directory levels above the route data.
    const RouteReading example = ReadRouteFile(kData + "../../../examples/moscow-route.gpx");
    ASSERT_EQ(example.points.size(), 12u) << example.refusal;
    for (const char* file : {"gpsbabel-route.kml", "gpsbabel-waypoints.cup",
                             "gpsbabel-waypoints.wpt", "gpsbabel-route.rte"}) {
        const RouteReading reading = ReadRouteFile(kData + file);
        ASSERT_EQ(reading.points.size(), 12u) << file << ": " << reading.refusal;
        // Names and packed positions must match exactly, so gpsbabel's coordinates must round to
        // the same units.
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_EQ(reading.points[i].name, example.points[i].name) << file << " " << i;
            EXPECT_EQ(reading.points[i].position, example.points[i].position) << file << " " << i;
        }
    }
}

// The format is the content's, whatever the name says.
TEST_F(RouteFormats, FormatFromTheContent) {
    // Each fixture is copied under its own name with ".txt" appended; the reading must still find
    // the same format and the same number of points.
    const fs::path dir = fs::path(PELNORA_BIN_DIR) / "test-output" / "route-formats";
    fs::create_directories(dir);
    for (const char* file : {"task.cup", "waypoints.wpt", "route.kmz", "track.gpx"}) {
        const fs::path copy = dir / (std::string(file) + ".txt");
        fs::copy_file(kData + file, copy, fs::copy_options::overwrite_existing);
        const RouteReading original = ReadRouteFile(kData + file);
        const RouteReading renamed = ReadRouteFile(copy.string());
        EXPECT_EQ(renamed.format, original.format) << file;
        EXPECT_EQ(renamed.points.size(), original.points.size()) << file << renamed.refusal;
    }
    fs::remove_all(dir);
}

// Declared here for the refusal cases and defined after them.
std::string Zip(const std::string& name, const std::string& data, bool deflate);

// Each refusal names the problem and its line; nothing else comes back.
TEST_F(RouteFormats, RefusalsNameTheLine) {
    const std::string cupHead = "name,code,country,lat,lon,elev,style\n";
    const std::string oziHead = "OziExplorer Waypoint File Version 1.1\nWGS 84\nReserved 2\ngarmin\n";
    const std::string rteHead = "OziExplorer Route File Version 1.0\nWGS 84\nReserved 1\nReserved 2\n";
    const std::string kmlLine =
        "<kml><Document><Placemark><name>Путь</name><LineString><coordinates>\n"
        "37,55 38,56\n";
    struct Case {
        std::string text;
        RouteOptions options;
        std::string refusal;
    };
    // The CUP cases cover the hemisphere (south or west is refused), coordinates not in DDMM.mmm
    // form, minutes of 75, a missing longitude, an unclosed quote, a task naming an unknown point,
    // a choice past the last task and a line of over 1024 fields.
    const Case cases[] = {
        {cupHead + "\"A\",A,,5545.120N,03737.050E,0m,1\n\"B\",B,,5545.120S,03737.050E,0m,1\n",
         {},
         "Точка 2 «B» (долгота 37.6175, широта -55.752) не может быть передана: прибор хранит "
         "только северную широту и восточную долготу (строка 3)."},
        {cupHead + "\"W\",W,,5545.120N,03737.050W,0m,1\n", {},
         "Точка 1 «W» (долгота -37.6175, широта 55.752) не может быть передана: прибор хранит "
         "только северную широту и восточную долготу (строка 2)."},
        {cupHead + "\"A\",A,,55.752,03737.050E,0m,1\n", {},
         "Точка 1 «A»: широта «55.752» не в виде ГГММ.мммN (строка 2)."},
        {cupHead + "\"A\",A,,5575.000N,03737.050E,0m,1\n", {},
         "Точка 1 «A»: широта «5575.000N» не в виде ГГММ.мммN (строка 2)."},
        {cupHead + "\"A\",A,,5545.120N,,0m,1\n", {}, "Точка 1 «A»: не указана долгота (строка 2)."},
        {cupHead + "\"A,A,,5545.120N,03737.050E\n", {},
         "Файл CUP, строка 2: не закрыты кавычки."},
        {cupHead + "\"A\",A,,5545.120N,03737.050E\n-----Related Tasks-----\n\"T\",\"A\",\"B\"\n",
         {}, "Файл CUP, строка 4: в задании «T» точка «B» не найдена среди точек файла."},
        {cupHead + "\"A\",A,,5545.120N,03737.050E\n-----Related Tasks-----\n\"T\",\"A\"\n", {3},
         "Выбран номер 3, а заданий в файле 1: 1 «T» — 1 точка."},
        {cupHead + std::string(2000, ',') + "\n", {}, "Файл CUP, строка 2: больше 1024 полей."},
        {oziHead + "1,A,55.75,37.61\n2,B,55.75,-37.61\n", {},
         "Точка 2 «B» (долгота -37.61, широта 55.75) не может быть передана: прибор хранит "
         "только северную широту и восточную долготу (строка 6)."},
        {[&] {
             std::string text = rteHead;
             for (int i = 0; i < 1001; ++i) {
                 text += "R,0,A,,\nW,0,1,1,P,55,37\n";
             }
             return text;
         }(),
         {},
         "Файл OziExplorer, строка 2005: больше 1000 маршрутов."},
        {oziHead + "1,A,abc,37.61\n", {},
         "Точка 1 «A»: широта «abc» не является десятичным числом (строка 5)."},
        {rteHead + "R,0,A,,\nW,0,1,1,P,55,37\nX,0\n", {},
         "Файл OziExplorer, строка 7: строка не начинается с R или W."},
        {rteHead + "R,0,A,,\nW,0,1,1,P,55,37\nR,1,B,,\nW,1,1,2,Q,56,38\n", {},
         "В файле несколько маршрутов (2), не выбран ни один: 1 «A» — 1 точка, 2 «B» — 1 точка."},
        {"OziExplorer Waypoint File Version 1.1\nWGS 84\n", {},
         "Файл OziExplorer обрывается на строке 2: нет заголовка из 4 строк."},
        {kmlLine + "-37,55</coordinates></LineString></Placemark></Document></kml>", {},
         "Точка 3 «Путь 3» (долгота -37, широта 55) не может быть передана: прибор хранит "
         "только северную широту и восточную долготу (строка 1)."},
        {kmlLine + "39,57;40,58</coordinates></LineString></Placemark></Document></kml>", {},
         "Точка 3 «Путь 3»: кортежи координат не разделены пробелом (строка 1)."},
        {"<kml><Placemark><name>A</name><LineString><coordinates>1,1</coordinates></LineString>"
         "</Placemark><Placemark><name>B</name><LineString><coordinates>1,1 2,2</coordinates>"
         "</LineString></Placemark></kml>",
         {},
         "В файле несколько линий (2), не выбран ни один: 1 «A» — 1 точка, 2 «B» — 2 точки."},
        {"<gpx><trk><name>A</name><trkseg><trkpt lat='1' lon='1'/></trkseg></trk>"
         "<trk><trkseg><trkpt lat='1' lon='1'/></trkseg></trk></gpx>",
         {},
         "В файле несколько треков (2), не выбран ни один: 1 «A» — 1 точка, 2 — 1 точка."},
        {"<gpx><trk><trkseg><trkpt lat='-1' lon='1'/></trkseg></trk></gpx>", {},
         "Точка 1 «Точка 1» (долгота 1, широта -1) не может быть передана: прибор хранит только "
         "северную широту и восточную долготу (строка 1)."},
        {std::string("PK\x03\x04", 4) + "cut", {},
         "Архив KMZ не прочитан: архив обрывается."},
        {std::string("PK\x03\x04", 4) + std::string(100, 'x'), {},
         "Архив KMZ не прочитан: нет оглавления архива (он обрезан?)."},
        {Zip("readme.txt", "x", false), {}, "В архиве KMZ нет файла KML."},
        {Zip("doc.kml", "<kml>", true), {},
         "Файл маршрута обрывается на строке 1: не закрыт элемент <kml> из строки 1."},
    };
    // Every refusal comes with no points and no question.
    for (const Case& c : cases) {
        const RouteReading reading = ReadRouteText(c.text, c.options);
        EXPECT_EQ(reading.refusal, c.refusal) << c.text.substr(0, 200);
        EXPECT_TRUE(reading.points.empty());
        EXPECT_TRUE(reading.Question().empty());
    }
    // A damaged archive: the entry's bytes changed under its checksum.
    std::string damaged = Zip("doc.kml", "<kml><Placemark/></kml>", false);
    // The entry is stored, not deflated, so its text lies in the archive as it is. Changing one of
    // its bytes leaves the recorded checksum stale.
    damaged[damaged.find("<kml>") + 1] = 'x';
    EXPECT_EQ(ReadRouteText(damaged).refusal,
              "Архив KMZ не прочитан: файл «doc.kml» в архиве повреждён (контрольная сумма).");
}

// A minimal zip of one entry, stored or deflated, built with gpsbabel's neighbour: python.
std::string Zip(const std::string& name, const std::string& data, bool deflate) {
    const fs::path dir = fs::temp_directory_path() / ("pelnora-zip-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "in", std::ios::binary) << data;
    int status = 0;
    kml_test::Run("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'," +
                      std::string(deflate ? "zipfile.ZIP_DEFLATED" : "zipfile.ZIP_STORED") +
                      "); z.write(sys.argv[2], sys.argv[3]); z.close()\" " +
                      kml_test::Quote((dir / "out.zip").string()) + " " +
                      kml_test::Quote((dir / "in").string()) + " " + kml_test::Quote(name),
                  status);
    const std::string zip = kml_test::ReadFile((dir / "out.zip").string());
    fs::remove_all(dir);
    return zip;
}

// Marks saved as GPX and read back as a route: the very bytes the device gave, every unit of
// a minute's ten-thousandths.
TEST_F(RouteFormats, MarksGpxComesBackAsTheDeviceBytes) {
    // A fixed seed, so every run draws the same twelve marks. Latitudes lie below 90° and
    // longitudes below 180°, counted in ten-thousandths of a minute.
    std::mt19937 random(21);
    std::vector<PackedPosition> marks;
    for (int i = 0; i < 12; ++i) {
        const unsigned lat = random() % (90u * 600000u);
        const unsigned lon = random() % (180u * 600000u);
        // Splits a unit count into degrees, minutes and a two-byte fraction, undoing the units sum
        // of the round-trip test.
        const auto angle = [](unsigned units) {
            const unsigned fraction = units % 10000;
            return PackedAngle{static_cast<uint8_t>(units / 600000),
                               static_cast<uint8_t>(units / 10000 % 60),
                               static_cast<uint8_t>(fraction >> 8),
                               static_cast<uint8_t>(fraction & 0xFF)};
        };
        const PackedAngle a = angle(lat);
        const PackedAngle b = angle(lon);
        marks.push_back({a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]});
    }
    // The marks saved as GPX and read back as a route must give back each mark's eight bytes
    // exactly.
    const RouteReading reading = ReadRouteText(BuildMarksGpx(marks, "m"));
    ASSERT_EQ(reading.points.size(), 12u) << reading.refusal;
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(reading.points[i].position, marks[i]) << i;
    }
}

// What the route page saves, in each format: read back as the same points and device names,
// by us and by gpsbabel.
TEST_F(RouteFormats, SavedRoutesReadBack) {
    // The line's three points, plus two more. One carries a device name with & and <, which the
    // XML writers must escape. The other has a latitude of one fraction unit, a longitude of
    // 179.99, and a name with a quote and a comma. Its device name is empty, so it comes from the
    // name.
    std::vector<RoutePoint> points = ReadRouteFile(kData + "line.kml").points;
    ASSERT_EQ(points.size(), 3u);
    points[1].deviceName = "Ab&<";
    points.push_back({PackPosition(1.0 / 600000, 179.99), "Кавычка \" и, запятая", ""});
    const fs::path dir = fs::path(PELNORA_BIN_DIR) / "test-output" / "route-saved";
    fs::create_directories(dir);
    struct Case {
        RouteFileFormat format;
        const char* babel;
    };
    for (const Case c : {Case{RouteFileFormat::Gpx, "gpx"}, Case{RouteFileFormat::Kml, "kml"},
                         Case{RouteFileFormat::Cup, "cup"}}) {
        const std::string path =
            (dir / ("route." + std::string(RouteFileFormatOf(c.format).extension))).string();
        ASSERT_TRUE(WriteRouteFile(c.format, path, points)) << path;
        const RouteReading reading = ReadRouteFile(path);
        ASSERT_EQ(reading.points.size(), points.size()) << path << reading.refusal;
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(reading.points[i].position, points[i].position) << path << " " << i;
            // Compares the device bytes each point yields, so a derived device name has to come
            // out the same as before the save.
            EXPECT_EQ(DeviceNameOf(reading.points[i]), DeviceNameOf(points[i])) << path << " " << i;
        }
        // gpsbabel's CUP reader takes no comma inside quotes: its file has the last point
        // under a plain name.
        std::vector<RoutePoint> plain = points;
        plain.back().name = "Край";
        ASSERT_TRUE(WriteRouteFile(c.format, path, plain)) << path;
        int status = 0;
        // gpsbabel reads the saved file and writes unicsv to standard output, with errors merged
        // in. The check only looks for the far-east longitude and a numbered device name.
        const std::string csv = kml_test::Run(std::string("gpsbabel -i ") + c.babel + " -f " +
                                                  kml_test::Quote(path) +
                                                  " -x transform,wpt=rte,del -o unicsv -F - 2>&1",
                                              status);
        EXPECT_EQ(status, 0) << csv;
        EXPECT_NE(csv.find("179.99"), std::string::npos) << path << "\n" << csv;
        EXPECT_NE(csv.find("Пут1"), std::string::npos) << path << "\n" << csv;
        // A CUP file is not XML, so only GPX and KML are checked for well-formedness.
        if (c.format != RouteFileFormat::Cup) {
            EXPECT_TRUE(kml_test::XmlWellFormed(path)) << path;
        }
    }
    fs::remove_all(dir);
}

// The SimLink base supplies a simulator (m_sim) and a link (m_link) connected to it.
class RouteFormatsUpload : public sim_test::SimLink {};

// The bytes a format's route goes out as: position and device name per point.
TEST_F(RouteFormatsUpload, BytesSent) {
    for (const char* file : {"task.cup", "waypoints.wpt", "line.kml", "route.kmz", "track.gpx"}) {
        m_sim.ClearReceived();
        const RouteReading reading = ReadRouteFile(kData + file);
        ASSERT_FALSE(reading.Refused()) << reading.refusal;
        ASSERT_TRUE(m_link.UploadRoute(reading.points));
        // Waits up to 3000 ms for the simulator to receive one route.
        ASSERT_TRUE(m_sim.WaitForRoute(1, 3000)) << file;
        // The first byte is the point count times 12: per point, 8 position bytes followed by 4
        // device-name bytes.
        Bytes expected{static_cast<uint8_t>(reading.points.size() * 12)};
        for (const RoutePoint& point : reading.points) {
            const DeviceName name = DeviceNameOf(point);
            expected.insert(expected.end(), point.position.begin(), point.position.end());
            expected.insert(expected.end(), name.begin(), name.end());
        }
        EXPECT_EQ(m_sim.Received().routeBytes, expected) << file;
    }
    // The line's points keep their numbered device names: "Пут1" in device codes.
    const RouteReading line = ReadRouteFile(kData + "line.kml");
    EXPECT_EQ(DeviceNameOf(line.points[0]), (DeviceName{0xA8, 0x79, 0xBF, 0x31}));
}

// DeviceNameProblem returns an empty string for a valid name, and otherwise a message naming the
// problem. Length is counted in characters, not bytes: "Кре" takes six UTF-8 bytes but is reported
// as 3.
TEST_F(RouteFormats, DeviceNameChecks) {
    struct Case {
        const char* name;
        const char* problem;
    };
    const Case cases[] = {
        {"Крем", ""},        {"AB12", ""},
        {"Кре", "нужно 4 символа, а не 3"},
        {"Кремль", "нужно 4 символа, а не 6"},
        {"Кр№м", "символа «№» нет в приборе"},
        {"Kr\tm", "символа «\t» нет в приборе"},
        {"漢字ab", "символа «漢» нет в приборе"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceNameProblem(c.name), c.problem) << c.name;
    }
    // With no device name set, the device name is the first four characters of the name. Once a
    // device name is set, it is used instead.
    RoutePoint point{PackPosition(1, 1), "Кремль", ""};
    EXPECT_EQ(DeviceNameText(point), "Крем");
    point.deviceName = "Kr01";
    EXPECT_EQ(DeviceNameOf(point), ToDeviceName("Kr01"));
}

}  // namespace
