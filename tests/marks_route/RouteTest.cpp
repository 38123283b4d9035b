// Route: reading KML and GPX, device names, refusals, questions and the upload against
// the simulator.

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "link/DataFormats.h"
#include "link/DeviceException.h"
#include "marks_route/Route.h"
#include "support/StubTransport.h"
#include "tracks/SimLink.h"

namespace fs = std::filesystem;
using sim_test::Bytes;
using sim_test::Logged;
using sim_test::Sent;

namespace {

using Name = std::array<uint8_t, 4>;

const PackedPosition kMoscow = {0x37, 0x2D, 0x0D, 0x98, 0x25, 0x25, 0x01, 0x7C};

std::string Kml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n" +
           body + "</Document></kml>\n";
}

// Ends with a newline, so each Placemark written by this helper takes one line of its own. The
// refusals' line numbers depend on that.
std::string Placemark(const std::string& name, const std::string& coordinates) {
    return "<Placemark><name>" + name + "</name><Point><coordinates>" + coordinates +
           "</coordinates></Point></Placemark>\n";
}

// Gives count points with the same coordinates and the names P0, P1 and so on. The upload tests
// use these names to find the last point's name bytes.
std::string Placemarks(int count) {
    std::string body;
    for (int i = 0; i < count; ++i) {
        body += Placemark("P" + std::to_string(i), "37.6173,55.7558");
    }
    return Kml(body);
}

std::string Gpx(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n" +
           body + "</gpx>\n";
}

// The tag is either wpt or rtept. Latitude and longitude go in as raw attribute text, so the tests
// can pass empty, spaced or malformed values.
std::string GpxPoint(const std::string& tag, const std::string& name, const std::string& lat,
                     const std::string& lon) {
    return "<" + tag + " lat=\"" + lat + "\" lon=\"" + lon + "\"><name>" + name + "</name></" +
           tag + ">\n";
}

// Records a failure on a refusal but still returns the reading, so the test goes on and reports
// its later checks too.
RouteReading Read(const std::string& text) {
    RouteReading reading = ReadRouteText(text);
    EXPECT_FALSE(reading.Refused()) << reading.refusal;
    return reading;
}

std::vector<RoutePoint> Parse(const std::string& text) {
    return Read(text).points;
}

std::vector<std::string> Names(const std::vector<RoutePoint>& points) {
    std::vector<std::string> names;
    for (const RoutePoint& p : points) {
        names.push_back(p.name);
    }
    return names;
}

// Collects the number of each entry as it was counted in the file, which is not the entry's index
// in the vector.
std::vector<std::size_t> Numbers(const std::vector<RouteEntry>& entries) {
    std::vector<std::size_t> numbers;
    for (const RouteEntry& e : entries) {
        numbers.push_back(e.number);
    }
    return numbers;
}

// A refusal hands back nothing but its text.
void ExpectRefused(const RouteReading& reading, const std::string& why, const std::string& what) {
    // what labels the failing case in the gtest output.
    EXPECT_EQ(reading.refusal, why) << what;
    EXPECT_TRUE(reading.points.empty()) << what;
    EXPECT_TRUE(reading.withoutPosition.empty()) << what;
    EXPECT_TRUE(reading.Question().empty()) << what;
}

class RouteText : public ::testing::Test {
protected:
    // Each test fills the device character table before any name is converted, so ToDeviceName and
    // the readers work with the table built.
    void SetUp() override { BuildDeviceCharTable(); }
};

TEST_F(RouteText, DeviceNames) {
    struct Case {
        const char* name;
        Name bytes;
    };
    // As these cases show, a device name is four bytes, padded with zeros. A character outside
    // Windows-1251 becomes 0x3F. With "№" the name stops there and the rest is zero-filled: "№12"
    // gives all zeros and "Ab№c" keeps only "Ab".
    const Case cases[] = {
        {"Москва", {0x4D, 0x6F, 0x63, 0xBA}}, {"Тверь", {0x54, 0xB3, 0x65, 0x70}},
        {"A1", {0x41, 0x31, 0x00, 0x00}},     {"Ёлка", {0xA2, 0xBB, 0xBA, 0x61}},
        {"№12", {0x00, 0x00, 0x00, 0x00}},    {"Ab№c", {0x41, 0x62, 0x00, 0x00}},
        {"", {0x00, 0x00, 0x00, 0x00}},       {"Z", {0x5A, 0x00, 0x00, 0x00}},
        {"Самара", {0x43, 0x61, 0xBC, 0x61}}, {"ёж", {0xB5, 0xB6, 0x00, 0x00}},
        {"漢A", {0x3F, 0x41, 0x00, 0x00}},  // no Windows-1251 form: a question mark
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToDeviceName(c.name), c.bytes) << c.name;
    }
}

TEST_F(RouteText, PlacemarksInDocumentOrderParentsFirst) {
    // Nesting, wrong-case and prefixed tags, and a LineString-only Placemark are mixed here, to
    // check which elements count as points and in what order.
    const std::string text =
        Kml("<Folder><name>outer</name>\n"
            "  <Folder>" +
            Placemark("A", "1,2") +
            "</Folder>\n"
            "  <Placemark><name>B</name><Point><coordinates>3,4</coordinates></Point>\n"
            "    <Placemark><name>C</name></Placemark>\n"
            "  </Placemark>\n"
            "</Folder>\n"
            "<placemark><name>lower</name></placemark>\n"
            "<kml:Placemark><name>prefixed</name></kml:Placemark>\n"
            "<Placemark><name>D</name><LineString><coordinates>5,6 7,8</coordinates></LineString>"
            "</Placemark>\n" +
            Placemark("E", "9,10"));
    const RouteReading reading = Read(text);
    // Every kml Placemark gets a number in document order, parent before child: A 1, B 2, C 3,
    // prefixed 4, D 5, E 6. Only A, B and E have a Point, and lower-case placemark is not counted
    // at all.
    EXPECT_EQ(Names(reading.points), (std::vector<std::string>{"A", "B", "E"}));
    EXPECT_EQ(reading.format, "KML");
    ASSERT_EQ(reading.points.size(), 3u);
    // "1,2" is longitude 1, latitude 2, and the packed form puts the latitude's bytes first. This
    // shows the order is swapped from the text.
    EXPECT_EQ(reading.points[0].position, (PackedPosition{2, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(reading.points[1].position, (PackedPosition{4, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(reading.points[2].position, (PackedPosition{10, 0, 0, 0, 9, 0, 0, 0}));
    // No Point: named, never sent as 0°N 0°E; a prefixed Placemark counts. A line beside the
    // points is left out, said in the warning.
    EXPECT_EQ(Numbers(reading.withoutPosition), (std::vector<std::size_t>{3, 4}));
    EXPECT_EQ(reading.withoutPosition[1].name, "prefixed");
    EXPECT_EQ(reading.Question(),
              "В файле нет координат у точек 3 «C», 4 «prefixed»; они не будут переданы. "
              "Передать маршрут из 3 точек?");
    EXPECT_EQ(reading.Warning(),
              "Линии 5 «D» не переданы: в файле есть точки, маршрут составлен из них.");
}

TEST_F(RouteText, CoordinatesText) {
    struct Case {
        const char* coordinates;
        PackedPosition position;
    };
    // Each row must give the same position as its first coordinate tuple. Altitude, whitespace
    // around the numbers and a leading plus are accepted, and so is exponent notation.
    const Case cases[] = {
        {"37.6173,55.7558", kMoscow},
        {"37.6173,55.7558,120", kMoscow},
        {"37.6173,55.7558,-1.5e2\n", kMoscow},
        {"37.6173 , 55.7558", kMoscow},
        {"\n\t 37.6173,55.7558 38,56,0 39,57,0\n", kMoscow},  // further tuples ignored
        {"37.6173;55.7558", kMoscow},                         // any one separator
        {"+37.6173,+55.7558", kMoscow},
        {"3.76173e1,5.57558E+1", kMoscow},
        {"0.5,60", {0x3C, 0, 0, 0, 0x00, 0x1E, 0x00, 0x00}},
        {"-0,0", {}},
        {"180,90", PackPosition(90, 180)},
    };
    for (const Case& c : cases) {
        const std::vector<RoutePoint> route = Parse(Kml(Placemark("P", c.coordinates)));
        ASSERT_EQ(route.size(), 1u) << c.coordinates;
        EXPECT_EQ(route[0].position, c.position) << "\"" << c.coordinates << "\"";
    }
}

// A position that is no finite decimal number or lies off the device's range refuses the
// whole file, naming the point; nothing is read as 0.
#define TUPLE_RULE \
    "нужно два или три числа через запятую (долгота, широта, высота) с десятичной точкой"
TEST_F(RouteText, BadCoordinatesRefuseTheFile) {
    struct Case {
        const char* coordinates;
        const char* problem;
    };
    // Each problem text follows the point name and comes before the line number. An invalid number
    // is quoted as written; an out-of-range value is shown as a number.
    const Case cases[] = {
        {"nan,55", "долгота «nan» не является десятичным числом"},
        {"37,inf", "широта «inf» не является десятичным числом"},
        {"1e400,55", "долгота «1e400» не является десятичным числом"},
        {"37,-1e400", "широта «-1e400» не является десятичным числом"},
        {"0x25,55", "долгота «0x25» не является десятичным числом"},
        {"37,0x25", "широта «0x25» не является десятичным числом"},
        {"", "не указана долгота"},
        {"  \n ", "не указана долгота"},
        {",55", "не указана долгота"},
        {"37.6173", "не указана широта"},
        {"37.6173,", "не указана широта"},
        {"abc,55", "долгота «abc» не является десятичным числом"},
        {"37.6173,x", "широта «x» не является десятичным числом"},
        {"37.6,55.7abc", "широта «55.7abc» не является десятичным числом"},
        {"1.2.3,4", "долгота «1.2.3» не является десятичным числом"},
        {"37.6 55.7", "долгота и широта не разделены запятой"},
        // Exactly two or three numbers: decimal commas are not read as a shorter position.
        {"37,6,55,7", "координаты «37,6,55,7» — " TUPLE_RULE},
        {"37.6,55.7,120,5 38,56", "координаты «37.6,55.7,120,5» — " TUPLE_RULE},
        {"37.6,55.7,", "координаты «37.6,55.7,» — " TUPLE_RULE},
        {"37.6,55.7,x", "координаты «37.6,55.7,x» — " TUPLE_RULE},
        {"37,95", "широта 95 больше 90 градусов"},
        {"37,90.0001", "широта 90.0001 больше 90 градусов"},
        {"200,55", "долгота 200 больше 180 градусов"},
        {"256,10", "долгота 256 больше 180 градусов"},
    };
    for (const Case& c : cases) {
        const RouteReading reading =
            ReadRouteText(Kml(Placemark("Good", "37,55") + Placemark("Bad", c.coordinates)));
        ExpectRefused(reading, std::string("Точка 2 «Bad»: ") + c.problem + " (строка 4).",
                      c.coordinates);
    }
    // A negative longitude is in range as a number, but the refusal for it is a different one: it
    // quotes both values and names the hemisphere rule instead of a parse problem.
    const RouteReading west = ReadRouteText(Kml(Placemark("West", "-37.6,55.7")));
    ExpectRefused(west,
                  "Точка 1 «West» (долгота -37.6, широта 55.7) не может быть передана: прибор "
                  "хранит только северную широту и восточную долготу (строка 3).",
                  "west");
    // An empty coordinates element is a bad position, not a missing one; a nameless point
    // is named by its number.
    EXPECT_EQ(ReadRouteText(Kml("<Placemark><Point><coordinates/></Point></Placemark>")).refusal,
              "Точка 1: не указана долгота (строка 3).");
    // A 60-character name is cut to its first 40 characters followed by an ellipsis in the
    // refusal.
    EXPECT_EQ(ReadRouteText(Kml(Placemark(std::string(60, 'x'), "nan,1"))).refusal,
              "Точка 1 «" + std::string(40, 'x') +
                  "…»: долгота «nan» не является десятичным "
                  "числом (строка 3).");
}
#undef TUPLE_RULE

// Names and values quoted in a refusal or a warning never reach the terminal raw: ESC, BEL,
// DEL and the 8-bit CSI (as bytes or as character references) are written out as \xHH.
TEST_F(RouteText, QuotedTextHasItsControlCharactersEscaped) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // Each case is the name in the file and the text that should show for it. The second case has
    // character references that decode to ESC and BEL; the third has DEL and the two-byte UTF-8
    // form of 0x9B, which comes out as one escape.
    const Case cases[] = {
        {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
        {"&#x1b;[2J&#7;", "\\x1B[2J\\x07"},
        {"a\x7f\xc2\x9b"
         "1m",
         "a\\x7F\\x9B"
         "1m"},
    };
    for (const Case& c : cases) {
        const RouteReading reading = ReadRouteText(Kml(Placemark(c.name, "nan,1")));
        // An rfind from position 0 that returns 0 means the refusal starts with this text; the
        // line-number tail is left unchecked.
        EXPECT_EQ(reading.refusal.rfind(
                      "Точка 1 «" + c.shown + "»: долгота «nan» не является десятичным числом", 0),
                  0u)
            << reading.refusal;
    }
    // Two names with ESC inside, read together. The check below only asks that no raw ESC reaches
    // the warning, whatever the warning says.
    const RouteReading same = ReadRouteText(Kml(Placemark("AB\x1b"
                                                          "C",
                                                          "1,1") +
                                                Placemark("AB\x1b"
                                                          "D",
                                                          "2,2")));
    EXPECT_EQ(same.Warning().find('\x1b'), std::string::npos) << same.Warning();
    // The file name quoted in a read failure is escaped the same way.
    EXPECT_EQ(ReadRouteFile("no\x1b[2Jsuch.kml").refusal.find('\x1b'), std::string::npos);
}

// A direct Point (the first of them) or every Point of a MultiGeometry.
TEST_F(RouteText, PositionFromPointOrMultiGeometry) {
    // deep has its Point only inside a MultiGeometry. second has its coordinates one level too
    // deep, in foo, so it has no position. first has two direct Points.
    const RouteReading reading =
        Read(Kml("<Placemark><name>deep</name><MultiGeometry><Point><coordinates>1,2</coordinates>"
                 "</Point></MultiGeometry></Placemark>\n"
                 "<Placemark><name>second</name><Point><foo><coordinates>1,2</coordinates></foo>"
                 "</Point></Placemark>\n"
                 "<Placemark><name>first</name><Point><coordinates>1,2</coordinates></Point>"
                 "<Point><coordinates>3,4</coordinates></Point></Placemark>\n"));
    ASSERT_EQ(reading.points.size(), 2u);
    EXPECT_EQ(Names(reading.points), (std::vector<std::string>{"deep", "first"}));
    // "first" takes its first Point, "1,2", and not the later "3,4".
    EXPECT_EQ(reading.points[1].position, (PackedPosition{2, 0, 0, 0, 1, 0, 0, 0}));
    // Only "second" is missing a position, and it is reported as entry 2.
    EXPECT_EQ(Numbers(reading.withoutPosition), (std::vector<std::size_t>{2}));
}

TEST_F(RouteText, NamesAreDecodedAndCondensed) {
    const std::string point = "<Point><coordinates>1,2</coordinates></Point>";
    // The names test whitespace collapsing and trimming, entity and character-reference decoding,
    // a missing name, a name made of child markup, and a CDATA name.
    const std::vector<RoutePoint> route = Parse(
        Kml(Placemark("  Мос \n\t ква  ", "1,2") + Placemark("A&amp;B &#x41;", "1,2") +
            "<Placemark>" + point + "</Placemark>\n<Placemark><name><b>bold</b></name>" + point +
            "</Placemark>\n<Placemark><name><![CDATA[<x>]]></name>" + point + "</Placemark>\n"));
    // A missing name and a name given only as child markup both read as empty. CDATA text is kept
    // as is, angle brackets included.
    EXPECT_EQ(Names(route), (std::vector<std::string>{"Мос ква", "A&B A", "", "", "<x>"}));
}

// Nothing to send, or entries left out: the reading says so and asks; the texts are fixed.
TEST_F(RouteText, EmptyRoutesAndLeftOutEntriesAsk) {
    struct Case {
        std::string text;
        std::size_t points;
        const char* question;
    };
    std::string lines;
    // Twelve Placemarks without a Point: enough to go past the ten that the question names one by
    // one.
    for (int i = 0; i < 12; ++i) {
        lines += "<Placemark><name>L" + std::to_string(i) + "</name></Placemark>";
    }
    // Each case is the text, the number of points kept and the exact question. An empty file, an
    // empty kml root and an empty gpx all ask whether to clear the device's route.
    const Case cases[] = {
        {Kml(""), 0, "В файле нет точек маршрута. Стереть маршрут в приборе?"},
        {"<kml/>", 0, "В файле нет точек маршрута. Стереть маршрут в приборе?"},
        {Gpx(""), 0, "В файле нет точек маршрута. Стереть маршрут в приборе?"},
        {Kml("<Placemark><name>Путь</name><LineString/></Placemark><Placemark><name>Без места"
             "</name></Placemark><Placemark/>"),
         0,
         "В файле нет точек маршрута: нет координат у точек 2 «Без места», 3. Стереть маршрут в "
         "приборе?"},
        {Kml(Placemark("A", "1,2") + lines), 1,
         "В файле нет координат у точек 2 «L0», 3 «L1», 4 «L2», 5 «L3», 6 «L4», 7 «L5», 8 «L6», "
         "9 «L7», 10 «L8», 11 «L9» и ещё 2; они не будут переданы. Передать маршрут из 1 "
         "точки?"},
        {Gpx(GpxPoint("wpt", "A", "55", "37") + "<wpt><name>Без места</name></wpt>" +
             GpxPoint("wpt", "B", "55", "37")),
         2,
         "В файле нет координат у точек 2 «Без места»; они не будут переданы. Передать маршрут "
         "из 2 точек?"},
    };
    // Every case needs confirmation, even the ones with no points at all. The concern is always
    // the start of the question.
    for (const Case& c : cases) {
        const RouteReading reading = Read(c.text);
        EXPECT_TRUE(reading.NeedsConfirmation()) << c.text;
        EXPECT_EQ(reading.points.size(), c.points) << c.text;
        EXPECT_EQ(reading.Question(), c.question) << c.text;
        // Concern() is tested as the start of Question(), so whatever confirmation asks for must
        // begin with the concern text.
        EXPECT_EQ(reading.Question().rfind(reading.Concern(), 0), 0u);
    }
    const RouteReading plain = Read(Kml(Placemark("A", "1,2")));
    EXPECT_FALSE(plain.NeedsConfirmation());
    EXPECT_TRUE(plain.Concern().empty());
    EXPECT_TRUE(plain.Question().empty());
}

TEST_F(RouteText, SameDeviceNamesAreNamed) {
    // Москва and Москворецкая share their first four characters, and with them their four-byte
    // device name. Москвич shares it with Москва too. "Ab№c" cuts to "Ab", the same as the next
    // name.
    const RouteReading reading =
        Read(Kml(Placemark("Москва", "1,2") + Placemark("Тверь", "1,2") +
                 "<Placemark><name>Трасса</name><LineString/></Placemark>" +
                 Placemark("Москворецкая", "1,2") + Placemark("Ab№c", "1,2") +
                 Placemark("Ab", "1,2") + Placemark("Москвич", "1,2")));
    // Three pairs. Each pair names the first point with that device name together with the later
    // one.
    ASSERT_EQ(reading.sameDeviceName.size(), 3u);
    EXPECT_EQ(reading.sameDeviceName[0].first.number, 1u);
    // The line Трасса is entry 3, so the points after it keep their file numbers: Москворецкая is
    // 4, not 3.
    EXPECT_EQ(reading.sameDeviceName[0].second.number, 4u);  // numbered in the file
    EXPECT_EQ(reading.Warning(),
              "В приборе будут одинаковые имена у точек 1 «Москва» и 4 «Москворецкая»; 5 «Ab№c» "
              "и 6 «Ab»; 1 «Москва» и 7 «Москвич». Линии 3 «Трасса» не переданы: в файле есть "
              "точки, маршрут составлен из них.");
    EXPECT_TRUE(
        Read(Kml(Placemark("Москва", "1,2") + Placemark("Тверь", "1,2"))).Warning().empty());
}

TEST_F(RouteText, GpxRoutesAndWaypoints) {
    // The rte's rtept, in order; waypoints are not the route, and the warning says so.
    RouteReading reading = Read(Gpx(GpxPoint("wpt", "W", "1", "1") + "<rte><name>r</name>" +
                                    GpxPoint("rtept", "Москва", "55.7558", "37.6173") +
                                    GpxPoint("rtept", "B", " 2 ", "1") + "</rte><rte/>"));
    // The waypoint W and the empty second rte are left out. Only the rtept of the first route are
    // taken, in order.
    EXPECT_EQ(Names(reading.points), (std::vector<std::string>{"Москва", "B"}));
    ASSERT_EQ(reading.points.size(), 2u);
    EXPECT_EQ(reading.points[0].position, kMoscow);
    // The " 2 " latitude, with spaces around it, is read as 2.
    EXPECT_EQ(reading.points[1].position, (PackedPosition{2, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(reading.Warning(), "Путевые точки (1) не переданы: передаётся маршрут.");
    // Several routes: none is taken without a choice.
    const std::string two = Gpx("<rte><name>r</name>" + GpxPoint("rtept", "A", "1", "1") +
                                GpxPoint("rtept", "B", "2", "2") + "</rte><rte>" +
                                GpxPoint("rtept", "C", "3", "3") + "</rte>");
    // With two routes that have points, the reading refuses and names each route's point count.
    // choices gives the caller the list to choose from.
    reading = ReadRouteText(two);
    EXPECT_EQ(reading.refusal,
              "В файле несколько маршрутов (2), не выбран ни один: 1 «r» — 2 точки, 2 — 1 точка.");
    EXPECT_TRUE(reading.points.empty());
    ASSERT_EQ(reading.choices.size(), 2u);
    EXPECT_EQ(reading.choices[0].points, 2u);
    // Routes are chosen by numbers that start at 1. {2} picks the route with the single point C.
    EXPECT_EQ(Names(ReadRouteText(two, {2}).points), (std::vector<std::string>{"C"}));
    // A number past the count is refused, with the same list of routes in the refusal.
    EXPECT_EQ(ReadRouteText(two, {3}).refusal,
              "Выбран номер 3, а маршрутов в файле 2: 1 «r» — 2 точки, 2 — 1 точка.");
    // No route (or an empty one): every waypoint, wherever Placemarks are.
    reading = Read(Gpx("<rte/>" + GpxPoint("wpt", "A", "1", "2") +
                       "<extensions><Placemark><Point><coordinates>5,5</coordinates></Point>"
                       "</Placemark></extensions>" +
                       GpxPoint("wpt", "B", "3", "4")));
    EXPECT_EQ(Names(reading.points), (std::vector<std::string>{"A", "B"}));
    // A KML document holds no GPX points, whatever the words in it.
    reading = Read(Kml("<gpx>" + GpxPoint("wpt", "A", "1", "2") + "</gpx>"));
    EXPECT_TRUE(reading.points.empty());

    struct Refusal {
        std::string lat;
        std::string lon;
        const char* problem;
    };
    // GPX values are refused with the same texts as KML ones. A latitude with two numbers in it is
    // quoted as a whole.
    const Refusal refusals[] = {
        {"nan", "37", "широта «nan» не является десятичным числом"},
        {"55", "", "не указана долгота"},
        {"55", "0x25", "долгота «0x25» не является десятичным числом"},
        {"95", "37", "широта 95 больше 90 градусов"},
        {"55", "200", "долгота 200 больше 180 градусов"},
        {"55 56", "37", "широта «55 56» не является десятичным числом"},
    };
    for (const Refusal& r : refusals) {
        ExpectRefused(ReadRouteText(Gpx("<rte>" + GpxPoint("rtept", "Ok", "1", "1") +
                                        GpxPoint("rtept", "X", r.lat, r.lon) + "</rte>")),
                      std::string("Точка 2 «X»: ") + r.problem + " (строка 4).",
                      r.lat + "/" + r.lon);
    }
    // A negative latitude is refused with both values, longitude given first as in the KML
    // refusal.
    ExpectRefused(ReadRouteText(Gpx(GpxPoint("wpt", "S", "-55", "37"))),
                  "Точка 1 «S» (долгота 37, широта -55) не может быть передана: прибор хранит "
                  "только северную широту и восточную долготу (строка 3).",
                  "south");
    // 256 waypoints: one more than the limit. The refusal gives the count before anything is sent.
    std::string many;
    for (int i = 0; i < 256; ++i) {
        many += GpxPoint("wpt", "P", "1", "1");
    }
    EXPECT_EQ(ReadRouteText(Gpx(many)).refusal,
              "Маршрут содержит 256 точек, а прибор принимает не более 255 точек.");
}

TEST_F(RouteText, CountsUpToTheLimit) {
    // 255 points are accepted and 256 are refused, so the limit is inclusive at 255.
    EXPECT_EQ(Parse(Placemarks(255)).size(), 255u);
    ExpectRefused(ReadRouteText(Placemarks(256)),
                  "Маршрут содержит 256 точек, а прибор принимает не более 255 точек.", "256");
}

// Parser errors in Russian, at the line where they are; a cut-off file where it ends.
TEST_F(RouteText, ParserErrorsNameTheLine) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"<kml>\n<Document>\n<Placemark>\n<name>A</name>\n\n\n",
         "Файл маршрута обрывается на строке 4: не закрыт элемент <Placemark> из строки 3."},
        {"<kml>\r\n<Document>\r\n<Placemark>\r\n<name>A</na",
         "Файл маршрута обрывается на строке 4: не закончен закрывающий тег из строки 4."},
        {"<kml>\n<Document>\n<Placemark a=\"1\n\n",
         "Файл маршрута обрывается на строке 3: не закончен тег <Placemark из строки 3."},
        {"<kml>\n<!-- a\nb\n",
         "Файл маршрута обрывается на строке 3: не закончен комментарий из строки 2."},
        {"<kml>\n<name><![CDATA[x\n",
         "Файл маршрута обрывается на строке 2: не закончен раздел CDATA из строки 2."},
        {"<kml>\n<Document>\n<Placemark>\n<name>A</nam>\n</Placemark></Document></kml>\n",
         "Файл маршрута не является правильным XML-документом (строка 4, столбец 8: "
         "закрывающий тег не совпадает с открытым элементом)."},
        {"<kml>\n\t<a b=1 b=2/></kml>",
         "Файл маршрута не является правильным XML-документом (строка 2, столбец 9: "
         "неправильный элемент)."},
        {"<kml>\n<a b=x\"y\"/></kml>",
         "Файл маршрута не является правильным XML-документом (строка 2, столбец 7: "
         "неправильные атрибуты элемента)."},
    };
    for (const Case& c : cases) {
        ExpectRefused(ReadRouteText(c.text), c.message, c.text);
    }
}

TEST_F(RouteText, RefusedTexts) {
    // Nesting 20000 Folder elements deep is refused, even when the tags are balanced.
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<Folder>";
    for (int i = 0; i < 20000; ++i)
        deep += "</Folder>";
    // Unbalanced start tags with an odd byte in place of a name, also 20000 deep.
    std::string deepOdd;  // bytes from 0x7F up start an element for the parser
    for (int i = 0; i < 20000; ++i)
        deepOdd += "<\x7F>";
    const std::string refused[] = {
        "",
        "   \n",
        "<?xml version=\"1.0\"?>\n",                  // no element at all
        Kml("<Placemark><name>A</name>"),             // unclosed
        Kml("<Placemark><name>A</nam></Placemark>"),  // mismatched end tag
        "not xml at all",
        std::string("<kml>\0<Placemark/></kml>", 25),  // binary
        Kml(deep),
        "<kml>" + deepOdd,
    };
    // Only the refusal itself is checked here, not its text.
    for (const std::string& text : refused) {
        const RouteReading reading = ReadRouteText(text);
        EXPECT_TRUE(reading.Refused()) << text.substr(0, 80);
        EXPECT_TRUE(reading.points.empty());
    }
}

// Markup that would cost the parser seconds or hundreds of megabytes is refused before it
// is built.
TEST_F(RouteText, MarkupIsBounded) {
    // 100000 attributes on a single element. The refusal names the element and its line.
    std::string attributes = "<kml><Document a0=\"\"";
    for (int i = 1; i < 100000; ++i) {
        attributes += " a" + std::to_string(i) + "=\"\"";
    }
    attributes += "/></kml>";
    EXPECT_EQ(ReadRouteText(attributes).refusal,
              "Файл маршрута содержит слишком много атрибутов XML (строка 1, элемент "
              "<Document>).");
    // 50000 empty elements and 50000 empty comments, plus the kml root: the bound of 100000 is
    // passed only if comments count toward it.
    std::string elements = "<kml>";
    for (int i = 0; i < 100000; ++i) {
        elements += i % 2 == 0 ? "<a/>" : "<!---->";
    }
    EXPECT_EQ(ReadRouteText(elements + "</kml>").refusal,
              "Файл маршрута содержит слишком много разметки XML (больше 100000 элементов).");
    // One byte over 8 MiB of spaces is refused on size alone.
    EXPECT_EQ(ReadRouteText(std::string((8u << 20) + 1, ' ')).refusal,
              "Файл маршрута слишком велик (больше 8 МБ).");
    // What a generous file of 255 points holds is read.
    std::string rich = "<kml xmlns=\"k\" xmlns:gx=\"g\"><Document>";
    for (int i = 0; i < 255; ++i) {
        rich += "<Placemark id=\"p" + std::to_string(i) +
                "\"><name>P</name><description><![CDATA[<b>x</b>]]></description>"
                "<styleUrl>#s</styleUrl><ExtendedData>";
        for (int k = 0; k < 100; ++k) {
            rich += "<Data name=\"d\" a=\"1\" b=\"2\"><value>v</value></Data>";
        }
        rich += "</ExtendedData><Point><coordinates>37,55,0</coordinates></Point></Placemark>";
    }
    EXPECT_EQ(Parse(rich + "</Document></kml>").size(), 255u);
}

TEST_F(RouteText, ReasonableNestingIsRead) {
    std::string body;
    // Each level hides a tag-like text in an attribute value, a comment and a CDATA section. None
    // of it may count as nesting, so the depth stays 200 and the single point is found.
    for (int i = 0; i < 200; ++i)
        body += "<Folder a=\"x>y\"><!-- <Folder> --><![CDATA[<Folder>]]>";
    body += Placemark("In", "1,2");
    for (int i = 0; i < 200; ++i)
        body += "</Folder>";
    EXPECT_EQ(Parse(Kml(body)).size(), 1u);
}

TEST_F(RouteText, FindPlacemarksFromAnyNode) {
    TiXmlDocument doc;
    doc.Parse(Kml("<Folder>" + Placemark("A", "1,2") + "</Folder>" + Placemark("B", "3,4")).c_str(),
              nullptr, TIXML_ENCODING_UTF8);
    ASSERT_FALSE(doc.Error());
    std::vector<const TiXmlElement*> all;
    // Started at the document, the search finds Placemarks in Folders and at the top level alike.
    FindPlacemarks(&doc, all);
    ASSERT_EQ(all.size(), 2u);
    // Started on the Folder, only what lies inside it; the node itself is not looked at.
    std::vector<const TiXmlElement*> inFolder;
    FindPlacemarks(doc.RootElement()->FirstChildElement("Document")->FirstChildElement("Folder"),
                   inFolder);
    ASSERT_EQ(inFolder.size(), 1u);
    EXPECT_EQ(ReadRoutePoint(inFolder[0]).name, "A");
    EXPECT_EQ(ReadPlacemarkPosition(all[1]), (PackedPosition{4, 0, 0, 0, 3, 0, 0, 0}));
    std::vector<const TiXmlElement*> fromPlacemark;
    // Started on a Placemark, the search looks only at the nodes inside it, so the Placemark
    // itself is not returned.
    FindPlacemarks(all[1], fromPlacemark);
    EXPECT_TRUE(fromPlacemark.empty());
}

class RouteFile : public RouteText {
protected:
    void SetUp() override {
        RouteText::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Each test gets its own directory under the build tree, named after the test. Any
        // leftovers are removed first, and TearDown removes the directory again.
        m_dir = fs::path(PELNORA_BIN_DIR) / "test-output" / "route" / info->name();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (m_dir / name).string();
        // Binary mode writes the bytes as given, so BOMs and CRLF line endings reach the reader
        // unchanged.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path m_dir;
};

TEST_F(RouteFile, LoadsWithByteOrderMarkAndCarriageReturns) {
    // A UTF-8 byte order mark before the declaration, and a CRLF inside the coordinates and inside
    // a name.
    std::string text = "\xEF\xBB\xBF" +
                       Kml(Placemark("Москва", "37.6173,\r\n55.7558") + Placemark("A\r\nB", "1,2"));
    const RouteReading reading = ReadRouteFile(Write("маршрут.kml", text));
    ASSERT_FALSE(reading.Refused()) << reading.refusal;
    ASSERT_EQ(reading.points.size(), 2u);
    EXPECT_EQ(reading.points[0].name, "Москва");
    EXPECT_EQ(reading.points[0].position, kMoscow);
    // The CRLF inside the name collapses to a single space.
    EXPECT_EQ(reading.points[1].name, "A B");
}

// The kind is told by the root element: GPX in a .kml file, KML in a .gpx file.
TEST_F(RouteFile, KindFromTheRootNotTheName) {
    const RouteReading gpx =
        ReadRouteFile(Write("route.kml", Gpx(GpxPoint("wpt", "G", "55.7558", "37.6173"))));
    ASSERT_EQ(gpx.points.size(), 1u) << gpx.refusal;
    EXPECT_EQ(gpx.points[0].position, kMoscow);
    const RouteReading kml = ReadRouteFile(Write("route.gpx", Kml(Placemark("K", "1,2"))));
    EXPECT_EQ(Names(kml.points), (std::vector<std::string>{"K"}));
}

// The example files are one route in both kinds, sent without a question or a warning.
TEST_F(RouteFile, ExamplesGiveTheSameRoute) {
    // The example files are found relative to the test data directory.
    const std::string examples = std::string(PELNORA_TEST_DATA) + "/../../examples/";
    const RouteReading kml = ReadRouteFile(examples + "moscow-route.kml");
    const RouteReading gpx = ReadRouteFile(examples + "moscow-route.gpx");
    ASSERT_EQ(kml.points.size(), 12u) << kml.refusal;
    ASSERT_EQ(gpx.points.size(), 12u) << gpx.refusal;
    // The two example files must give the same names and positions, point by point.
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(kml.points[i].name, gpx.points[i].name);
        EXPECT_EQ(kml.points[i].position, gpx.points[i].position) << i;
    }
    for (const RouteReading* r : {&kml, &gpx}) {
        EXPECT_FALSE(r->NeedsConfirmation());
        EXPECT_EQ(r->Warning(), "");
    }
}

TEST_F(RouteFile, UnreadableFilesAreRefused) {
    const std::string missing = (m_dir / "нет.kml").string();
    // The refusal for a missing file ends with the system's error text.
    ExpectRefused(
        ReadRouteFile(missing),
        "Не удалось прочитать файл маршрута \"" + missing + "\": No such file or directory.",
        "missing");
    // Not regular files: refused at once, never opened (a FIFO would wait for a writer).
    const std::string fifo = (m_dir / "fifo.kml").string();
    // The FIFO must be made before the loop. Its refusal shows that the kind was checked without
    // opening it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* kind;
    } special[] = {
        {m_dir.string(), "это папка"}, {fifo, "это канал"}, {"/dev/null", "это устройство"}};
    for (const auto& s : special) {
        ExpectRefused(ReadRouteFile(s.path),
                      "Не удалось прочитать файл маршрута \"" + s.path + "\": " + s.kind + ".",
                      s.path);
    }
    EXPECT_TRUE(ReadRouteFile(Write("bad.kml", "<kml><Document>")).Refused());
    // Callers that cannot ask refuse what would need a question.
    std::vector<RoutePoint> route = {RoutePoint{}};
    std::string error;
    // An empty route would need a question, so LoadRouteFile fails and sets only the concern as
    // its error, without the question.
    EXPECT_FALSE(LoadRouteFile(Write("empty.kml", Kml("")), route, &error));
    EXPECT_TRUE(route.empty());
    EXPECT_EQ(error, "В файле нет точек маршрута.");
    EXPECT_TRUE(LoadRouteFile(Write("one.kml", Kml(Placemark("A", "1,2"))), route, &error));
    EXPECT_EQ(route.size(), 1u);
}

class RouteUpload : public sim_test::SimLink {
protected:
    std::vector<Logged> SentChunks() { return Chunks(); }
    Bytes UploadAndReceive(const std::vector<RoutePoint>& route) {
        // Sends through the link, then waits up to 3000 ms for the simulator to report one route.
        // It returns the bytes the simulator took as the route.
        EXPECT_TRUE(m_link.UploadRoute(route));
        EXPECT_TRUE(m_sim.WaitForRoute(1, 3000));
        return m_sim.Received().routeBytes;
    }
};

TEST_F(RouteUpload, WorkedExample) {
    const std::vector<RoutePoint> route =
        Parse(Kml(Placemark("Москва", "37.6173,55.7558") + Placemark("A1", "0,0")));
    const Bytes received = UploadAndReceive(route);
    // The logged chunks: 0xAA alone, then the length byte, then for each point its 8-byte position
    // and its 4-byte name. "A1" at 0,0 gives eight zero bytes. 0x18 is 24: 12 bytes for each of
    // the 2 points.
    EXPECT_EQ(Chunks(), (std::vector<Logged>{Sent({0xAA}), Sent({0x18}),
                                             Sent({0x37, 0x2D, 0x0D, 0x98, 0x25, 0x25, 0x01, 0x7C}),
                                             Sent({0x4D, 0x6F, 0x63, 0xBA}), Sent(Bytes(8, 0)),
                                             Sent({0x41, 0x31, 0x00, 0x00})}));
    // One refresh for a single upload.
    EXPECT_EQ(m_recorder.RefreshCount(), 1);
    // The simulator's route bytes begin with the length byte: the leading 0xAA is not part of
    // them.
    EXPECT_EQ(received,
              (Bytes{0x18, 0x37, 0x2D, 0x0D, 0x98, 0x25, 0x25, 0x01, 0x7C, 0x4D, 0x6F, 0x63, 0xBA,
                     0,    0,    0,    0,    0,    0,    0,    0,    0x41, 0x31, 0x00, 0x00}));
}

TEST_F(RouteUpload, LengthByteWraps) {
    struct Case {
        int points;
        uint8_t length;
    };
    // The length byte is 12 × points modulo 256. For 21 points, 252 is 0xFC. For 22, 264 wraps to
    // 0x08. For 255, 3060 wraps to 244, which is 0xF4. An empty route gives 0.
    for (const Case c : {Case{0, 0x00}, Case{21, 0xFC}, Case{22, 0x08}, Case{255, 0xF4}}) {
        // The log and the simulator's buffer are cleared on each pass, so the counts below cover
        // this case only.
        m_recorder.Log().Clear();
        m_sim.ClearReceived();
        const std::vector<RoutePoint> route = Parse(Placemarks(c.points));
        const Bytes received = UploadAndReceive(route);
        const std::vector<Logged> chunks = Chunks();
        // The first two chunks, then a position and a name for each point.
        ASSERT_EQ(chunks.size(), 2u + 2u * c.points) << c.points;
        EXPECT_EQ(chunks[1], Sent({c.length}));
        ASSERT_EQ(received.size(), 1u + 12u * c.points);
        EXPECT_EQ(received[0], c.length);
        if (c.points > 0) {
            // The last chunk must be the name of the last point, P(n-1), which shows the points go
            // out in order.
            const Name last = ToDeviceName("P" + std::to_string(c.points - 1));
            EXPECT_EQ(chunks.back(), Sent(Bytes(last.begin(), last.end()))) << c.points;
        }
    }
}

// The route is told as sent only once it has left the port: the upload waits for the
// driver's queue within the route's line time at the port's speed and one write time-out;
// still queued then, it fails.
TEST_F(RouteUpload, EndsOnlyWhenTheRouteHasLeftThePort) {
    class Queued : public StubTransport {
    public:
        // Reads nothing and takes every write in full, counting the bytes written, so the upload's
        // own reads and writes always succeed here.
        int32_t Read(uint8_t*, int32_t) override { return 0; }
        int32_t Write(const uint8_t*, int32_t count) override {
            written += count;
            return count;
        }
        // Records how many bytes had been written when the upload asked, and with what time-out.
        // It then answers as leaves says.
        bool WaitSent(int32_t timeoutMs) override {
            asked.push_back({written, timeoutMs});
            return leaves;
        }
        int64_t written = 0;
        bool leaves = true;
        std::vector<std::pair<int64_t, int32_t>> asked;  // bytes written by then, time-out
    };
    Queued line;
    // The second value, 300, is the write time-out that gets added to the line time.
    line.SetTimeouts(sim_test::kTestTimeoutMs, 300);
    // Points the link at this stack object. The link is pointed back at its port at the end of the
    // test, so it never keeps the object once the test ends.
    m_link.m_transport = &line;
    const std::vector<RoutePoint> route = Parse(Placemarks(100));
    EXPECT_TRUE(m_link.UploadRoute(route));
    // 1202 bytes at 115200 (the port's speed): 105 ms, and the write time-out.
    EXPECT_EQ(line.asked, (std::vector<std::pair<int64_t, int32_t>>{{1202, 105 + 300}}));

    // When the queue does not drain, UploadRoute has to throw ETIMEDOUT rather than return.
    line.leaves = false;
    try {
        m_link.UploadRoute(route);
        ADD_FAILURE() << "a route still queued was told as sent";
    } catch (const MCommunication::ComException& error) {
        EXPECT_EQ(error.Code(), uint32_t(ETIMEDOUT));
    }
    m_link.m_transport = &m_link.m_port;
}

TEST_F(RouteUpload, MoreThan255PointsSendNothing) {
    // 256 default points: refused on the count alone, before any byte, refresh or command reaches
    // the simulator.
    const std::vector<RoutePoint> route(256);
    EXPECT_FALSE(m_link.UploadRoute(route));
    EXPECT_TRUE(Chunks().empty());
    EXPECT_EQ(m_recorder.RefreshCount(), 0);
    // A short wait is enough here, since nothing should arrive.
    EXPECT_FALSE(m_sim.WaitForRoute(1, 300));
    EXPECT_TRUE(m_sim.Received().commands.empty());
}

}  // namespace
