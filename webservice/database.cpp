#include "database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <unordered_map>

namespace vemra::webservice {

namespace {

// The file layer under every connection: SQLite's own, with the syncs it asks for counted, so that tests can
// see that an acknowledged write has reached the disk.
std::atomic<std::uint64_t> gSyncs{0};

struct CountedFile {
    sqlite3_file base;
    sqlite3_file* real;  // SQLite's own file object, right after this one
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<CountedFile*>(f)->real; }

int FileClose(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int FileRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
    return Real(f)->pMethods->xRead(Real(f), b, n, o);
}
int FileWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    return Real(f)->pMethods->xWrite(Real(f), b, n, o);
}
int FileTruncate(sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); }
int FileSync(sqlite3_file* f, int flags) {
    int rc = Real(f)->pMethods->xSync(Real(f), flags);
    if (rc == SQLITE_OK) ++gSyncs;
    return rc;
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int FileLock(sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
int FileUnlock(sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
int FileReserved(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) {
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int FileSectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int FileCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int FileShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
}
int FileShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void FileShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int FileShmUnmap(sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); }
int FileFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
    return Real(f)->pMethods->xFetch(Real(f), o, n, out);
}
int FileUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) {
    return Real(f)->pMethods->xUnfetch(Real(f), o, p);
}

const sqlite3_io_methods kCountedMethods = {
    3,
    FileClose,
    FileRead,
    FileWrite,
    FileTruncate,
    FileSync,
    FileSize,
    FileLock,
    FileUnlock,
    FileReserved,
    FileControl,
    FileSectorSize,
    FileCharacteristics,
    FileShmMap,
    FileShmLock,
    FileShmBarrier,
    FileShmUnmap,
    FileFetch,
    FileUnfetch,
};

sqlite3_vfs* Base(sqlite3_vfs* v) { return static_cast<sqlite3_vfs*>(v->pAppData); }

int VfsOpen(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    auto* counted = reinterpret_cast<CountedFile*>(f);
    counted->real = reinterpret_cast<sqlite3_file*>(counted + 1);
    int rc = Base(v)->xOpen(Base(v), name, counted->real, flags, outFlags);
    counted->base.pMethods = counted->real->pMethods ? &kCountedMethods : nullptr;
    return rc;
}
int VfsDelete(sqlite3_vfs* v, const char* name, int syncDir) {
    int rc = Base(v)->xDelete(Base(v), name, syncDir);
    if (rc == SQLITE_OK && syncDir) ++gSyncs;
    return rc;
}
int VfsAccess(sqlite3_vfs* v, const char* name, int flags, int* out) {
    return Base(v)->xAccess(Base(v), name, flags, out);
}
int VfsFullPath(sqlite3_vfs* v, const char* name, int n, char* out) {
    return Base(v)->xFullPathname(Base(v), name, n, out);
}
void* VfsDlOpen(sqlite3_vfs* v, const char* name) { return Base(v)->xDlOpen(Base(v), name); }
void VfsDlError(sqlite3_vfs* v, int n, char* out) { Base(v)->xDlError(Base(v), n, out); }
void (*VfsDlSym(sqlite3_vfs* v, void* h, const char* sym))(void) { return Base(v)->xDlSym(Base(v), h, sym); }
void VfsDlClose(sqlite3_vfs* v, void* h) { Base(v)->xDlClose(Base(v), h); }
int VfsRandomness(sqlite3_vfs* v, int n, char* out) { return Base(v)->xRandomness(Base(v), n, out); }
int VfsSleep(sqlite3_vfs* v, int us) { return Base(v)->xSleep(Base(v), us); }
int VfsCurrentTime(sqlite3_vfs* v, double* out) { return Base(v)->xCurrentTime(Base(v), out); }
int VfsLastError(sqlite3_vfs* v, int n, char* out) { return Base(v)->xGetLastError(Base(v), n, out); }
int VfsCurrentTime64(sqlite3_vfs* v, sqlite3_int64* out) { return Base(v)->xCurrentTimeInt64(Base(v), out); }

constexpr const char* kCountedVfs = "vemra-counted";

// Registers the counting layer over the default one (once); its name for sqlite3_open_v2.
const char* CountedVfs() {
    static const bool registered = [] {
        sqlite3_vfs* base = sqlite3_vfs_find(nullptr);
        if (!base) return false;
        static sqlite3_vfs vfs{};
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(sizeof(CountedFile)) + base->szOsFile;
        vfs.mxPathname = base->mxPathname;
        vfs.zName = kCountedVfs;
        vfs.pAppData = base;
        vfs.xOpen = VfsOpen;
        vfs.xDelete = VfsDelete;
        vfs.xAccess = VfsAccess;
        vfs.xFullPathname = VfsFullPath;
        vfs.xDlOpen = VfsDlOpen;
        vfs.xDlError = VfsDlError;
        vfs.xDlSym = VfsDlSym;
        vfs.xDlClose = VfsDlClose;
        vfs.xRandomness = VfsRandomness;
        vfs.xSleep = VfsSleep;
        vfs.xCurrentTime = VfsCurrentTime;
        vfs.xGetLastError = VfsLastError;
        vfs.xCurrentTimeInt64 = base->iVersion >= 2 && base->xCurrentTimeInt64 ? VfsCurrentTime64 : nullptr;
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    return registered ? kCountedVfs : nullptr;
}

}  // namespace

std::uint64_t Db::SyncCount() { return gSyncs.load(); }

// One SQLite connection and its cache of prepared statements, used by one scope at a time.
struct DbConnection {
    sqlite3* db = nullptr;
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool busy = false;
    };
    std::unordered_map<std::string, Cached> cache;

    ~DbConnection() {
        for (auto& [sql, c] : cache) sqlite3_finalize(c.stmt);
        if (db) sqlite3_close(db);
    }
    [[noreturn]] void Fail(const char* what) const {
        throw DbError(std::string("SQL ") + what + " failed: " + (db ? sqlite3_errmsg(db) : "no connection"));
    }
};

namespace {
// Statements a connection keeps prepared; the service uses fewer than this many distinct ones.
constexpr std::size_t kStatementCache = 256;
}  // namespace

Statement::Statement(DbConnection* conn, std::string_view sql) : conn_(conn) {
    auto it = conn->cache.find(std::string(sql));
    if (it != conn->cache.end() && !it->second.busy) {
        stmt_ = it->second.stmt;
        it->second.busy = true;
        busy_ = &it->second.busy;
        return;
    }
    bool cache = it == conn->cache.end() && conn->cache.size() < kStatementCache;
    if (sqlite3_prepare_v3(conn->db, sql.data(), static_cast<int>(sql.size()),
                           cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_, nullptr) != SQLITE_OK) {
        stmt_ = nullptr;
        conn->Fail("prepare");
    }
    if (cache)
        busy_ = &conn->cache.emplace(std::string(sql), DbConnection::Cached{stmt_, true}).first->second.busy;
}

Statement::Statement(Statement&& other) noexcept
    : conn_(other.conn_), stmt_(other.stmt_), busy_(other.busy_) {
    other.stmt_ = nullptr;
}

Statement::~Statement() {
    if (!stmt_) return;
    if (!busy_) {
        sqlite3_finalize(stmt_);
        return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *busy_ = false;
}

void Statement::Bind(int index, std::int64_t v) {
    if (sqlite3_bind_int64(stmt_, index, v) != SQLITE_OK) conn_->Fail("bind");
}

void Statement::Bind(int index, std::string_view v) {
    if (sqlite3_bind_text(stmt_, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        conn_->Fail("bind");
}

void Statement::BindBlob(int index, std::string_view v) {
    if (sqlite3_bind_blob(stmt_, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        conn_->Fail("bind");
}

bool Statement::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    conn_->Fail("step");
}

void Statement::Run() {
    while (Step()) {
    }
}

std::string Statement::Text(int col) const {
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

DbScope::DbScope(Db& db, Mode mode) : db_(db), mode_(mode) {
    if (mode == Mode::kWrite) writer_ = std::unique_lock<std::mutex>(db.writerMutex_);
    conn_ = db.Acquire();
    changesAtStart_ = sqlite3_total_changes64(conn_->db);
    try {
        if (mode == Mode::kWrite) Exec("BEGIN IMMEDIATE");
        if (mode == Mode::kSnapshot) Exec("BEGIN");
    } catch (...) {
        db_.Release(conn_);
        throw;
    }
    open_ = mode != Mode::kRead;
}

DbScope::~DbScope() {
    if (open_) {
        // Nothing was committed: undo it all. A failing rollback leaves the connection unusable, so
        // it is dropped.
        if (sqlite3_exec(conn_->db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK &&
            !sqlite3_get_autocommit(conn_->db)) {
            sqlite3_close_v2(conn_->db);
            conn_->db = nullptr;
        }
    } else if (mode_ == Mode::kRead && conn_->db && sqlite3_total_changes64(conn_->db) != changesAtStart_) {
        // A statement that wrote outside a write scope committed on its own: it is synced like any commit
        // (the service writes in write scopes; this keeps a stray one durable too).
        try {
            db_.MakeDurable();
        } catch (const DbError& e) {
            std::fprintf(stderr, "vemra-webservice: %s\n", e.what());
        }
    }
    db_.Release(conn_);
}

void DbScope::Exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(conn_->db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string text = msg ? msg : sqlite3_errmsg(conn_->db);
        sqlite3_free(msg);
        throw DbError("SQL failed: " + text);
    }
}

int DbScope::Changes() const { return sqlite3_changes(conn_->db); }
std::int64_t DbScope::LastInsertId() const { return sqlite3_last_insert_rowid(conn_->db); }

void DbScope::Commit() {
    if (!open_) return;
    Exec("COMMIT");
    open_ = false;
    // A write scope always waits for its sync (schema changes count no rows); a snapshot only when it wrote.
    bool wrote = mode_ == Mode::kWrite || sqlite3_total_changes64(conn_->db) != changesAtStart_;
    // The next writer starts while this one waits: its frames join the same sync or the next.
    if (writer_.owns_lock()) writer_.unlock();
    if (wrote) db_.MakeDurable();
}

Db::Db() = default;

Db::~Db() {
    if (logFd_ >= 0) ::close(logFd_);
}

void Db::MakeDurable() {
    std::unique_lock<std::mutex> lock(syncMutex_);
    // Its frames are written: a sync that starts from now on covers it.
    const std::uint64_t mine = ++written_;
    for (;;) {
        for (const auto& [from, through] : failed_)
            if (mine >= from && mine <= through)
                throw DbError("SQL commit failed: the write-ahead log could not be synced to disk");
        if (mine <= durable_) return;
        if (syncing_) {
            synced_.wait(lock);
            continue;
        }
        syncing_ = true;
        const std::uint64_t target = written_;
        lock.unlock();
        const bool ok = SyncLog();
        lock.lock();
        syncing_ = false;
        // A failed sync is not retried for the commits it covered: the kernel may have dropped their pages
        // and report the next sync clean, so they are refused rather than acknowledged by it.
        if (ok)
            durable_ = std::max(durable_, target);
        else
            failed_.emplace_back(durable_ + 1, target);
        synced_.notify_all();
    }
}

bool Db::SyncLog() {
    // The log lives as long as a connection to the database is open, and the committing scope's is. Only the
    // log is opened here, never the database file: closing any descriptor of that file would drop SQLite's
    // locks on it.
    const std::string log = path_ + "-wal";
    struct stat named {};
    if (::stat(log.c_str(), &named) != 0) return false;
    struct stat held {};
    if (logFd_ >= 0 &&
        (::fstat(logFd_, &held) != 0 || held.st_ino != named.st_ino || held.st_dev != named.st_dev)) {
        ::close(logFd_);
        logFd_ = -1;
    }
    if (logFd_ < 0) logFd_ = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    if (logFd_ < 0) return false;
    if (::fdatasync(logFd_) != 0) return false;
    ++gSyncs;
    return true;
}

DbConnection* Db::Acquire() {
    {
        std::lock_guard<std::mutex> lock(poolMutex_);
        while (!idle_.empty()) {
            DbConnection* c = idle_.back();
            idle_.pop_back();
            if (c->db) return c;
        }
    }
    auto conn = std::make_unique<DbConnection>();
    // Each connection is used by one thread at a time, so SQLite's own per-connection mutex is not needed.
    if (sqlite3_open_v2(path_.c_str(), &conn->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        CountedVfs()) != SQLITE_OK)
        conn->Fail("open");
    sqlite3_busy_timeout(conn->db, 5000);
    // NORMAL: a commit writes its log frames without syncing them; DbScope::Commit then waits for a
    // shared sync of the log (group commit, see database.h), so an acknowledged write survives a
    // power cut as with FULL, at one sync per group of concurrent commits. Checkpoints and the
    // log's header are synced by SQLite itself.
    if (sqlite3_exec(conn->db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK)
        conn->Fail("setup");
    std::lock_guard<std::mutex> lock(poolMutex_);
    all_.push_back(std::move(conn));
    return all_.back().get();
}

void Db::Release(DbConnection* conn) {
    std::lock_guard<std::mutex> lock(poolMutex_);
    idle_.push_back(conn);
}

namespace {
// Version 1 of the schema. Later versions add their statements after it, keyed by user_version.
constexpr const char* kSchemaV1 = R"SQL(
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY, account TEXT NOT NULL UNIQUE, pw_hash BLOB NOT NULL, pw_salt BLOB NOT NULL,
  name TEXT NOT NULL DEFAULT '', tel TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '',
  picture TEXT NOT NULL DEFAULT '', balance INTEGER NOT NULL DEFAULT 0, balance_useful INTEGER NOT NULL DEFAULT 0,
  income_all INTEGER NOT NULL DEFAULT 0, real_name TEXT NOT NULL DEFAULT '', id_card TEXT NOT NULL DEFAULT '',
  cert_time INTEGER NOT NULL DEFAULT 0, fail_count INTEGER NOT NULL DEFAULT 0, fail_since INTEGER NOT NULL DEFAULT 0,
  locked_until INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  id INTEGER PRIMARY KEY, ticket_hash TEXT NOT NULL UNIQUE, user_id INTEGER NOT NULL, created INTEGER NOT NULL,
  expires INTEGER NOT NULL, ended INTEGER NOT NULL DEFAULT 0, version TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS tokens(
  token_hash TEXT PRIMARY KEY, session_id INTEGER NOT NULL, user_id INTEGER NOT NULL, expires INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS tokens_session ON tokens(session_id);
CREATE TABLE IF NOT EXISTS codes(
  id INTEGER PRIMARY KEY, purpose TEXT NOT NULL, user_id INTEGER NOT NULL, channel TEXT NOT NULL,
  address TEXT NOT NULL, code_hash TEXT NOT NULL, created INTEGER NOT NULL, expires INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS outbox(
  id INTEGER PRIMARY KEY, created INTEGER NOT NULL, channel TEXT NOT NULL, address TEXT NOT NULL,
  purpose TEXT NOT NULL, user_id INTEGER NOT NULL DEFAULT 0, text TEXT NOT NULL, code TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS strongbox(
  user_id INTEGER PRIMARY KEY, channel TEXT NOT NULL, address TEXT NOT NULL, pw_hash BLOB, pw_salt BLOB,
  wrong_count INTEGER NOT NULL DEFAULT 0, locked_until INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS receipt_email(
  user_id INTEGER PRIMARY KEY, address TEXT NOT NULL, code_id INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS uploads(
  id TEXT PRIMARY KEY, user_id INTEGER NOT NULL, file TEXT NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL,
  created INTEGER NOT NULL, consumed INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS convert_docs(
  id TEXT PRIMARY KEY, key TEXT NOT NULL, ext TEXT NOT NULL, file TEXT NOT NULL, size INTEGER NOT NULL,
  created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS convert_jobs(
  id TEXT PRIMARY KEY, doc_id TEXT NOT NULL, type INTEGER NOT NULL, state TEXT NOT NULL, value INTEGER NOT NULL,
  result TEXT NOT NULL DEFAULT '', created INTEGER NOT NULL, finished INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS documents(
  id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, doc_id TEXT NOT NULL, kind TEXT NOT NULL,
  doc_name TEXT NOT NULL, doc_info_md5 TEXT NOT NULL, doc_md5 TEXT NOT NULL, size INTEGER NOT NULL DEFAULT 0,
  pages INTEGER NOT NULL DEFAULT 0, price INTEGER NOT NULL DEFAULT 0, protect_mode TEXT NOT NULL DEFAULT '',
  permission INTEGER NOT NULL DEFAULT 0, preview INTEGER NOT NULL DEFAULT 0, start_page INTEGER NOT NULL DEFAULT 0,
  end_page INTEGER NOT NULL DEFAULT 0, expired_time TEXT NOT NULL DEFAULT '', burn INTEGER NOT NULL DEFAULT 0,
  receipts INTEGER NOT NULL DEFAULT 0, receipt_style INTEGER NOT NULL DEFAULT 0, emails TEXT NOT NULL DEFAULT '',
  doc_passwd TEXT NOT NULL DEFAULT '', random_pwd INTEGER NOT NULL DEFAULT 0, file TEXT NOT NULL DEFAULT '',
  cover TEXT NOT NULL DEFAULT '', cover_state INTEGER NOT NULL DEFAULT 0, create_version TEXT NOT NULL DEFAULT '',
  link_id TEXT NOT NULL UNIQUE, qr_file TEXT NOT NULL DEFAULT '', created INTEGER NOT NULL,
  views INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL DEFAULT 'active');
CREATE INDEX IF NOT EXISTS documents_user ON documents(user_id, state);
CREATE TABLE IF NOT EXISTS notices(
  id INTEGER PRIMARY KEY, kind TEXT NOT NULL, user_id INTEGER NOT NULL DEFAULT 0, msg TEXT NOT NULL,
  url TEXT NOT NULL DEFAULT '', type INTEGER NOT NULL, create_time INTEGER NOT NULL,
  withdrawn INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS notice_delivery(
  notice_id INTEGER NOT NULL, user_id INTEGER NOT NULL, PRIMARY KEY(notice_id, user_id));
CREATE TABLE IF NOT EXISTS feedback(
  id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL, body TEXT NOT NULL, tag TEXT NOT NULL, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS surveys(
  id INTEGER PRIMARY KEY, contact TEXT NOT NULL, content TEXT NOT NULL, info_type INTEGER NOT NULL,
  user_id INTEGER NOT NULL, version TEXT NOT NULL, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS content_lists(doc_md5 TEXT PRIMARY KEY, list TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS faults(
  id INTEGER PRIMARY KEY, method TEXT NOT NULL, path TEXT NOT NULL, ret INTEGER NOT NULL DEFAULT 0,
  action TEXT NOT NULL DEFAULT '', delay_ms INTEGER NOT NULL DEFAULT 0, times INTEGER NOT NULL);
)SQL";

// Version 2: the indexes the lookups and lists need (the document list is read newest first per user; a
// user's document id is checked on every registration; logins match phone and e-mail as well as the account).
constexpr const char* kSchemaV2 = R"SQL(
DROP INDEX IF EXISTS documents_user;
CREATE INDEX IF NOT EXISTS documents_user_doc ON documents(user_id, doc_id);
CREATE INDEX IF NOT EXISTS documents_list ON documents(user_id, state, created, id);
CREATE INDEX IF NOT EXISTS users_tel ON users(tel);
CREATE INDEX IF NOT EXISTS users_email ON users(email);
CREATE INDEX IF NOT EXISTS tokens_user ON tokens(user_id);
CREATE INDEX IF NOT EXISTS codes_address ON codes(purpose, address, created);
CREATE INDEX IF NOT EXISTS codes_user ON codes(purpose, user_id, address);
CREATE INDEX IF NOT EXISTS strongbox_address ON strongbox(channel, address);
CREATE INDEX IF NOT EXISTS notices_user ON notices(kind, user_id, create_time);
CREATE INDEX IF NOT EXISTS convert_jobs_doc ON convert_jobs(doc_id);
CREATE INDEX IF NOT EXISTS outbox_address ON outbox(address);
)SQL";
// Version 3: readers of share links: their sessions (by hash), the wrong codes of an address on a link, the
// payments for a link, and the links whose one reading is going out now; the author's list (active and burnt
// rows) is read newest first per user.
constexpr const char* kSchemaV3 = R"SQL(
CREATE TABLE IF NOT EXISTS reader_sessions(
  id_hash TEXT PRIMARY KEY, doc_id INTEGER NOT NULL, address TEXT NOT NULL DEFAULT '',
  user_id INTEGER NOT NULL DEFAULT 0, created INTEGER NOT NULL, expires INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS reader_attempts(
  doc_id INTEGER NOT NULL, address TEXT NOT NULL, wrong_count INTEGER NOT NULL DEFAULT 0,
  since INTEGER NOT NULL DEFAULT 0, locked_until INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(doc_id, address));
CREATE TABLE IF NOT EXISTS payments(
  doc_id INTEGER NOT NULL, user_id INTEGER NOT NULL, amount INTEGER NOT NULL, created INTEGER NOT NULL,
  PRIMARY KEY(doc_id, user_id));
CREATE TABLE IF NOT EXISTS burn_claims(doc_id INTEGER PRIMARY KEY, claimed INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS documents_user_created ON documents(user_id, created, id);
)SQL";
// Version 4: account names are matched by their folded key (filled in at start for older rows) and checked
// for look-alikes by their skeleton; failed logins of names that are no account are counted too, so that the
// lock answers alike for both.
constexpr const char* kSchemaV4 = R"SQL(
ALTER TABLE users ADD COLUMN account_key TEXT NOT NULL DEFAULT '';
ALTER TABLE users ADD COLUMN account_skeleton TEXT NOT NULL DEFAULT '';
CREATE INDEX IF NOT EXISTS users_account_key ON users(account_key);
CREATE INDEX IF NOT EXISTS users_account_skeleton ON users(account_skeleton);
CREATE TABLE IF NOT EXISTS login_failures(
  name_key TEXT PRIMARY KEY, fail_count INTEGER NOT NULL, fail_since INTEGER NOT NULL,
  locked_until INTEGER NOT NULL DEFAULT 0);
)SQL";
// Version 5: a conversion upload names the client that sent it (its address), for the client's share of the
// workers and its quota.
constexpr const char* kSchemaV5 = R"SQL(
ALTER TABLE convert_docs ADD COLUMN owner TEXT NOT NULL DEFAULT '';
CREATE INDEX IF NOT EXISTS convert_docs_owner ON convert_docs(owner);
)SQL";
constexpr int kSchemaVersion = 5;
}  // namespace

bool Db::Open(const std::string& path, std::string* error) {
    // Create the file ourselves so that it never exists with a wider mode.
    int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot create " + path;
        return false;
    }
    ::fchmod(fd, 0600);
    ::close(fd);
    path_ = path;
    std::int64_t version = 0;
    try {
        {
            DbScope setup(*this, DbScope::Mode::kRead);
            setup.Exec("PRAGMA journal_mode=WAL");
            version = setup.Int("PRAGMA user_version").value_or(0);
            if (version > kSchemaVersion) {
                *error = "the database was written by a newer server";
                return false;
            }
        }
        DbScope schema(*this, DbScope::Mode::kWrite);
        schema.Exec(kSchemaV1);
        schema.Exec(kSchemaV2);
        schema.Exec(kSchemaV3);
        if (version < 4) schema.Exec(kSchemaV4);  // its columns cannot be added twice
        if (version < 5) schema.Exec(kSchemaV5);
        schema.Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
        schema.Commit();
    } catch (const DbError& e) {
        *error = std::string("cannot open database ") + path + ": " + e.what();
        return false;
    }
    return true;
}

}  // namespace vemra::webservice
