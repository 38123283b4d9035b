// The flight library: lossless storage, identity, schema upgrades, bad files, two programs at
// once, a process killed while storing, and the library's own thread. Files are read back with
// sqlite3.

#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "library/FlightLibrary.h"
#include "library/LibraryQueue.h"
#include "sim/DeviceSimulator.h"
#include "support/FileSizeLimit.h"
#include "support/Sqlite3Program.h"

namespace {

namespace fs = std::filesystem;

// A flight numbered k: its start and its points follow from k, so a stored copy can be checked.
TrackEntry Flight(int k, uint16_t points, bool checksumOk = true) {
    // The start fields, the start page and every point follow from k and points alone, so any
    // stored copy can be rebuilt and compared byte for byte. For k = 7 the record is built from 8,
    // 1, 2020, 15, 7, 0, which the first test reads back as 08.01.20 15:07:00.
    TrackEntry t;
    t.record = sim::DeviceSimulator::MakeRecord(1 + k % 28, 1 + k / 28 % 12, 2020 + k / 336,
                                                8 + k % 10, k % 60, 0, 2, points);
    // k above 255 carries into byte 6, so the kill test's flights up to 11999 and the queue tests'
    // 900-range flights still get records of their own.
    t.record[6] = static_cast<uint8_t>(k >> 8);  // start page: distinct records
    t.record[8] = static_cast<uint8_t>(k);
    for (uint16_t i = 0; i < points; ++i) {
        TrackPoint p;
        // Latitude grows by 1e-4 per point and longitude by 1e-3 per k. The third value cycles
        // 100..999, so 900 or more points top out at 999. The fifth value steps through -2.0..2.9,
        // so the top climb is 2.9.
        p.bytes = sim::DeviceSimulator::MakePoint(55.0 + i * 1e-4, 37.0 + k * 1e-3,
                                                  static_cast<uint16_t>(100 + i % 900), 40,
                                                  (i % 50) / 10.0 - 2.0, 45);
        t.points.push_back(p);
    }
    // A false flag with a cut points list is how the tests stand in a damaged download.
    t.checksumOk = checksumOk;
    return t;
}

ClockOffset Moscow() {
    // The optional is dereferenced unchecked. Store records this offset as 10800 seconds, as the
    // first test checks.
    return *ClockOffset::Device(3, 0);
}

std::string ReadAll(const fs::path& path) {
    // A file that cannot be opened yields an empty string, which is what InChild reads when the
    // child wrote no message.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}


// Runs body in a child process (as nobody when asUser and the test runs as root); its exit
// status, and what it wrote to message.
int InChild(const std::function<int(std::string& message)>& body, bool asUser,
            std::string* message, const fs::path& messageFile) {
    // Removed first so a child that exits before writing leaves an empty message, not the previous
    // call's.
    fs::remove(messageFile);
    const pid_t pid = fork();
    if (pid == 0) {
        // Root ignores file modes, so the permission cases would pass for the wrong reason unless
        // the child drops to nobody. The group is set before the user because a process that is no
        // longer root cannot change its group.
        if (asUser && geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (nobody == nullptr || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
                // 99 is kept apart from the codes the bodies return, so a failed drop shows as a
                // mismatch.
                _exit(99);
            }
        }
        std::string text;
        const int rc = body(text);
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before _exit.
        std::ofstream(messageFile) << text;
        // _exit skips atexit handlers and stdio flushing, so the child neither reruns the test
        // framework's teardown nor flushes buffers it copied from the parent.
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (message != nullptr) {
        *message = ReadAll(messageFile);
    }
    // A child ended by a signal gives -1, which never equals an expected code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and different tests from sharing a
        // folder.
        m_dir = fs::temp_directory_path() /
                ("pelnora-library-test-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run killed before TearDown.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // An unprivileged child must reach the folder.
        fs::permissions(m_dir, fs::perms::all);
        m_file = m_dir / "library.sqlite";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
    fs::path m_file;
};

TEST_F(LibraryTest, StoresEveryRecordAsReceivedWithItsListingColumns) {
    FlightLibrary library;
    std::string error;
    const fs::path nested = m_dir / "a" / "b" / "library.sqlite";  // missing folders are made
    ASSERT_TRUE(library.Open(nested.string(), &error)) << error;
    const TrackEntry flight = Flight(7, 1200);
    StoreOutcome outcome{};
    // 1700000000 is passed as the download time and must come back unchanged in
    // listed.downloadedAt.
    const auto id = library.Store(flight, Moscow(), 1700000000, &outcome, &error);
    ASSERT_TRUE(id) << error;
    EXPECT_EQ(outcome, StoreOutcome::Added);
    // A track without points and a zero interval is kept too, as it came.
    TrackEntry empty = Flight(8, 0, false);
    // Byte 9 is zeroed so the stored record differs from what Flight builds, and it must still
    // come back as given.
    empty.record[9] = 0;
    ASSERT_TRUE(library.Store(empty, Moscow(), 1700000001, nullptr, &error)) << error;

    TrackEntry back;
    StoredFlight listed;
    ASSERT_TRUE(library.Load(*id, &back, &listed, &error)) << error;
    EXPECT_EQ(back.record, flight.record);
    ASSERT_EQ(back.points.size(), flight.points.size());
    for (std::size_t i = 0; i < flight.points.size(); ++i) {
        ASSERT_EQ(back.points[i].bytes, flight.points[i].bytes) << i;
    }
    EXPECT_TRUE(back.checksumOk);
    EXPECT_EQ(listed.downloadedAt, 1700000000);
    EXPECT_EQ(listed.utcOffsetSeconds, 3 * 3600);
    EXPECT_EQ(listed.points, 1200u);
    // 2400 is 1200 points times 2 seconds. The upgraded 300-point flight gives 600 the same way.
    EXPECT_EQ(listed.durationSeconds, 2400u);
    // Points 899 and above reach 100 + 899 = 999, the highest altitude Flight can make.
    EXPECT_EQ(listed.topAltitude, 999);
    EXPECT_NEAR(*listed.topClimb, 2.9, 1e-9);
    // 1199 steps of 1e-4 degrees of latitude: about 13.3 km.
    EXPECT_NEAR(listed.distanceMetres, 1199 * 11.119, 20);
    // The device's 08.01.20 15:07:00 at UTC+3.
    const auto texts = FlightRowTexts(listed);
    EXPECT_EQ(texts[1], "08.01.20");
    EXPECT_EQ(texts[2], "15:07:00");
    ASSERT_TRUE(listed.startUtc);
    EXPECT_EQ(*listed.startUtc, 1578496020 - 3 * 3600);  // 2020-01-08 15:07:00 as UTC, less 3 h

    const auto all = library.List(&error);
    ASSERT_TRUE(all) << error;
    ASSERT_EQ(all->size(), 2u);
    // A flight without points has no top altitude, so the optional stays empty rather than zero.
    EXPECT_EQ((*all)[1].points, 0u);
    EXPECT_FALSE((*all)[1].topAltitude);
    // The eighth listing text of the checksumOk=false flight.
    EXPECT_EQ(FlightRowTexts((*all)[1])[7], "не совпала");

    // The sqlite3 program reads the same file.
    EXPECT_EQ(Sqlite3(nested, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Sqlite3(nested, "PRAGMA user_version"),
              std::to_string(FlightLibrary::kSchemaVersion));
    EXPECT_EQ(Sqlite3(nested, "PRAGMA journal_mode"), "wal");
    // Each point takes 32 bytes, so 1200 points are 38400 bytes; the empty flight has zero points
    // and checksum_ok 0.
    EXPECT_EQ(Sqlite3(nested, "SELECT length(table_record), length(points), checksum_ok, "
                              "point_count FROM flights JOIN flight_points USING (id) "
                              "ORDER BY id"),
              "12|38400|1|1200\n12|0|0|0");
}

TEST_F(LibraryTest, AFlightIsStoredOnceAndOnlyAMatchedCopyReplacesADamagedOne) {
    FlightLibrary library;
    std::string error;
    ASSERT_TRUE(library.Open(m_file.string(), &error)) << error;
    TrackEntry damaged = Flight(3, 10, false);
    damaged.points.resize(4);  // cut short
    const TrackEntry whole = Flight(3, 10, true);
    TrackEntry otherDamaged = Flight(3, 10, false);
    otherDamaged.points.resize(6);

    // Each step stores one copy of flight 3 and then checks which copy the library holds. All
    // three copies share one record, so the library must treat them as the same flight.
    const struct {
        const TrackEntry* track;
        StoreOutcome outcome;
        std::size_t points;  // stored afterwards
        bool safe;           // the device's row counts as safely stored afterwards
    } steps[] = {
        {&damaged, StoreOutcome::Added, 4, false},
        {&otherDamaged, StoreOutcome::Kept, 4, false},  // neither matched: the first stays
        {&whole, StoreOutcome::Replaced, 10, true},
        {&damaged, StoreOutcome::Kept, 10, true},  // never the reverse
        {&whole, StoreOutcome::Kept, 10, true},
    };
    std::optional<int64_t> firstId;
    for (const auto& step : steps) {
        StoreOutcome outcome{};
        const auto id = library.Store(*step.track, Moscow(), 1, &outcome, &error);
        ASSERT_TRUE(id) << error;
        // The note is set once, on the first copy, so every later step also proves that Kept and
        // Replaced leave it alone.
        if (!firstId) {
            firstId = id;
            ASSERT_TRUE(library.SetNote(*id, "Первый полёт", &error)) << error;
        }
        EXPECT_EQ(*id, *firstId);
        EXPECT_EQ(outcome, step.outcome);
        TrackEntry back;
        StoredFlight listed;
        ASSERT_TRUE(library.Load(*id, &back, &listed, &error));
        EXPECT_EQ(back.points.size(), step.points);
        EXPECT_EQ(listed.points, step.points);
        EXPECT_EQ(listed.note, "Первый полёт");  // a replacement keeps the note
        // The device's row: marked with the stored copy's state; only a matched copy is safe.
        const auto marks = library.Find({whole}, &error);
        ASSERT_TRUE(marks) << error;
        EXPECT_EQ(marks->at(0), (LibraryCopy{*id, step.safe}));
        EXPECT_EQ(SafelyStored(marks->at(0)), step.safe);
    }
    EXPECT_FALSE(SafelyStored(std::nullopt));
    EXPECT_EQ(Sqlite3(m_file, "SELECT count(*), checksum_ok FROM flights"), "1|1");

    // The table of a device: rows marked by their records.
    const std::vector<TrackEntry> table = {Flight(2, 1), whole, Flight(4, 1)};
    const auto ids = library.Find(table, &error);
    ASSERT_TRUE(ids) << error;
    // Flights 2 and 4 were never stored, so their rows have no mark; flight 3's row points at the
    // matched copy.
    EXPECT_EQ(*ids, (LibraryMarks{std::nullopt, LibraryCopy{*firstId, true}, std::nullopt}));

    // Gives the library a second flight so the Remove count below is meaningful.
    ASSERT_TRUE(library.Store(Flight(2, 1), Moscow(), 1, nullptr, &error));
    EXPECT_FALSE(library.SetNote(999, "нет такого", &error));
    // A missing id makes SetNote return false without an error message; absence is not a failure.
    EXPECT_TRUE(error.empty()) << error;
    // Only firstId exists among the two ids, so exactly one removal is counted; 999 is skipped
    // silently.
    EXPECT_EQ(library.Remove({*firstId, 999}, &error), 1);
    EXPECT_EQ(library.List(&error)->size(), 1u);
}

// A file of the first schema, as that version wrote it, brought up to date with its flights
// (listing columns derived, points moved to their own table).
TEST_F(LibraryTest, FirstSchemaIsUpgradedWithItsFlights) {
    const TrackEntry flight = Flight(11, 300);
    {
        // Writes the version-1 layout by hand with the sqlite3 API, points packed into a single
        // blob on the flights row, so no code of the library shapes the old file.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "PRAGMA journal_mode=WAL;"
                               "CREATE TABLE flights ("
                               " id INTEGER PRIMARY KEY,"
                               " table_record BLOB NOT NULL UNIQUE,"
                               " points BLOB NOT NULL,"
                               " checksum_ok INTEGER NOT NULL,"
                               " downloaded_at INTEGER NOT NULL,"
                               " utc_offset INTEGER NOT NULL,"
                               " note TEXT NOT NULL DEFAULT '');"
                               "PRAGMA user_version=1;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        // id 5, download time 42 and offset 18000 seconds (five hours) are fixed so each one can
        // be found again after the upgrade.
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "INSERT INTO flights (id, table_record, points, checksum_ok, "
                                     "downloaded_at, utc_offset, note) VALUES (5, ?, ?, 1, 42, "
                                     "18000, 'старый')",
                                     -1, &s, nullptr),
                  SQLITE_OK);
        std::vector<uint8_t> points;
        for (const auto& p : flight.points) {
            points.insert(points.end(), p.bytes.begin(), p.bytes.end());
        }
        // SQLITE_STATIC is enough because record and points outlive the sqlite3_step call below.
        sqlite3_bind_blob(s, 1, flight.record.data(), 12, SQLITE_STATIC);
        sqlite3_bind_blob(s, 2, points.data(), static_cast<int>(points.size()), SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    FlightLibrary library;
    std::string error;
    ASSERT_TRUE(library.Open(m_file.string(), &error)) << error;
    const auto all = library.List(&error);
    ASSERT_TRUE(all) << error;
    ASSERT_EQ(all->size(), 1u);
    const StoredFlight& f = (*all)[0];
    // The listing columns as a flight stored now with the same offset gets them.
    StoredFlight expected = DeriveFlightColumns(flight, *ClockOffset::Device(5, 0));
    EXPECT_EQ(f.id, 5);
    EXPECT_EQ(f.note, "старый");
    EXPECT_EQ(f.downloadedAt, 42);
    EXPECT_EQ(f.points, 300u);
    EXPECT_EQ(f.startUtc, expected.startUtc);
    EXPECT_EQ(f.topAltitude, expected.topAltitude);
    EXPECT_DOUBLE_EQ(f.distanceMetres, expected.distanceMetres);
    EXPECT_EQ(f.durationSeconds, 600u);
    TrackEntry back;
    ASSERT_TRUE(library.Load(5, &back, nullptr, &error)) << error;
    EXPECT_EQ(back.record, flight.record);
    ASSERT_EQ(back.points.size(), 300u);
    EXPECT_EQ(back.points[299].bytes, flight.points[299].bytes);
    // The upgrade runs from version 1 all the way to 3 in one Open.
    EXPECT_EQ(Sqlite3(m_file, "PRAGMA user_version"), "3");
    EXPECT_EQ(Sqlite3(m_file, "PRAGMA integrity_check"), "ok");
    // Opened again: nothing left to do.
    FlightLibrary again;
    ASSERT_TRUE(again.Open(m_file.string(), &error)) << error;
    EXPECT_EQ(again.List(&error)->size(), 1u);
}

// Files the library refuses: a clear message naming the file, and the file left as it was.
TEST_F(LibraryTest, BadFilesAreNamedAndLeftAsTheyWere) {
    // A fixed seed makes the noise the same on every run, so a failure can be repeated.
    std::mt19937 random(20);
    std::string noise(8192, '\0');
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool asUser;          // checked by an unprivileged process
        const char* message;  // part of the error
    } cases[] = {
        {"random bytes", [&](const fs::path& f) { std::ofstream(f, std::ios::binary) << noise; },
         false, "это не файл библиотеки полётов"},
        {"text file",
         [](const fs::path& f) { std::ofstream(f) << "Полёты: 14.06.24, 15.06.24\n"; }, false,
         "это не файл библиотеки полётов"},
        {"newer schema",
         [](const fs::path& f) {
             // A version number above kSchemaVersion must be refused rather than downgraded or
             // overwritten.
             Sqlite3(f, "CREATE TABLE flights (id INTEGER PRIMARY KEY); PRAGMA user_version=99;");
         },
         false, "более новой версией"},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, false, "это папка"},
        {"unreadable",
         [](const fs::path& f) {
             // Built by a real library so the file is a valid one. Only its mode, set to 0, makes
             // it unreadable, and that bites only for the unprivileged child.
             FlightLibrary made;
             made.Open(f.string(), nullptr);
             made.Store(Flight(1, 5), Moscow(), 1, nullptr, nullptr);
             chmod(f.c_str(), 0);
         },
         true, "не удалось открыть файл"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_dir / (std::string(c.name) + ".sqlite");
        c.make(file);
        // A folder has no contents to compare, so its before-text is empty and the comparison
        // below is skipped.
        const std::string before = fs::is_regular_file(file) ? ReadAll(file) : "";
        std::string message;
        // Exit code 1 needs both Open to fail and a Store on the unopened library to fail too. 0
        // means either one succeeded.
        const int rc = InChild(
            [&](std::string& text) {
                FlightLibrary library;
                if (library.Open(file.string(), &text)) {
                    return 0;
                }
                return library.Store(Flight(2, 3), Moscow(), 1, nullptr, nullptr) ? 0 : 1;
            },
            c.asUser, &message, m_dir / "message");
        EXPECT_EQ(rc, 1) << message;
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        if (fs::is_regular_file(file)) {
            // Mode 0 is lifted so the parent can read the file back for the comparison.
            chmod(file.c_str(), 0600);
            EXPECT_EQ(ReadAll(file), before);
        }
        // A leftover -wal file would mean the refused open still started a write-ahead journal
        // beside the file.
        EXPECT_FALSE(fs::exists(file.string() + "-wal"));
    }
}

// A write-protected library lists its flights but stores nothing, and says so.
TEST_F(LibraryTest, ReadOnlyLibraryListsButRefusesToStore) {
    {
        FlightLibrary made;
        std::string error;
        ASSERT_TRUE(made.Open(m_file.string(), &error)) << error;
        ASSERT_TRUE(made.Store(Flight(1, 5), Moscow(), 1, nullptr, &error)) << error;
    }
    // With mode 0444 and the child running as nobody, neither the owner's bits nor root can allow
    // a write.
    chmod(m_file.c_str(), 0444);
    std::string message;
    // Codes 2, 3 and 4 tell which step went wrong. 1 means open and list worked and both writes
    // were refused.
    const int rc = InChild(
        [&](std::string& text) {
            FlightLibrary library;
            if (!library.Open(m_file.string(), &text)) {
                return 2;
            }
            const auto all = library.List(&text);
            if (!all || all->size() != 1) {
                return 3;
            }
            if (library.Store(Flight(2, 5), Moscow(), 1, nullptr, &text) ||
                library.SetNote(1, "x", &text)) {
                return 4;
            }
            return 1;
        },
        true, &message, m_dir / "message");
    EXPECT_EQ(rc, 1) << message;
    EXPECT_NE(message.find(m_file.string()), std::string::npos) << message;
    EXPECT_NE(message.find("только для чтения"), std::string::npos) << message;
    chmod(m_file.c_str(), 0644);
    // One flight and an empty note: the refused SetNote changed nothing.
    EXPECT_EQ(Sqlite3(m_file, "SELECT count(*), max(note) FROM flights"), "1|");
}

// No room for a flight: an error naming the file; the flights already there stay whole.
TEST_F(LibraryTest, FullDiskLeavesTheLibraryWhole) {
    {
        FlightLibrary made;
        std::string error;
        ASSERT_TRUE(made.Open(m_file.string(), &error)) << error;
        ASSERT_TRUE(made.Store(Flight(1, 100), Moscow(), 1, nullptr, &error)) << error;
    }
    std::string message;
    const int rc = InChild(
        [&](std::string& text) {
            // The limit object lives in the child, so whatever it changes ends with that process.
            // Ok false exits 2 instead of testing nothing.
            FileSizeLimit limit(256 * 1024);
            if (!limit.Ok()) {
                return 2;
            }
            FlightLibrary library;
            if (!library.Open(m_file.string(), &text)) {
                return 3;
            }
            // 2 MiB of points cannot fit in the journal.
            return library.Store(Flight(2, 65535), Moscow(), 1, nullptr, &text) ? 0 : 1;
        },
        false, &message, m_dir / "message");
    EXPECT_EQ(rc, 1) << message;
    EXPECT_NE(message.find(m_file.string()), std::string::npos) << message;
    EXPECT_EQ(Sqlite3(m_file, "PRAGMA integrity_check"), "ok");
    // The earlier flight's 100 points of 32 bytes, 3200, survive and no partial second flight is
    // visible.
    EXPECT_EQ(Sqlite3(m_file, "SELECT count(*), sum(length(points)) FROM flight_points"),
              "1|3200");
    FlightLibrary after;
    std::string error;
    ASSERT_TRUE(after.Open(m_file.string(), &error)) << error;
    // A fresh connection can store afterwards, so the failed write left no lock or broken journal
    // behind.
    EXPECT_TRUE(after.Store(Flight(2, 100), Moscow(), 1, nullptr, &error)) << error;
}

// Two programs storing at once: each waits for the other and every flight arrives.
TEST_F(LibraryTest, TwoProgramsAtOnceLoseNothing) {
    constexpr int kEach = 40;
    std::vector<pid_t> children;
    for (int side = 0; side < 2; ++side) {
        const pid_t pid = fork();
        if (pid == 0) {
            FlightLibrary library;
            std::string error;
            if (!library.Open(m_file.string(), &error)) {
                fprintf(stderr, "%s\n", error.c_str());
                _exit(2);
            }
            for (int k = 0; k < kEach; ++k) {
                // side * 100 keeps the two children's flights apart (0..39 and 100..139). The List
                // between stores interleaves reads with the other side's writes.
                if (!library.Store(Flight(side * 100 + k, 2000), Moscow(), 1, nullptr, &error)) {
                    fprintf(stderr, "%s\n", error.c_str());
                    _exit(3);
                }
                library.List(&error);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // 2000 points of 32 bytes are 64000, so both the row count and the full-size count must be 80.
    EXPECT_EQ(Sqlite3(m_file, "SELECT count(*), sum(length(points) = 64000) FROM flight_points"),
              std::to_string(2 * kEach) + "|" + std::to_string(2 * kEach));
}

// A library that is not there yet, opened by several programs at the same moment: each one
// waits its turn to make it, none refuses it as busy.
TEST_F(LibraryTest, AFreshLibraryOpenedByManyProgramsAtOnce) {
    constexpr int kPrograms = 4;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path file = m_dir / ("fresh-" + std::to_string(round) + ".sqlite");
        int start[2];
        // A start barrier: each child blocks in read until the parent closes the write end, so all
        // open the missing file as close together as possible.
        ASSERT_EQ(pipe(start), 0);
        std::vector<pid_t> children;
        for (int side = 0; side < kPrograms; ++side) {
            const pid_t pid = fork();
            if (pid == 0) {
                // EOF comes only once every write end is closed, so each child must drop its
                // inherited copy or its read never returns.
                close(start[1]);
                char go = 0;
                // Any byte read, or an error, means the barrier did not work as planned, so the
                // child exits 4.
                if (read(start[0], &go, 1) != 0) {  // all start when the pipe closes
                    _exit(4);
                }
                FlightLibrary library;
                std::string error;
                if (!library.Open(file.string(), &error) ||
                    !library.Store(Flight(side, 10), Moscow(), 1, nullptr, &error)) {
                    fprintf(stderr, "%s\n", error.c_str());
                    _exit(2);
                }
                _exit(0);
            }
            children.push_back(pid);
        }
        close(start[0]);
        close(start[1]);
        for (const pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        // Each program stores Flight(side, 10), a record of its own, so a lost open or store shows
        // as fewer than four rows.
        EXPECT_EQ(Sqlite3(file, "SELECT count(*) FROM flights"), std::to_string(kPrograms));
    }
}

// Killed at random moments while storing: the file stays sound and each flight is whole or
// absent.
TEST_F(LibraryTest, KilledWhileStoringLeavesWholeFlightsOnly) {
    std::mt19937 random(4242);
    int next = 0;
    for (int round = 0; round < 300; ++round) {
        // next carries over from round to round, so round r stores flights 40r..40r+39 and no two
        // rounds share a record.
        const int first = next;
        next += 40;
        const pid_t pid = fork();
        if (pid == 0) {
            FlightLibrary library;
            std::string error;
            if (!library.Open(m_file.string(), &error)) {
                _exit(2);
            }
            for (int k = first; k < first + 40; ++k) {
                // The download time is set to k itself, which later recovers both the round and
                // the expected flight. Point counts vary from 500 to 2300, e.g. k = 13 gives 500 +
                // 6 * 300 = 2300.
                library.Store(Flight(k, static_cast<uint16_t>(500 + k % 7 * 300)), Moscow(), k,
                              nullptr, &error);
            }
            _exit(0);
        }
        // A random delay of 0 to 29999 microseconds lands the kill at different stages of storing.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    ASSERT_EQ(Sqlite3(m_file, "PRAGMA integrity_check"), "ok");
    FlightLibrary library;
    std::string error;
    ASSERT_TRUE(library.Open(m_file.string(), &error)) << error;
    const auto all = library.List(&error);
    ASSERT_TRUE(all) << error;
    EXPECT_GT(all->size(), 0u);
    // The kills fell while storing: some rounds left only part of their flights.
    std::vector<int> perRound(300);
    for (const StoredFlight& f : *all) {
        // downloadedAt / 40 is the round, e.g. flight 85 counts for round 2.
        ++perRound[static_cast<std::size_t>(f.downloadedAt / 40)];
    }
    const auto cut = [](int n) { return n > 0 && n < 40; };
    // At least one round must be cut partway, otherwise no kill fell during storing and the checks
    // below prove nothing.
    EXPECT_GT(std::count_if(perRound.begin(), perRound.end(), cut), 0);
    for (const StoredFlight& f : *all) {
        TrackEntry back;
        ASSERT_TRUE(library.Load(f.id, &back, nullptr, &error)) << error;
        const int k = static_cast<int>(f.downloadedAt);
        // Rebuilt from k as in the child, so any stored flight that is torn or mixed up fails the
        // comparison.
        const TrackEntry expected = Flight(k, static_cast<uint16_t>(500 + k % 7 * 300));
        ASSERT_EQ(back.record, expected.record) << k;
        ASSERT_EQ(back.points.size(), expected.points.size()) << k;
        EXPECT_EQ(back.points.back().bytes, expected.points.back().bytes) << k;
        EXPECT_EQ(f.points, expected.points.size());
    }
}

// The library's thread: jobs posted from several threads at once all run, one at a time, on the
// queue's own thread and in each poster's order; Drain waits for them; closing runs what is left.
TEST_F(LibraryTest, QueueRunsEveryJobOnItsThreadInOrder) {
    constexpr int kPosters = 4;
    constexpr int kEach = 30;
    // Read without a lock only after Drain, relying on every job running on the one queue thread.
    std::vector<std::pair<int, int>> ran;  // touched by the jobs only, read after Drain
    std::set<std::thread::id> jobThreads;
    std::vector<std::string> errors;
    {
        LibraryQueue queue(m_file.string());
        std::vector<std::thread> posters;
        // The main thread counts as a poster too, so jobs must not run on it either.
        std::set<std::thread::id> posterThreads = {std::this_thread::get_id()};
        for (int t = 0; t < kPosters; ++t) {
            posters.emplace_back([&, t] {
                for (int k = 0; k < kEach; ++k) {
                    // Each job stores the poster's flight t * 100 + k and records the pair. A
                    // non-empty openError is collected as a failure instead of storing.
                    queue.Post([&, t, k](FlightLibrary& library, const std::string& openError) {
                        std::string error = openError;
                        if (error.empty() &&
                            !library.Store(Flight(t * 100 + k, 20), Moscow(), k, nullptr,
                                           &error)) {
                            errors.push_back(error);
                        } else if (!error.empty()) {
                            errors.push_back(error);
                        }
                        ran.emplace_back(t, k);
                        jobThreads.insert(std::this_thread::get_id());
                    });
                }
            });
        }
        for (std::thread& poster : posters) {
            // The id is taken before join, because a joined thread reports the default id.
            posterThreads.insert(poster.get_id());
            poster.join();
        }
        queue.Drain();
        ASSERT_EQ(ran.size(), static_cast<std::size_t>(kPosters * kEach));
        EXPECT_TRUE(errors.empty()) << errors.front();
        ASSERT_EQ(jobThreads.size(), 1u);
        EXPECT_EQ(posterThreads.count(*jobThreads.begin()), 0u);
        // Per poster, k must rise by exactly one from 0, so a skipped, repeated or reordered job
        // fails here.
        std::vector<int> last(kPosters, -1);
        for (const auto& [t, k] : ran) {
            EXPECT_EQ(k, last[t] + 1) << "poster " << t;
            last[t] = k;
        }
        // Posted just before closing: still run.
        for (int k = 0; k < 10; ++k) {
            // Not drained: these ten rely on the queue's destructor running every pending job
            // before it closes.
            queue.Post([&, k](FlightLibrary& library, const std::string&) {
                library.Store(Flight(900 + k, 20), Moscow(), k, nullptr, nullptr);
            });
        }
    }
    // 120 posted flights plus the 10 left to the destructor.
    EXPECT_EQ(Sqlite3(m_file, "SELECT count(*) FROM flights"),
              std::to_string(kPosters * kEach + 10));
}

// The window stores from the download's worker on one connection while a page's queue lists,
// notes and stores on another: each waits for the other and nothing is lost.
TEST_F(LibraryTest, TwoConnectionsInOneProgramLoseNothing) {
    constexpr int kEach = 40;
    {
        FlightLibrary first;
        std::string error;
        ASSERT_TRUE(first.Open(m_file.string(), &error)) << error;
        // Stored first so the library holds a flight with id 1 for the queue's SetNote calls to
        // land on.
        ASSERT_TRUE(first.Store(Flight(999, 10), Moscow(), 1, nullptr, &error)) << error;
    }
    LibraryQueue queue(m_file.string());
    std::vector<std::string> errors;  // the queue's jobs only
    std::string workerError;
    // A separate connection on another thread, writing while the queue's connection writes too, so
    // the two must wait for each other.
    std::thread worker([&] {
        FlightLibrary library;
        if (!library.Open(m_file.string(), &workerError)) {
            return;
        }
        // The loop stops at the first error so workerError holds the earliest failure.
        for (int k = 0; k < kEach && workerError.empty(); ++k) {
            library.Store(Flight(k, 1000), Moscow(), 1, nullptr, &workerError);
        }
    });
    for (int k = 0; k < kEach; ++k) {
        queue.Post([&, k](FlightLibrary& library, const std::string& openError) {
            std::string error = openError;
            if (error.empty()) {
                library.Store(Flight(500 + k, 1000), Moscow(), 1, nullptr, &error);
            }
            if (error.empty()) {
                library.List(&error);
            }
            if (error.empty()) {
                library.SetNote(1, "заметка " + std::to_string(k), &error);
            }
            if (!error.empty()) {
                errors.push_back(error);
            }
        });
    }
    worker.join();
    queue.Drain();
    EXPECT_TRUE(workerError.empty()) << workerError;
    EXPECT_TRUE(errors.empty()) << errors.front();
    // 40 + 40 flights of 1000 points (32000 bytes) plus flight 999, whose 10 points make the one
    // short row.
    EXPECT_EQ(Sqlite3(m_file, "SELECT count(*), sum(length(points) = 32000) FROM flight_points"),
              std::to_string(2 * kEach + 1) + "|" + std::to_string(2 * kEach));
    // Jobs run in posting order, so the note left is the one from the last job, k = 39.
    EXPECT_EQ(Sqlite3(m_file, "SELECT note FROM flights WHERE id=1"),
              "заметка " + std::to_string(kEach - 1));
}

// A library the queue could not open is tried again by the next job: mended meanwhile, it opens.
TEST_F(LibraryTest, QueueTriesAFailedOpenAgain) {
    // Garbage long enough to fill more than a few disk blocks, which the queue's first open
    // refuses.
    std::ofstream(m_file, std::ios::binary) << "not a library " << std::string(2000, 'x');
    LibraryQueue queue(m_file.string());
    std::vector<std::pair<std::string, bool>> seen;  // openError, open
    // Records what each job is handed: the open error text and whether the library is open.
    const auto look = [&](FlightLibrary& library, const std::string& openError) {
        seen.emplace_back(openError, library.IsOpen());
    };
    queue.Post(look);
    queue.Drain();
    // Removing the file lets the next open create a new library where the garbage was.
    fs::remove(m_file);
    queue.Post(look);
    queue.Post(look);
    queue.Drain();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0].first.find(m_file.string()), std::string::npos) << seen[0].first;
    EXPECT_NE(seen[0].first.find("это не файл библиотеки полётов"), std::string::npos);
    EXPECT_FALSE(seen[0].second);
    for (std::size_t i : {1u, 2u}) {
        // After the failure, the next job's open succeeds with no error, and the job after it
        // finds the library still open.
        EXPECT_EQ(seen[i], (std::pair<std::string, bool>("", true)));
    }
}

TEST(LibraryPath, EnvironmentChoosesTheFile) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const std::string saved = savedData != nullptr ? savedData : "";
    // Cleared first so the XDG_DATA_HOME and HOME branches are reached; when set, PELNORA_LIBRARY
    // wins over both.
    unsetenv("PELNORA_LIBRARY");
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(FlightLibrary::DefaultPath(), "/data/home/Velmarin/Pelnora/library.sqlite");
    // Without XDG_DATA_HOME the path falls back to HOME/.local/share.
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/pilot", 1);
    EXPECT_EQ(FlightLibrary::DefaultPath(),
              "/home/pilot/.local/share/Velmarin/Pelnora/library.sqlite");
    setenv("PELNORA_LIBRARY", "/elsewhere/flights.sqlite", 1);
    EXPECT_EQ(FlightLibrary::DefaultPath(), "/elsewhere/flights.sqlite");
    unsetenv("PELNORA_LIBRARY");
    if (savedData != nullptr) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    }
}

TEST(LibraryIds, OnlyPositiveWholeNumbers) {
    EXPECT_EQ(ParseFlightId("12"), 12);
    // 9999999999999999999 is above the int64 maximum, 9223372036854775807, so overflow must be
    // refused rather than wrapped.
    for (const char* bad : {"", "0", "-1", "1.5", "x", "12a", "9999999999999999999"}) {
        EXPECT_FALSE(ParseFlightId(bad)) << bad;
    }
}

}  // namespace
