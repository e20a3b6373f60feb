// The stand-in's SQLite storage: one connection guarded by a mutex, prepared statements only.
// Callers hold `Db::Lock()` for the whole of a read-modify-write.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vemra::webservice {

class Statement {
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    void Bind(int index, std::int64_t v) { sqlite3_bind_int64(stmt_, index, v); }
    void Bind(int index, int v) { sqlite3_bind_int64(stmt_, index, v); }
    void Bind(int index, bool v) { sqlite3_bind_int64(stmt_, index, v ? 1 : 0); }
    void Bind(int index, std::string_view v) {
        sqlite3_bind_text(stmt_, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void Bind(int index, const std::string& v) { Bind(index, std::string_view(v)); }
    void Bind(int index, const char* v) { Bind(index, std::string_view(v)); }
    void BindBlob(int index, std::string_view v) {
        sqlite3_bind_blob(stmt_, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }

    // Steps once: true while a row is available. Errors are reported on standard error and end the loop.
    bool Step();
    // Runs to completion; false on error.
    bool Run();

    std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string Text(int col) const;
    bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
};

class Db {
public:
    Db() = default;
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Opens (creating with mode 0600) and migrates the schema; false with a message on failure.
    bool Open(const std::string& path, std::string* error);

    [[nodiscard]] std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }

    // Prepares `sql` and binds the arguments to ?1, ?2, ...
    template <typename... Args>
    Statement Query(const char* sql, const Args&... args) {
        Statement st(db_, sql);
        int i = 0;
        (st.Bind(++i, args), ...);
        return st;
    }
    template <typename... Args>
    bool Run(const char* sql, const Args&... args) {
        return Query(sql, args...).Run();
    }
    // First column of the first row as integer / text; nullopt when there is no row.
    template <typename... Args>
    std::optional<std::int64_t> Int(const char* sql, const Args&... args) {
        Statement st = Query(sql, args...);
        if (!st.Step()) return std::nullopt;
        return st.Int(0);
    }
    template <typename... Args>
    std::optional<std::string> Text(const char* sql, const Args&... args) {
        Statement st = Query(sql, args...);
        if (!st.Step()) return std::nullopt;
        return st.Text(0);
    }

    bool Exec(const char* sql);
    std::int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
    int Changes() const { return sqlite3_changes(db_); }

private:
    sqlite3* db_ = nullptr;
    std::mutex mutex_;
};

}  // namespace vemra::webservice
