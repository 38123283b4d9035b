// The flight library over SQLite: schema and its migrations, storing, finding, listing.

#include "library/FlightLibrary.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "library/Sqlite.h"
#include "link/SystemText.h"

namespace {

// How long a store waits for another program that is storing at the same time.
constexpr int kBusyTimeoutMs = 30000;

// Version 1: the flights as received. Version 2: the listing columns, derived from the records
// (filled by Migrate). Version 3: the points in a table of their own, so that a listing never
// walks through them.
const char* const kMigrations[] = {
    // 0 → 1
    "CREATE TABLE flights ("
    " id INTEGER PRIMARY KEY,"
    " table_record BLOB NOT NULL UNIQUE,"
    " points BLOB NOT NULL,"
    " checksum_ok INTEGER NOT NULL,"
    " downloaded_at INTEGER NOT NULL,"
    " utc_offset INTEGER NOT NULL,"
    " note TEXT NOT NULL DEFAULT '');",
    // 1 → 2
    "ALTER TABLE flights ADD COLUMN start_utc INTEGER;"
    "ALTER TABLE flights ADD COLUMN duration INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE flights ADD COLUMN point_count INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE flights ADD COLUMN top_altitude INTEGER;"
    "ALTER TABLE flights ADD COLUMN top_climb REAL;"
    "ALTER TABLE flights ADD COLUMN distance REAL NOT NULL DEFAULT 0;"
    "CREATE INDEX flights_by_start ON flights (start_utc, id);",
    // 2 → 3
    "CREATE TABLE flight_points ("
    " id INTEGER PRIMARY KEY,"
    " points BLOB NOT NULL);"
    "INSERT INTO flight_points (id, points) SELECT id, points FROM flights;"
    "CREATE TABLE flights_3 ("
    " id INTEGER PRIMARY KEY,"
    " table_record BLOB NOT NULL UNIQUE,"
    " checksum_ok INTEGER NOT NULL,"
    " downloaded_at INTEGER NOT NULL,"
    " utc_offset INTEGER NOT NULL,"
    " note TEXT NOT NULL DEFAULT '',"
    " start_utc INTEGER,"
    " duration INTEGER NOT NULL DEFAULT 0,"
    " point_count INTEGER NOT NULL DEFAULT 0,"
    " top_altitude INTEGER,"
    " top_climb REAL,"
    " distance REAL NOT NULL DEFAULT 0);"
    "INSERT INTO flights_3 SELECT id, table_record, checksum_ok, downloaded_at, utc_offset, note,"
    " start_utc, duration, point_count, top_altitude, top_climb, distance FROM flights;"
    "DROP TABLE flights;"
    "ALTER TABLE flights_3 RENAME TO flights;"
    "CREATE INDEX flights_by_start ON flights (start_utc, id);",
};
// Each entry i of kMigrations takes the schema from version i to i + 1, so Migrate can index it
// with any v below kSchemaVersion only while the counts agree.
static_assert(std::size(kMigrations) == FlightLibrary::kSchemaVersion);

// Rebuilds a track from stored blobs. The record copy is capped at the record's size, and a
// shorter blob leaves the rest zero. Point bytes are cut into whole kPointBytes records, so a
// trailing partial record is dropped.
TrackEntry TrackFrom(const uint8_t* record, std::size_t recordSize, const uint8_t* points,
                     std::size_t pointBytes, bool checksumOk) {
    TrackEntry track;
    if (record != nullptr) {
        std::memcpy(track.record.data(), record, std::min(recordSize, track.record.size()));
    }
    const std::size_t n = pointBytes / kPointBytes;
    track.points.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(track.points[i].bytes.data(), points + i * kPointBytes, kPointBytes);
    }
    track.checksumOk = checksumOk;
    return track;
}

// Binds the six derived columns to consecutive parameters from first on, in the order start,
// duration, point count, top altitude, top climb, distance. Migrate passes 1 and Store passes 6,
// and both SQL texts must keep this order.
void BindDerived(sqlite::Statement& s, int first, const StoredFlight& d) {
    if (d.startUtc) {
        s.BindInt(first, *d.startUtc);
    } else {
        s.BindNull(first);
    }
    s.BindInt(first + 1, d.durationSeconds);
    s.BindInt(first + 2, d.points);
    if (d.topAltitude) {
        s.BindInt(first + 3, *d.topAltitude);
    } else {
        s.BindNull(first + 3);
    }
    if (d.topClimb) {
        s.BindDouble(first + 4, *d.topClimb);
    } else {
        s.BindNull(first + 4);
    }
    s.BindDouble(first + 5, d.distanceMetres);
}

// ReadListed reads these columns by position 0 to 11, and Load appends the points as column 12, so
// the order here must not change.
const char kListColumns[] =
    "id, table_record, checksum_ok, downloaded_at, utc_offset, start_utc, duration, "
    "point_count, top_altitude, top_climb, distance, note";

StoredFlight ReadListed(const sqlite::Statement& s) {
    StoredFlight f;
    f.id = s.Int(0);
    std::size_t size = 0;
    const uint8_t* record = s.BlobData(1, &size);
    if (record != nullptr) {
        std::memcpy(f.record.data(), record, std::min(size, f.record.size()));
    }
    f.checksumOk = s.Int(2) != 0;
    f.downloadedAt = s.Int(3);
    f.utcOffsetSeconds = static_cast<int>(s.Int(4));
    if (!s.IsNull(5)) {
        f.startUtc = s.Int(5);
    }
    f.durationSeconds = static_cast<uint32_t>(s.Int(6));
    f.points = static_cast<uint32_t>(s.Int(7));
    if (!s.IsNull(8)) {
        f.topAltitude = static_cast<int>(s.Int(8));
    }
    if (!s.IsNull(9)) {
        f.topClimb = s.Double(9);
    }
    f.distanceMetres = s.Double(10);
    f.note = s.Text(11);
    return f;
}

// Commits on Commit(); rolls back otherwise.
class Transaction {
public:
    // BEGIN IMMEDIATE takes the write lock at the start, so a writer in another program is waited
    // on through the busy timeout before anything is read. A plain BEGIN is enough for reads.
    Transaction(sqlite::Database& db, bool write) : m_db(db) {
        m_open = db.Exec(write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr);
    }
    ~Transaction() {
        if (m_open) {
            m_db.Exec("ROLLBACK", nullptr);
        }
    }
    bool Open() const { return m_open; }
    bool Commit() {
        if (!m_open) {
            return false;
        }
        if (!m_db.Exec("COMMIT", nullptr)) {
            return false;  // still open: rolled back by the destructor
        }
        m_open = false;
        return true;
    }

private:
    sqlite::Database& m_db;
    bool m_open = false;
};

// Paths are UTF-8 strings everywhere in the program.
std::filesystem::path PathOf(const std::string& utf8) {
    // Going through u8string makes the bytes be read as UTF-8 rather than in the platform's narrow
    // encoding, so non-ASCII folder names keep their meaning.
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string TextOf(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace

FlightLibrary::FlightLibrary() : m_db(std::make_unique<sqlite::Database>()) {}

FlightLibrary::~FlightLibrary() = default;

bool FlightLibrary::Available() {
    // In this build the library is always present.
    return true;
}

#ifdef _WIN32
namespace {

// An environment variable as UTF-8 (getenv would give the ANSI code page's bytes, which a user
// folder with Cyrillic in its name does not survive); empty when unset.
std::string EnvironmentText(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value != nullptr ? TextOf(std::filesystem::path(value)) : std::string();
}

}  // namespace
#endif

std::string FlightLibrary::DefaultPath() {
#ifdef _WIN32
    const std::string chosen = EnvironmentText(L"PELNORA_LIBRARY");
    if (!chosen.empty()) {
        return chosen;
    }
    const std::string local = EnvironmentText(L"LOCALAPPDATA");
    if (!local.empty()) {
        return local + "\\Velmarin\\Pelnora\\library.sqlite";
    }
    // An empty path makes Open fail with "не задан файл".
    return std::string();
#else
    const char* chosen = std::getenv("PELNORA_LIBRARY");
    if (chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    std::string base;
    const char* data = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME is used only when it is an absolute path; a relative or empty value falls back
    // to HOME.
    if (data != nullptr && *data == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') {
            return std::string();
        }
        base = std::string(home) + "/.local/share";
    }
    return base + "/Velmarin/Pelnora/library.sqlite";
#endif
}

std::string FlightLibrary::ErrorText(const std::string& what) const {
    return "Библиотека полётов " + m_path + ": " + what;
}

std::string FlightLibrary::DatabaseError() const {
    const int code = m_db->ErrorCode();
    // The operating system's errno behind the last failure, used to explain open and I/O errors; 0
    // when there is no handle.
    const int system = m_db->Handle() != nullptr ? sqlite3_system_errno(m_db->Handle()) : 0;
    std::string systemText =
        system != 0 ? MCommunication::SystemErrorText(static_cast<uint32_t>(system)) : "";
    // System message texts can end in a line break, which would split the one-line error.
    while (!systemText.empty() && (systemText.back() == '\n' || systemText.back() == '\r')) {
        systemText.pop_back();
    }
    // Masking with 0xff turns an extended result code into its primary one. For example, an IOERR
    // variant for a failed write is grouped with plain SQLITE_IOERR.
    switch (code & 0xff) {
        case SQLITE_NOTADB:
            return "это не файл библиотеки полётов; файл оставлен как есть";
        case SQLITE_CORRUPT:
            return "файл повреждён; он оставлен как есть";
        case SQLITE_FULL:
            return "нет места на диске";
        case SQLITE_READONLY:
            return "файл только для чтения";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "файл занят другой программой";
        case SQLITE_CANTOPEN:
            return "не удалось открыть файл" + (systemText.empty() ? "" : ": " + systemText);
        case SQLITE_IOERR:
            // A disk-full condition can arrive as an I/O error with errno ENOSPC; it gets the same
            // text as SQLITE_FULL.
            if (system == ENOSPC) {
                return "нет места на диске";
            }
            return "ошибка записи или чтения" + (systemText.empty() ? "" : ": " + systemText);
        default:
            return m_db->ErrorText();
    }
}

bool FlightLibrary::IsOpen() const {
    return m_db->IsOpen();
}

bool FlightLibrary::Open(const std::string& path, std::string* error) {
    // Closing first lets a second Open switch files. m_path is set before any failure, so every
    // error names the file that was tried.
    m_db->Close();
    m_path = path;
    const auto fail = [&](const std::string& what) {
        if (error != nullptr) {
            *error = ErrorText(what);
        }
        m_db->Close();
        return false;
    };
    if (path.empty()) {
        return fail("не задан файл");
    }
    std::error_code ec;
    const std::filesystem::path file = PathOf(path);
    // With an error_code, a failed check returns false instead of throwing, and opening then
    // reports the real problem.
    if (std::filesystem::is_directory(file, ec)) {
        return fail("это папка, а не файл");
    }
    // A missing folder is made with all its parents. An existing folder is left alone.
    if (file.has_parent_path() && !std::filesystem::exists(file.parent_path(), ec)) {
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) {
            return fail("не удалось создать папку " + TextOf(file.parent_path()) + ": " +
                        ec.message());
        }
    }
    std::string openError;
    if (!m_db->Open(path, true, &openError)) {
        return fail("не удалось открыть файл: " + openError);
    }
    // Every later statement on this connection waits up to 30 s for another program's lock before
    // returning SQLITE_BUSY.
    sqlite3_busy_timeout(m_db->Handle(), kBusyTimeoutMs);
    int version = -1;
    {
        // The first read: a file that is not a database says so here, before anything is written.
        sqlite::Statement s(*m_db, "PRAGMA user_version");
        if (!s.Ok() || s.Step() != SQLITE_ROW) {
            return fail(DatabaseError());
        }
        version = static_cast<int>(s.Int(0));
    }
    // A newer schema may hold columns or tables this program would not keep, so the file is closed
    // without any write.
    if (version > kSchemaVersion) {
        return fail("файл записан более новой версией программы (схема " +
                    std::to_string(version) + "); он оставлен как есть");
    }
    if (!m_db->ReadOnly()) {
        // Turning a file to WAL does not wait on the busy handler: another program doing the
        // same (a fresh library opened twice at once) makes it fail at once, so wait here.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
        for (;;) {
            sqlite::Statement wal(*m_db, "PRAGMA journal_mode=WAL");
            // Only SQLITE_BUSY is retried, every 10 ms until the 30 s deadline. Any other error
            // fails at once.
            if (wal.Ok() && wal.Step() == SQLITE_ROW) {
                break;
            }
            if ((m_db->ErrorCode() & 0xff) != SQLITE_BUSY ||
                std::chrono::steady_clock::now() >= until) {
                return fail(DatabaseError());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The result is not checked; a failure here leaves SQLite's default and the library still
        // works.
        m_db->Exec("PRAGMA synchronous=NORMAL", nullptr);
    }
    // A freshly created file reads user_version 0, so it runs all three migrations.
    if (version < kSchemaVersion) {
        if (m_db->ReadOnly()) {
            return fail("файл только для чтения, а его нужно обновить");
        }
        std::string why;
        if (!Migrate(version, &why)) {
            return fail(why);
        }
    }
    return true;
}

bool FlightLibrary::Migrate(int from, std::string* error) {
    // All steps run in one write transaction. Any early return leaves it open, so the destructor
    // rolls back and the file stays at its old version.
    Transaction t(*m_db, true);
    if (!t.Open()) {
        *error = DatabaseError();
        return false;
    }
    // Another program may have brought it up to date meanwhile.
    int version = from;
    {
        sqlite::Statement s(*m_db, "PRAGMA user_version");
        if (!s.Ok() || s.Step() != SQLITE_ROW) {
            *error = DatabaseError();
            return false;
        }
        version = static_cast<int>(s.Int(0));
    }
    // Starting from the version read inside the transaction means a library already brought up to
    // date runs no step. It only rewrites user_version and commits.
    for (int v = version; v < kSchemaVersion; ++v) {
        if (!m_db->Exec(kMigrations[v], nullptr)) {
            *error = DatabaseError();
            return false;
        }
        // Right after step 1 → 2 the new columns are empty. At this version the points still live
        // in flights, so they are read from there before step 2 → 3 moves them.
        if (v + 1 == 2) {
            // The listing columns of the flights already stored, from their records and the
            // offset they were downloaded with.
            sqlite::Statement read(*m_db,
                                   "SELECT id, table_record, points, checksum_ok, utc_offset "
                                   "FROM flights");
            sqlite::Statement write(*m_db,
                                    "UPDATE flights SET start_utc=?1, duration=?2, "
                                    "point_count=?3, top_altitude=?4, top_climb=?5, distance=?6 "
                                    "WHERE id=?7");
            if (!read.Ok() || !write.Ok()) {
                *error = DatabaseError();
                return false;
            }
            int rc = SQLITE_ROW;
            while ((rc = read.Step()) == SQLITE_ROW) {
                std::size_t recordSize = 0;
                std::size_t pointBytes = 0;
                const uint8_t* record = read.BlobData(1, &recordSize);
                const uint8_t* points = read.BlobData(2, &pointBytes);
                const TrackEntry track =
                    TrackFrom(record, recordSize, points, pointBytes, read.Int(3) != 0);
                ClockOffset offset;
                // With fromComputer false, DeriveFlightColumns keeps the offset the flight was
                // downloaded with instead of the current one.
                offset.fromComputer = false;
                offset.seconds = static_cast<int>(read.Int(4));
                BindDerived(write, 1, DeriveFlightColumns(track, offset));
                write.BindInt(7, read.Int(0));
                if (write.Step() != SQLITE_DONE) {
                    *error = DatabaseError();
                    return false;
                }
                // Reset lets the same prepared UPDATE be stepped again. All seven parameters are
                // bound anew on each row.
                write.Reset();
            }
            // The loop also ends on an error, so only SQLITE_DONE means every row was filled.
            if (rc != SQLITE_DONE) {
                *error = DatabaseError();
                return false;
            }
        }
    }
    // The version is written inside the same transaction as the steps, so it changes only if
    // everything commits.
    if (!m_db->Exec("PRAGMA user_version=" + std::to_string(kSchemaVersion), nullptr) ||
        !t.Commit()) {
        *error = DatabaseError();
        return false;
    }
    return true;
}

std::optional<int64_t> FlightLibrary::Store(const TrackEntry& track, const ClockOffset& offset,
                                            int64_t downloadedAt, StoreOutcome* outcome,
                                            std::string* error) {
    const auto fail = [&](const std::string& what) -> std::optional<int64_t> {
        if (error != nullptr) {
            *error = ErrorText(what);
        }
        return std::nullopt;
    };
    if (!IsOpen()) {
        return fail("не открыта");
    }
    if (m_db->ReadOnly()) {
        return fail("файл только для чтения");
    }
    // Deriving and packing the points happen before the transaction begins, so the write lock is
    // held only for the SQL.
    const StoredFlight derived = DeriveFlightColumns(track, offset);
    std::vector<uint8_t> points(track.points.size() * kPointBytes);
    for (std::size_t i = 0; i < track.points.size(); ++i) {
        std::memcpy(points.data() + i * kPointBytes, track.points[i].bytes.data(), kPointBytes);
    }
    Transaction t(*m_db, true);
    if (!t.Open()) {
        return fail(DatabaseError());
    }
    std::optional<int64_t> existing;
    bool existingOk = false;
    {
        // table_record is UNIQUE, so there is at most one row per flight.
        sqlite::Statement find(*m_db,
                               "SELECT id, checksum_ok FROM flights WHERE table_record=?1");
        find.BindBlob(1, track.record.data(), track.record.size());
        const int rc = find.Step();
        if (rc == SQLITE_ROW) {
            existing = find.Int(0);
            existingOk = find.Int(1) != 0;
        } else if (rc != SQLITE_DONE) {
            return fail(DatabaseError());
        }
    }
    StoreOutcome what = StoreOutcome::Kept;
    int64_t id = existing.value_or(0);
    // A new row is written when the flight is absent. An existing row is written only when it was
    // kept with a wrong checksum and this copy matched. In every other case, for example both
    // copies wrong, nothing is written: the outcome is Kept and the existing id is returned.
    if (!existing || (!existingOk && track.checksumOk)) {
        // Both statements share one parameter numbering, so a single set of binds serves either.
        // The UPDATE leaves id and note as they are, so a replaced flight keeps its note.
        const char* sql =
            existing ? "UPDATE flights SET checksum_ok=?3, downloaded_at=?4, "
                       "utc_offset=?5, start_utc=?6, duration=?7, point_count=?8, "
                       "top_altitude=?9, top_climb=?10, distance=?11 WHERE table_record=?1"
                     : "INSERT INTO flights (table_record, checksum_ok, downloaded_at, "
                       "utc_offset, start_utc, duration, point_count, top_altitude, top_climb, "
                       "distance) VALUES (?1, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
        sqlite::Statement s(*m_db, sql);
        if (!s.Ok()) {
            return fail(DatabaseError());
        }
        s.BindBlob(1, track.record.data(), track.record.size());
        s.BindInt(3, track.checksumOk ? 1 : 0);
        s.BindInt(4, downloadedAt);
        s.BindInt(5, derived.utcOffsetSeconds);
        BindDerived(s, 6, derived);
        if (s.Step() != SQLITE_DONE) {
            return fail(DatabaseError());
        }
        if (!existing) {
            // Only a new row needs its id from the insert; an updated one keeps the id found
            // above.
            id = m_db->LastInsertId();
        }
        // The points row shares the flight's id. REPLACE overwrites the old points when a wrong
        // copy is replaced.
        sqlite::Statement p(*m_db, "INSERT OR REPLACE INTO flight_points (id, points) "
                                   "VALUES (?1, ?2)");
        p.BindInt(1, id);
        p.BindBlob(2, points.data(), points.size());
        if (!p.Ok() || p.Step() != SQLITE_DONE) {
            return fail(DatabaseError());
        }
        what = existing ? StoreOutcome::Replaced : StoreOutcome::Added;
    }
    // outcome is written only after a successful commit, so a caller never sees Added or Replaced
    // for a write that was rolled back.
    if (!t.Commit()) {
        return fail(DatabaseError());
    }
    if (outcome != nullptr) {
        *outcome = what;
    }
    return id;
}

std::optional<LibraryMarks> FlightLibrary::Find(const std::vector<TrackEntry>& table,
                                                std::string* error) {
    if (!IsOpen()) {
        if (error != nullptr) {
            *error = ErrorText("не открыта");
        }
        return std::nullopt;
    }
    // One read transaction gives every lookup the same snapshot, even if another program stores
    // flights meanwhile.
    Transaction t(*m_db, false);
    sqlite::Statement s(*m_db, "SELECT id, checksum_ok FROM flights WHERE table_record=?1");
    if (!t.Open() || !s.Ok()) {
        if (error != nullptr) {
            *error = ErrorText(DatabaseError());
        }
        return std::nullopt;
    }
    // Results line up with table by index: one entry per row, in the same order, none where the
    // record is not stored.
    LibraryMarks ids;
    ids.reserve(table.size());
    for (const TrackEntry& row : table) {
        s.BindBlob(1, row.record.data(), row.record.size());
        const int rc = s.Step();
        if (rc == SQLITE_ROW) {
            ids.emplace_back(LibraryCopy{s.Int(0), s.Int(1) != 0});
        } else if (rc == SQLITE_DONE) {
            ids.emplace_back(std::nullopt);
        } else {
            if (error != nullptr) {
                *error = ErrorText(DatabaseError());
            }
            return std::nullopt;
        }
        // Reset makes the statement ready for the next row's bind.
        s.Reset();
    }
    // Nothing was written, so the result of Commit is not needed.
    t.Commit();
    return ids;
}

std::optional<std::vector<StoredFlight>> FlightLibrary::List(std::string* error) {
    if (!IsOpen()) {
        if (error != nullptr) {
            *error = ErrorText("не открыта");
        }
        return std::nullopt;
    }
    const std::string sql = std::string("SELECT ") + kListColumns +
                            " FROM flights ORDER BY start_utc IS NULL, start_utc, id";
    sqlite::Statement s(*m_db, sql.c_str());
    std::vector<StoredFlight> flights;
    // Starting from SQLITE_ERROR makes a statement that failed to prepare report an error rather
    // than an empty list.
    int rc = SQLITE_ERROR;
    while (s.Ok() && (rc = s.Step()) == SQLITE_ROW) {
        flights.push_back(ReadListed(s));
    }
    if (rc != SQLITE_DONE) {
        if (error != nullptr) {
            *error = ErrorText(DatabaseError());
        }
        return std::nullopt;
    }
    return flights;
}

bool FlightLibrary::Load(int64_t id, TrackEntry* track, StoredFlight* flight, std::string* error) {
    // Clearing error first makes "no such id" recognisable: false with an empty error.
    if (error != nullptr) {
        error->clear();
    }
    if (!IsOpen()) {
        if (error != nullptr) {
            *error = ErrorText("не открыта");
        }
        return false;
    }
    // The subquery fetches the points from their own table as column 12, so one step reads the
    // listing fields and the points.
    const std::string sql = std::string("SELECT ") + kListColumns +
                            ", (SELECT points FROM flight_points p WHERE p.id = flights.id) "
                            "FROM flights WHERE id=?1";
    sqlite::Statement s(*m_db, sql.c_str());
    s.BindInt(1, id);
    const int rc = s.Step();
    if (rc != SQLITE_ROW) {
        // SQLITE_DONE means no flight has this id, which is not an error.
        if (rc != SQLITE_DONE && error != nullptr) {
            *error = ErrorText(DatabaseError());
        }
        return false;
    }
    const StoredFlight listed = ReadListed(s);
    if (track != nullptr) {
        std::size_t pointBytes = 0;
        const uint8_t* points = s.BlobData(12, &pointBytes);
        *track = TrackFrom(listed.record.data(), listed.record.size(), points, pointBytes,
                           listed.checksumOk);
    }
    if (flight != nullptr) {
        *flight = listed;
    }
    return true;
}

std::optional<int> FlightLibrary::Remove(const std::vector<int64_t>& ids, std::string* error) {
    const auto fail = [&]() -> std::optional<int> {
        if (error != nullptr) {
            *error = ErrorText(IsOpen() ? DatabaseError() : "не открыта");
        }
        return std::nullopt;
    };
    if (!IsOpen()) {
        return fail();
    }
    // Both tables are cleared in one transaction, so a flight is never left without points or
    // points without a flight.
    Transaction t(*m_db, true);
    sqlite::Statement s(*m_db, "DELETE FROM flights WHERE id=?1");
    sqlite::Statement p(*m_db, "DELETE FROM flight_points WHERE id=?1");
    if (!t.Open() || !s.Ok() || !p.Ok()) {
        return fail();
    }
    int removed = 0;
    for (const int64_t id : ids) {
        s.BindInt(1, id);
        if (s.Step() != SQLITE_DONE) {
            return fail();
        }
        // Only the flights delete is counted. An id that is absent, or repeated after its first
        // removal, adds 0.
        removed += m_db->Changes();
        s.Reset();
        p.BindInt(1, id);
        if (p.Step() != SQLITE_DONE) {
            return fail();
        }
        p.Reset();
    }
    if (!t.Commit()) {
        return fail();
    }
    return removed;
}

bool FlightLibrary::SetNote(int64_t id, const std::string& note, std::string* error) {
    if (error != nullptr) {
        error->clear();
    }
    if (!IsOpen()) {
        if (error != nullptr) {
            *error = ErrorText("не открыта");
        }
        return false;
    }
    sqlite::Statement s(*m_db, "UPDATE flights SET note=?1 WHERE id=?2");
    s.BindText(1, note);
    s.BindInt(2, id);
    if (s.Step() != SQLITE_DONE) {
        if (error != nullptr) {
            *error = ErrorText(DatabaseError());
        }
        return false;
    }
    // The count of changed rows tells whether the id existed. When none did, the result is false
    // with an empty error.
    return m_db->Changes() == 1;
}
