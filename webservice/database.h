// The stand-in's SQLite storage (WAL): a pool of connections, so that reads never wait for each other or for
// a writer, and one writer at a time inside a transaction. Prepared statements only.
//
// Durability: every commit is synced to disk before Commit() returns, so a write the service has acknowledged
// survives a power cut. The syncs are shared (group commit): a commit writes its log frames under the writer
// lock (synchronous=NORMAL, which writes but does not sync them), lets the next writer in, and then waits for
// a sync of the write-ahead log that covers it; one sync covers every commit written before it started, so
// concurrent writers pay for one sync between them instead of one each, and none is answered before its
// frames are on disk. A commit is visible to other connections from its write, a moment before it is durable;
// a later write that read it is synced after it, so no acknowledged write rests on one a power cut can take.
//
// Failure: every statement's result is checked; a failed prepare, step or commit throws `DbError`. A route
// handler lets it reach the dispatcher, which answers 500; a write scope that has not committed rolls back
// when it goes, so a failed write leaves no half row.
//
// Thread model: a `DbScope` belongs to the thread that took it and holds one pooled connection until it goes.
// A thread holds at most one write scope at a time (the writer lock is not recursive); code that needs a
// write inside another scope takes the caller's scope as a parameter.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vemra::webservice {

class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DbConnection;

class Statement {
public:
    Statement(DbConnection* conn, std::string_view sql);  // throws DbError when it does not prepare
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;

    void Bind(int index, std::int64_t v);
    void Bind(int index, int v) { Bind(index, static_cast<std::int64_t>(v)); }
    void Bind(int index, bool v) { Bind(index, static_cast<std::int64_t>(v ? 1 : 0)); }
    void Bind(int index, std::string_view v);
    void Bind(int index, const std::string& v) { Bind(index, std::string_view(v)); }
    void Bind(int index, const char* v) { Bind(index, std::string_view(v)); }
    void BindBlob(int index, std::string_view v);

    // Steps once: true while a row is available, false when done; throws DbError on an error.
    bool Step();
    // Runs to completion; throws DbError on an error.
    void Run();

    std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string Text(int col) const;
    bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

private:
    DbConnection* conn_;
    sqlite3_stmt* stmt_ = nullptr;
    bool* busy_ = nullptr;  // set when borrowed from the connection's cache: reset, not finalised
};

class Db;

// A pooled connection for one thread, optionally inside a transaction. See the file comment.
class DbScope {
public:
    enum class Mode { kRead, kSnapshot, kWrite };
    DbScope(Db& db, Mode mode);  // throws DbError when no connection or transaction can be had
    ~DbScope();                  // rolls an uncommitted transaction back
    DbScope(const DbScope&) = delete;
    DbScope& operator=(const DbScope&) = delete;

    // Prepares `sql` and binds the arguments to ?1, ?2, ...
    template <typename... Args>
    Statement Query(std::string_view sql, const Args&... args) {
        Statement st(conn_, sql);
        int i = 0;
        (st.Bind(++i, args), ...);
        return st;
    }
    template <typename... Args>
    void Run(std::string_view sql, const Args&... args) {
        Query(sql, args...).Run();
    }
    // First column of the first row as integer / text; nullopt when there is no row.
    template <typename... Args>
    std::optional<std::int64_t> Int(std::string_view sql, const Args&... args) {
        Statement st = Query(sql, args...);
        if (!st.Step()) return std::nullopt;
        return st.Int(0);
    }
    template <typename... Args>
    std::optional<std::string> Text(std::string_view sql, const Args&... args) {
        Statement st = Query(sql, args...);
        if (!st.Step()) return std::nullopt;
        return st.Text(0);
    }
    // Runs SQL text without parameters (several statements allowed); throws DbError.
    void Exec(const char* sql);
    int Changes() const;
    std::int64_t LastInsertId() const;

    // Ends a write or snapshot scope's transaction and, once it wrote anything, waits until it is synced to
    // disk; throws DbError when the commit fails (nothing was stored) or the sync fails (the write may be
    // kept, but it was never acknowledged).
    void Commit();

private:
    Db& db_;
    Mode mode_;
    DbConnection* conn_ = nullptr;
    std::unique_lock<std::mutex> writer_;
    bool open_ = false;  // a transaction is open
    std::int64_t changesAtStart_ = 0;
};

class Db {
public:
    Db();
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Opens (creating with mode 0600) and migrates the schema; false with a message on failure.
    bool Open(const std::string& path, std::string* error);

    // Autocommit statements on a pooled connection: for single reads.
    DbScope Read() { return DbScope(*this, DbScope::Mode::kRead); }
    // A read transaction: several reads that see one state of the database.
    DbScope Snapshot() { return DbScope(*this, DbScope::Mode::kSnapshot); }
    // The writer: one at a time in this process (BEGIN IMMEDIATE); nothing is stored until Commit().
    DbScope Write() { return DbScope(*this, DbScope::Mode::kWrite); }

    // Syncs to disk that databases of this process have made so far (a seam for tests).
    static std::uint64_t SyncCount();

private:
    friend class DbScope;
    DbConnection* Acquire();
    void Release(DbConnection* conn);
    // Returns once everything committed before the call is on disk (one shared sync of the write-ahead log);
    // throws DbError when that sync fails.
    void MakeDurable();
    bool SyncLog();  // syncs the write-ahead log; false when it cannot; called by one syncer at a time

    std::string path_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<DbConnection>> all_;
    std::vector<DbConnection*> idle_;
    std::mutex writerMutex_;

    // Group commit: commits written (counted), commits known to be on disk, whether a sync runs, and the
    // commits failed syncs covered (those are never acknowledged, however a later sync ends).
    std::mutex syncMutex_;
    std::condition_variable synced_;
    std::uint64_t written_ = 0;
    std::uint64_t durable_ = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> failed_;  // commits failed syncs covered (rare)
    bool syncing_ = false;
    int logFd_ = -1;  // the write-ahead log, opened by the syncer when first needed
};

}  // namespace vemra::webservice
