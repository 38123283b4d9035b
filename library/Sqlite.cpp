/*
 * Wraps one SQLite connection and its prepared statements. Database::Open opens in serialized
 * (FULLMUTEX) mode with extended result codes, and failures come back as the library's message
 * text. A Statement prepares against a Database's handle, binds parameters counted from 1, steps,
 * and reads columns counted from 0. A statement that failed to prepare holds a null handle,
 * reports Ok() as false and steps to SQLITE_MISUSE.
 */
#include "library/Sqlite.h"

#include <sqlite3.h>

namespace sqlite {

Database::~Database() {
    Close();
}

bool Database::Open(const std::string& path, bool create, std::string* error) {
    // Closing first lets Open be called again without leaking the previous connection.
    Close();
    const int flags =
        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error != nullptr) {
            *error = m_db != nullptr ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        }
        // sqlite3_open_v2 can return a handle even on failure; its message was read above, and the
        // handle is released here.
        Close();
        return false;
    }
    // Makes calls such as Step return extended codes, the kind ErrorCode reads.
    sqlite3_extended_result_codes(m_db, 1);
    return true;
}

void Database::Close() {
    if (m_db != nullptr) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool Database::ReadOnly() const {
    return m_db != nullptr && sqlite3_db_readonly(m_db, "main") == 1;
}

bool Database::Exec(const std::string& sql, std::string* error) {
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        if (error != nullptr) {
            *error = message != nullptr ? message : sqlite3_errstr(rc);
        }
        sqlite3_free(message);
        return false;
    }
    return true;
}

std::string Database::ErrorText() const {
    return m_db != nullptr ? sqlite3_errmsg(m_db) : "no database";
}

int Database::ErrorCode() const {
    return m_db != nullptr ? sqlite3_extended_errcode(m_db) : SQLITE_MISUSE;
}

int64_t Database::LastInsertId() const {
    return sqlite3_last_insert_rowid(m_db);
}

int Database::Changes() const {
    return sqlite3_changes(m_db);
}

Statement::Statement(const Database& db, const char* sql) {
    if (db.Handle() != nullptr &&
        sqlite3_prepare_v2(db.Handle(), sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        m_stmt = nullptr;
    }
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

void Statement::BindInt(int k, int64_t value) {
    sqlite3_bind_int64(m_stmt, k, value);
}

void Statement::BindDouble(int k, double value) {
    sqlite3_bind_double(m_stmt, k, value);
}

void Statement::BindNull(int k) {
    sqlite3_bind_null(m_stmt, k);
}

void Statement::BindText(int k, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text; the explicit length keeps embedded zero bytes.
    sqlite3_bind_text(m_stmt, k, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// SQLITE_STATIC means the bytes are not copied: they must stay valid until the statement is reset
// or the parameter is rebound.
void Statement::BindBlob(int k, const void* bytes, std::size_t size) {
    // A zero-length blob, not NULL, for an empty one.
    sqlite3_bind_blob64(m_stmt, k, size == 0 ? "" : bytes, size, SQLITE_STATIC);
}

int Statement::Step() {
    return m_stmt == nullptr ? SQLITE_MISUSE : sqlite3_step(m_stmt);
}

void Statement::Reset() {
    // After this every parameter is NULL again, so each run must bind all of them.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int64_t Statement::Int(int k) const {
    return sqlite3_column_int64(m_stmt, k);
}

double Statement::Double(int k) const {
    return sqlite3_column_double(m_stmt, k);
}

bool Statement::IsNull(int k) const {
    return sqlite3_column_type(m_stmt, k) == SQLITE_NULL;
}

std::string Statement::Text(int k) const {
    // The text is fetched before its byte count, so the count matches the text form of the column;
    // SQL NULL gives an empty string.
    const auto* text = sqlite3_column_text(m_stmt, k);
    return text == nullptr ? std::string()
                           : std::string(reinterpret_cast<const char*>(text),
                                         static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, k)));
}

const uint8_t* Statement::BlobData(int k, std::size_t* size) const {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(m_stmt, k));
    *size = static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, k));
    return data;
}

std::vector<uint8_t> Statement::Blob(int k) const {
    std::size_t size = 0;
    const uint8_t* data = BlobData(k, &size);
    return data == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + size);
}

}  // namespace sqlite
