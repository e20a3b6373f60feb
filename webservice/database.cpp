#include "database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace vemra::webservice {

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "vemra-webservice: SQL prepare failed: %s\n", sqlite3_errmsg(db));
        stmt_ = nullptr;
        failed_ = true;
    }
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_), failed_(other.failed_) {
    other.stmt_ = nullptr;
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

bool Statement::Step() {
    if (!stmt_ || failed_) return false;
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "vemra-webservice: SQL step failed: %s\n", sqlite3_errmsg(db_));
        failed_ = true;
    }
    return false;
}

bool Statement::Run() {
    while (Step()) {
    }
    return !failed_;
}

std::string Statement::Text(int col) const {
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

Db::~Db() {
    if (db_) sqlite3_close(db_);
}

bool Db::Exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::fprintf(stderr, "vemra-webservice: SQL failed: %s\n", msg ? msg : "?");
        sqlite3_free(msg);
        return false;
    }
    return true;
}

namespace {
// Version 1 of the schema. Later versions add ALTER statements after it, keyed by user_version.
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
constexpr int kSchemaVersion = 1;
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
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        *error = "cannot open database " + path;
        return false;
    }
    sqlite3_busy_timeout(db_, 5000);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    auto version = Int("PRAGMA user_version");
    if (version.value_or(0) > kSchemaVersion) {
        *error = "the database was written by a newer server";
        return false;
    }
    if (!Exec("BEGIN") || !Exec(kSchemaV1) ||
        !Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str()) || !Exec("COMMIT")) {
        *error = "cannot create the schema";
        return false;
    }
    return true;
}

}  // namespace vemra::webservice
