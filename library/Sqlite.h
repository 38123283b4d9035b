#pragma once
// A small hold on the SQLite C API: one connection, prepared statements, errors as text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite {

// One open database file; closed with the object.
class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens (readWrite: and creates) path; false with the library's text in error.
    bool Open(const std::string& path, bool create, std::string* error);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    // The file could only be opened for reading (write-protected file or folder).
    bool ReadOnly() const;
    // Runs statements without results; false with the text in error.
    bool Exec(const std::string& sql, std::string* error);
    // The last error of the connection, and its extended code.
    std::string ErrorText() const;
    int ErrorCode() const;
    int64_t LastInsertId() const;
    int Changes() const;
    sqlite3* Handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// A prepared statement; step it, read its columns, reset to run it again.
class Statement {
public:
    Statement(const Database& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return m_stmt != nullptr; }
    void BindInt(int k, int64_t value);
    void BindDouble(int k, double value);
    void BindNull(int k);
    void BindText(int k, const std::string& text);
    void BindBlob(int k, const void* bytes, std::size_t size);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    void Reset();

    int64_t Int(int k) const;
    double Double(int k) const;
    bool IsNull(int k) const;
    std::string Text(int k) const;
    std::vector<uint8_t> Blob(int k) const;
    const uint8_t* BlobData(int k, std::size_t* size) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
};

}  // namespace sqlite
