// Service stand-in: accounts and the outbox, housekeeping of stored files, and the manual subcommands.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "account_names.h"
#include "converter.h"
#include "crypto.h"
#include "service_internal.h"

namespace vemra::webservice {

namespace {
// A password hash for accounts that do not exist, so that a login for one costs the same as for a real one.
const std::string& DummySalt() {
    // Drawn once per process on first use, so every dummy hash in a run shares one salt; a new run
    // draws a new one.
    static const std::string salt = RandomBytes(16);
    return salt;
}
}  // namespace

// Checks the values, refuses clashes with existing accounts, then hashes the password and inserts
// the row. Nothing is committed here: the id read and the insert both happen inside the caller's
// `tx`, which the caller commits.
bool Service::CreateUser(DbScope& tx, const std::string& account, const std::string& password,
                         const std::string& name, const std::string& tel, const std::string& email,
                         std::int64_t* id, std::string* error) {
    // Limits are in bytes, not characters. The display name is only checked for valid UTF-8 and
    // has no length limit here.
    if (account.empty() || account.size() > 128 || !IsValidUtf8(account) || !IsValidUtf8(name)) {
        *error = "the account name must have 1 to 128 bytes of UTF-8";
        return false;
    }
    AccountName parsed;
    // ReadAccountName writes its own message into `error`. Its shown form, folded key and skeleton
    // drive every lookup below.
    if (!ReadAccountName(account, &parsed, error)) return false;
    if (password.empty() || password.size() > 128) {
        *error = "the password must have 1 to 128 bytes";
        return false;
    }
    // Three ways to clash: the same folded key, the same shown text, or the same skeleton, which
    // catches a name that only looks like an existing one.
    if (tx.Int("SELECT id FROM users WHERE account_key=?1 OR account=?2 OR account_skeleton=?3", parsed.key,
               parsed.shown, parsed.skeleton)) {
        *error = "the account exists already, or one that looks like it";
        return false;
    }
    // Logins take a phone number or an e-mail address as well as a name, so no name may be another's.
    if (tx.Int("SELECT id FROM users WHERE (tel<>'' AND tel=?1) OR (email<>'' AND lower(email)=lower(?1)) OR "
               "(tel<>'' AND tel=?2) OR (email<>'' AND lower(email)=?2)",
               parsed.shown, parsed.key)) {
        *error = "the account name is another account's phone number or e-mail address";
        return false;
    }
    // The new account's own phone number and e-mail address must not be an existing account's key,
    // phone or e-mail. Empty ones are skipped, so any number of accounts may have none.
    if ((!tel.empty() &&
         tx.Int("SELECT id FROM users WHERE account_key=?1 OR tel=?2", AccountKeyOf(tel), tel)) ||
        (!email.empty() && tx.Int("SELECT id FROM users WHERE account_key=?1 OR lower(email)=lower(?2)",
                                  AccountKeyOf(email), email))) {
        *error = "the phone number or e-mail address is another account's";
        return false;
    }
    // A fresh 16-byte salt for each user, with the same rounds DummyPasswordHash uses, so the two
    // cost the same.
    std::string salt = RandomBytes(16);
    std::string hash = Pbkdf2Sha256(password, salt, kPasswordRounds);
    // On an empty table MAX is NULL, COALESCE gives 10000 and the first id is 10001. With a
    // largest id of 10042, the next is 10043.
    std::int64_t next = tx.Int("SELECT COALESCE(MAX(id), 10000) + 1 FROM users").value_or(10001);
    // Parameters 3 and 4 start as empty text and are rebound as blobs below, since the hash and
    // salt are raw bytes. An empty display name falls back to the shown account name.
    auto st = tx.Query(
        "INSERT INTO users(id, account, pw_hash, pw_salt, name, tel, email, created, account_key, "
        "account_skeleton) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        next, parsed.shown, std::string(), std::string(), name.empty() ? parsed.shown : name, tel, email,
        NowSeconds(), parsed.key, parsed.skeleton);
    st.BindBlob(3, hash);
    st.BindBlob(4, salt);
    st.Run();
    *id = next;
    return true;
}

// Uses the process-wide dummy salt with the real round count, so a login for an unknown account
// spends as long hashing as one for a known account.
std::string DummyPasswordHash(const std::string& password) {
    return Pbkdf2Sha256(password, DummySalt(), kPasswordRounds);
}

// `created` is in milliseconds, unlike the seconds stored for users; OutboxCommand divides it by
// 1000 when it prints.
void Service::AddOutbox(DbScope& tx, const std::string& channel, const std::string& address,
                        const std::string& purpose, std::int64_t userId, const std::string& text,
                        const std::string& code) {
    tx.Run(
        "INSERT INTO outbox(created, channel, address, purpose, user_id, text, code) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        NowMillis(), channel, address, purpose, userId, text, code);
}

// Clears the converter's own state when there is one. Then it empties every table in one
// transaction, and only after the commit removes the stored files.
void Service::ResetAll() {
    if (converter_) converter_->Clear();
    {
        auto tx = db_.Write();
        for (const char* table : {"users",           "sessions",     "tokens",          "codes",
                                  "outbox",          "strongbox",    "receipt_email",   "uploads",
                                  "convert_docs",    "convert_jobs", "documents",       "notices",
                                  "notice_delivery", "feedback",     "surveys",         "content_lists",
                                  "faults",          "meta",         "reader_sessions", "reader_attempts",
                                  "payments",        "burn_claims",  "login_failures"}) {
            // Table names come only from the fixed list above, so nothing outside it is ever
            // pasted into the SQL.
            tx.Exec((std::string("DELETE FROM ") + table).c_str());
        }
        tx.Commit();
    }
    // Only the contents of these folders go; the folders stay. Errors are ignored through `ec`, so
    // one file that cannot be removed does not stop the rest.
    for (const char* sub : {"uploads", "convert", "qrcode", "avatar", "tmp"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Dir(sub), ec)) fs::remove_all(e.path(), ec);
    }
}

// Stores pending session ends first. Then, in one transaction, it collects the files of stale rows
// and deletes those rows. The files are removed only after the commit, so a failed commit leaves
// every file in place.
void Service::CleanUp() {
    StoreEndedSessions();
    std::vector<std::string> files;
    {
        auto tx = db_.Write();
        std::int64_t now = NowSeconds();
        // Unconsumed uploads older than a day: with now = 100000 the cutoff is 13600.
        auto st = tx.Query("SELECT file FROM uploads WHERE consumed=0 AND created<?1", now - 24 * 3600);
        while (st.Step()) files.push_back(st.Text(0));
        tx.Run("DELETE FROM uploads WHERE consumed=0 AND created<?1", now - 24 * 3600);
        // Jobs finished more than an hour ago; an unfinished job has finished = 0 and is kept. The
        // LEFT JOIN still yields a job whose document row is gone, and empty names are skipped at
        // removal.
        auto jobs = tx.Query(
            "SELECT j.result, d.file FROM convert_jobs j LEFT JOIN convert_docs d ON d.id=j.doc_id "
            "WHERE j.finished>0 AND j.finished<?1",
            now - 3600);
        while (jobs.Step()) {
            files.push_back(jobs.Text(0));
            files.push_back(jobs.Text(1));
        }
        // The documents go before their jobs, because this subquery finds them through job rows
        // that still exist.
        tx.Run(
            "DELETE FROM convert_docs WHERE id IN (SELECT doc_id FROM convert_jobs WHERE finished>0 AND "
            "finished<?1)",
            now - 3600);
        tx.Run("DELETE FROM convert_jobs WHERE finished>0 AND finished<?1", now - 3600);
        // Documents that never got a job.
        auto docs = tx.Query(
            "SELECT file FROM convert_docs WHERE created<?1 AND id NOT IN "
            "(SELECT doc_id FROM convert_jobs)",
            now - 3600);
        while (docs.Step()) files.push_back(docs.Text(0));
        // Conversion documents that never got a job are dropped an hour after their upload.
        tx.Run("DELETE FROM convert_docs WHERE created<?1 AND id NOT IN (SELECT doc_id FROM convert_jobs)",
               now - 3600);
        // Codes are kept for a day past their expiry.
        tx.Run("DELETE FROM codes WHERE expires<?1", now - 24 * 3600);
        // A failure row goes once its lock has passed and its window began more than an hour ago.
        tx.Run("DELETE FROM login_failures WHERE locked_until<?1 AND fail_since<?2", now, now - 3600);
        tx.Run("DELETE FROM tokens WHERE expires<?1", now);
        tx.Run("DELETE FROM reader_sessions WHERE expires<?1", now);
        tx.Commit();
    }
    // A file that cannot be removed is ignored. CleanUpAtStart later removes files that no row
    // names in the uploads, convert and qrcode folders.
    for (const auto& f : files) {
        if (f.empty()) continue;
        std::error_code ec;
        fs::remove(DataPath(f), ec);
    }
}

void Service::CleanUpAtStart() {
    {
        // Accounts made before names were folded get their keys.
        auto tx = db_.Write();
        std::vector<std::pair<std::int64_t, std::string>> unkeyed;
        // The rows are gathered first and updated afterwards, rather than written while this
        // statement still reads the table.
        auto st = tx.Query("SELECT id, account FROM users WHERE account_key=''");
        while (st.Step()) unkeyed.emplace_back(st.Int(0), st.Text(1));
        for (const auto& [id, account] : unkeyed) {
            AccountName parsed;
            std::string why;
            bool ok = ReadAccountName(account, &parsed, &why);
            // A name ReadAccountName refuses still gets a key from AccountKeyOf. When that is
            // empty too, the raw account is used, so the stored key is never empty; the skeleton
            // is then left empty.
            std::string key = ok ? parsed.key : AccountKeyOf(account);
            tx.Run("UPDATE users SET account_key=?2, account_skeleton=?3 WHERE id=?1", id,
                   key.empty() ? account : key, ok ? parsed.skeleton : std::string());
        }
        // Skeletons stored before they were taken of the name as typed are taken again.
        std::vector<std::pair<std::int64_t, std::string>> reskeleton;
        auto all = tx.Query("SELECT id, account, account_skeleton FROM users WHERE account_skeleton<>''");
        while (all.Step()) {
            AccountName parsed;
            std::string why;
            // Only rows whose skeleton differs from the one computed now are collected for
            // rewriting.
            if (ReadAccountName(all.Text(1), &parsed, &why) && parsed.skeleton != all.Text(2))
                reskeleton.emplace_back(all.Int(0), parsed.skeleton);
        }
        for (const auto& [id, skeleton] : reskeleton)
            tx.Run("UPDATE users SET account_skeleton=?2 WHERE id=?1", id, skeleton);
        tx.Commit();
    }
    // Shared by the folder loops below; every filesystem error is ignored.
    std::error_code ec;
    // Conversion work folders and partial files of requests a stop or crash cut off.
    for (const auto& e : fs::directory_iterator(Dir("tmp"), ec)) fs::remove_all(e.path(), ec);
    // Stored files that no row names: a write that did not complete (the file is published before its row
    // commits) or an interrupted removal.
    std::set<std::string> named;
    {
        // A claim is stored before a reading's first byte and goes only once its end is stored. One found
        // here belongs to a reading a crash, a kill or a full disk left unsettled, which may have gone out
        // whole: the link counts as read, as its author asked, rather than be read whole a second time.
        std::vector<std::string> burnt;
        // Burnt rows, sessions and claims change in one transaction, and the files are removed
        // only after it commits.
        auto tx = db_.Write();
        // File names are read before the UPDATE below empties the file column.
        auto st = tx.Query(
            "SELECT file FROM documents WHERE id IN (SELECT doc_id FROM burn_claims) AND state='active'");
        while (st.Step()) burnt.push_back(st.Text(0));
        tx.Run(
            "UPDATE documents SET state='burnt', file='', expired_time=?1 "
            "WHERE id IN (SELECT doc_id FROM burn_claims) AND state='active'",
            LocalDateTime(NowSeconds()));
        // Reader sessions go for every claimed document, including one no longer active.
        tx.Run("DELETE FROM reader_sessions WHERE doc_id IN (SELECT doc_id FROM burn_claims)");
        // Every claim is settled here, so none carries over into this run.
        tx.Run("DELETE FROM burn_claims");
        tx.Commit();
        for (const std::string& file : burnt) RemoveDocumentFile(*this, file);
    }
    {
        // Builds the set of names to keep. An empty name may enter the set, but it matches no
        // folder entry.
        auto db = db_.Read();
        auto st = db.Query(
            "SELECT file FROM uploads UNION SELECT file FROM documents UNION SELECT cover FROM documents "
            "UNION SELECT qr_file FROM documents UNION SELECT file FROM convert_docs UNION SELECT result "
            "FROM "
            "convert_jobs");
        while (st.Step()) {
            named.insert(st.Text(0));
            // For a name such as "uploads/a.pdf", the name TrialCutOf gives is kept as well.
            if (!st.Text(0).empty()) named.insert(TrialCutOf(st.Text(0)));  // a stored file keeps its cuts
        }
    }
    // An entry survives only if "sub/filename" is in the set, so stored names must have exactly
    // that form. The tmp folder was emptied above, and avatars are not checked.
    for (const char* sub : {"uploads", "convert", "qrcode"}) {
        for (const auto& e : fs::directory_iterator(Dir(sub), ec)) {
            if (!named.count(std::string(sub) + "/" + e.path().filename().string()))
                fs::remove_all(e.path(), ec);
        }
    }
}

bool Service::LockDataFolder(std::string* error) {
    std::error_code ec;
    fs::create_directories(options_.dataDir, ec);
    const fs::path path = fs::path(options_.dataDir) / "server.lock";
    // O_NOFOLLOW refuses a symbolic link at the lock's path. O_CLOEXEC keeps the descriptor out of
    // programs started with exec, so a child cannot go on holding the lock.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = "cannot open the lock of the data folder " + path.string();
        return false;
    }
    // Non-blocking, so a second server fails at once instead of waiting. The kernel releases the
    // lock when this process's descriptor closes, including on a crash.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char holder[32] = {};
        // Reads at most 31 bytes of the holder's process id. Trailing newlines and spaces are
        // trimmed, and text that is not a number is reported as unknown.
        ssize_t n = ::pread(fd, holder, sizeof holder - 1, 0);
        std::string pid = n > 0 ? std::string(holder, static_cast<std::size_t>(n)) : std::string();
        while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
        ::close(fd);
        *error = "the data folder " + options_.dataDir + " is in use by another server (process " +
                 (pid.empty() || !ParseInt64(pid) ? std::string("unknown") : pid) + ")";
        return false;
    }
    // Failing to write the id is only logged; the lock is held all the same.
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        std::fprintf(stderr, "vemra-webservice: cannot note this process in %s\n", path.c_str());
    // The descriptor stays open until the stop, because closing it would release the lock.
    lockFd_ = fd;
    return true;
}

void Service::NoteUnstoredReading(std::int64_t documentRow, bool complete) {
    std::lock_guard<std::mutex> lock(readingsMutex_);
    // Merging keeps a complete reading: false then true gives true, and true then false stays
    // true.
    auto [it, added] = readings_.emplace(documentRow, complete);
    if (!added) it->second = it->second || complete;  // once read whole, always read whole
}

std::optional<bool> Service::UnstoredReading(std::int64_t documentRow) {
    std::lock_guard<std::mutex> lock(readingsMutex_);
    auto it = readings_.find(documentRow);
    if (it == readings_.end()) return std::nullopt;
    return it->second;
}

// On success the claim is gone in both cases, and a complete reading also burns the row and drops
// its reader sessions. The `state='active'` condition makes a repeat harmless: it finds no file
// and changes no row.
void Service::EndReading(std::int64_t documentRow, bool complete) {
    std::string file;
    try {
        auto tx = db_.Write();
        if (complete) {
            file = tx.Text("SELECT file FROM documents WHERE id=?1 AND state='active'", documentRow)
                       .value_or("");
            tx.Run(
                "UPDATE documents SET state='burnt', file='', expired_time=?2 WHERE id=?1 AND state='active'",
                documentRow, LocalDateTime(NowSeconds()));
            tx.Run("DELETE FROM reader_sessions WHERE doc_id=?1", documentRow);
        }
        tx.Run("DELETE FROM burn_claims WHERE doc_id=?1", documentRow);
        tx.Commit();
    } catch (const std::exception& e) {
        std::fprintf(stderr,
                     "vemra-webservice: the end of a burn-after-reading download is not stored yet: %s\n",
                     e.what());
        // On a database failure the ending is kept in memory and no file is removed; a later
        // StoreReadings retries it.
        NoteUnstoredReading(documentRow, complete);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(readingsMutex_);
        auto it = readings_.find(documentRow);
        // Stored as read whole, or a reading cut short stored as such: nothing left to store.
        if (it != readings_.end() && (complete || !it->second)) readings_.erase(it);
    }
    // The file is removed only after the burn is committed.
    if (!file.empty()) RemoveDocumentFile(*this, file);
}

void Service::StoreReadings() {
    std::map<std::int64_t, bool> pending;
    {
        std::lock_guard<std::mutex> lock(readingsMutex_);
        // A copy is taken, because EndReading locks the same mutex and may put entries back.
        pending = readings_;
    }
    for (const auto& [row, complete] : pending) EndReading(row, complete);
}

// Uses default options apart from the data folder and opens storage without listening. The account
// is created with no phone number or e-mail address.
int AddUserCommand(const std::string& dataDir, const std::string& account, const std::string& name,
                   const std::string& password, std::string* out) {
    Options o;
    o.dataDir = dataDir;
    Service s(o);
    std::string error;
    if (!s.OpenStorage(&error)) {
        *out = error + "\n";
        return 1;
    }
    std::int64_t id = 0;
    try {
        auto tx = s.db().Write();
        // On a refusal it returns before Commit, so the user is not stored.
        if (!s.CreateUser(tx, account, password, name, "", "", &id, &error)) {
            *out = error + "\n";
            return 1;
        }
        tx.Commit();
    } catch (const DbError& e) {
        *out = std::string(e.what()) + "\n";
        return 1;
    }
    *out = "userId " + std::to_string(id) + "\n";
    return 0;
}

int OutboxCommand(const std::string& dataDir, std::string* out) {
    Options o;
    o.dataDir = dataDir;
    Service s(o);
    std::string error;
    if (!s.OpenStorage(&error)) {
        *out = error + "\n";
        return 1;
    }
    try {
        auto db = s.db().Read();
        // The 20 latest messages, newest first.
        auto st =
            db.Query("SELECT created, channel, address, purpose, text FROM outbox ORDER BY id DESC LIMIT 20");
        while (st.Step()) {
            *out += LocalDateTime(st.Int(0) / 1000) + "  " + st.Text(1) + "  " + st.Text(2) + "  [" +
                    st.Text(3) + "]  " + st.Text(4) + "\n";
        }
    } catch (const DbError& e) {
        *out = std::string(e.what()) + "\n";
        return 1;
    }
    // The output is empty only when the outbox has no rows, since every row adds text.
    if (out->empty()) *out = "the outbox is empty\n";
    return 0;
}

int SetBalanceCommand(const std::string& dataDir, const std::string& account, std::int64_t balanceUseful,
                      std::int64_t balance, std::int64_t incomeAll, std::string* out) {
    Options o;
    o.dataDir = dataDir;
    Service s(o);
    std::string error;
    if (!s.OpenStorage(&error)) {
        *out = error + "\n";
        return 1;
    }
    try {
        auto tx = s.db().Write();
        // Matches the account column exactly, not the folded key.
        auto id = tx.Int("SELECT id FROM users WHERE account=?1", account);
        if (!id) {
            *out = "no account " + account + "\n";
            return 1;
        }
        // A negative argument keeps the stored value: (-1, 500, -1) sets only balance to 500.
        tx.Run(
            "UPDATE users SET balance_useful=CASE WHEN ?2<0 THEN balance_useful ELSE ?2 END, "
            "balance=CASE WHEN ?3<0 THEN balance ELSE ?3 END, income_all=CASE WHEN ?4<0 THEN income_all ELSE "
            "?4 END "
            "WHERE id=?1",
            *id, balanceUseful, balance, incomeAll);
        // Read back inside the same transaction, so the output shows the values about to be
        // committed.
        auto st = tx.Query("SELECT balance_useful, balance, income_all FROM users WHERE id=?1", *id);
        st.Step();
        *out = "userId " + std::to_string(*id) + "  balanceUseful " + std::to_string(st.Int(0)) +
               "  balance " + std::to_string(st.Int(1)) + "  incomeAll " + std::to_string(st.Int(2)) + "\n";
        tx.Commit();
    } catch (const DbError& e) {
        *out = std::string(e.what()) + "\n";
        return 1;
    }
    return 0;
}

}  // namespace vemra::webservice
