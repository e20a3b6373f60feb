// The notice poller and its cache files.
#include "settings/notify_message_thread.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "app/main_window_messages.h"
#include "platform/file_write.h"
#include "platform/text.h"
#include "platform/window_messages.h"
#include "service/http_client.h"
#include "service/notify_list.h"
#include "service/service_settings.h"
#include "service/service_token.h"

namespace fs = std::filesystem;

namespace {

fs::path FsPath(const std::wstring& path) { return fs::path(platform::WideToUtf8(path)); }

// Only a regular file counts; a directory of that name, or an error while checking, gives false.
bool Exists(const std::wstring& path) {
    std::error_code ec;
    return fs::is_regular_file(FsPath(path), ec);
}

}  // namespace

NotifyMessageThread::NotifyMessageThread() = default;
NotifyMessageThread::~NotifyMessageThread() = default;

// No separator is inserted, so the directory is joined exactly as given: for user 42 the result is
// cacheDir followed by "42.json".
std::wstring NotifyMessageThread::UserCacheFile(const std::wstring& cacheDir, const std::string& userId) {
    return cacheDir + platform::Utf8ToWide(userId) + L".json";
}

// A missing or unopenable file gives an empty list. The parser's result is ignored, so a damaged
// file is not reported.
NotifyMsgList NotifyMessageThread::ReadCache(const std::wstring& path) {
    NotifyMsgList list;
    std::ifstream in(FsPath(path), std::ios::binary);
    if (!in) return list;
    std::ostringstream text;
    text << in.rdbuf();
    (void)ParseNotificationList(text.str(), &list, false);
    return list;
}

bool NotifyMessageThread::WriteCache(const std::wstring& path, const NotifyMsgList& list) {
    std::string text;
    SerializeNotificationList(text, list);
    return static_cast<bool>(platform::WriteFileReplacing(FsPath(path).string(), text));
}

// stop_ is cleared under exitLock_, the same lock shouldEnd takes. Either the running loop sees
// the cleared flag and goes on, or it has already set exiting_, and this Start then waits up to
// two periods plus a second for it: a 1000 ms period gives 3000 ms.
void NotifyMessageThread::Start() {
    bool ending = false;
    {
        std::lock_guard<std::mutex> guard(exitLock_);
        stop_.store(false);
        ending = exiting_.load();
    }
    // A loop that already decided to end is let finish, so this Start makes a new one.
    if (ending) (void)BaseThread::Wait(2 * periodMs_ + 1000);
    BaseThread::Start();
}

// Aborts the request in flight, if any. clientLock_ keeps client_ from naming a client that
// Request has already left.
void NotifyMessageThread::OnStopRequested() {
    std::lock_guard<std::mutex> guard(clientLock_);
    if (client_ != nullptr) client_->Cancel();
}

std::string NotifyMessageThread::UserId() const {
    if (loginSource_) return loginSource_();
    CUserSystemDLL& users = CUserSystemDLL::Instance();
    if (!users.IsLogin()) return {};
    LoginInfo info;
    users.GetLoginInfo(&info);
    // The last byte is forced to zero, so the copy stops within the fixed array.
    info.userId[sizeof(info.userId) - 1] = '\0';
    return info.userId;
}

std::wstring NotifyMessageThread::CacheDir() const {
    return cacheDir_.empty() ? CAppContext::Instance().GetCacheDir() : cacheDir_;
}

void NotifyMessageThread::Announce() {
    if (noticeSink_) {
        noticeSink_();
        return;
    }
    if (HWND main = CAppContext::Instance().GetMainWnd()) platform::PostMessageW(main, kMsgNewNotices, 0, 0);
}

// Each pass: for a logged-in user, the history is fetched only while that user's cache file is
// missing, then the current notices. The activity list comes every kActivityPasses + 2 passes,
// because passes counts up from 0 and is reset after the fetch. The update check runs on the first
// pass only.
void NotifyMessageThread::run() {
    exiting_.store(false);
    int passes = 0;
    bool first = true;
    const auto shouldEnd = [this] {
        if (IsStopRequested()) return true;
        if (!stop_.load()) return false;
        std::lock_guard<std::mutex> guard(exitLock_);
        if (!stop_.load()) return false;  // a Start came in between: the loop goes on
        exiting_.store(true);
        return true;
    };
    while (!shouldEnd()) {
        const std::string user = UserId();
        if (!user.empty()) {
            if (!Exists(UserCacheFile(CacheDir(), user))) FetchOne(Fetch::kHistory);
            FetchOne(Fetch::kCurrent);
        }
        if (passes > kActivityPasses) {
            FetchOne(Fetch::kActivity);
            passes = 0;
        } else {
            ++passes;
        }
        if (first) {
            FetchOne(Fetch::kUpdate);
            first = false;
        }
        // Checked again before the wait, so a stop that came during the fetches does not start
        // another period.
        if (shouldEnd()) break;
        (void)Wait(periodMs_);
    }
}

bool NotifyMessageThread::Request(const std::string& pathAndQuery, bool pagedShape, NotifyMsgList* list) {
    CHttpClient client(true);
    {
        std::lock_guard<std::mutex> guard(clientLock_);
        // The client is registered before the stop check. A stop that comes before registration is
        // caught by the check, and one that comes after it reaches the client through
        // OnStopRequested.
        client_ = &client;
    }
    if (IsStopRequested()) client.Cancel();
    const bool ok = client.Get(ServiceUrl(ServiceKind::kApi, pathAndQuery));
    {
        std::lock_guard<std::mutex> guard(clientLock_);
        // Unregistered before the client on the stack is destroyed.
        client_ = nullptr;
    }
    if (!ok || client.GetResponse().empty()) return false;
    return ParseNotificationList(client.GetResponse(), list, pagedShape) == 0;
}

void NotifyMessageThread::MergeInto(const std::wstring& target, const NotifyMsgList& fresh) {
    NotifyMsgList merged = ReadCache(target);
    const bool oldEmpty = merged.list.empty();
    // Notices the cache already holds are not added again; with nothing new, nothing is written.
    const size_t added = MergeNotificationList(&merged, fresh);
    if (added == 0 && !oldEmpty) return;
    // The merged list is written only when its first notice has a nonzero createTime; otherwise
    // the fresh reply replaces the cache.
    const bool keepMerged = !merged.list.empty() && merged.list.front().createTime != 0;
    const NotifyMsgList& written = keepMerged ? merged : fresh;
    (void)WriteCache(target, written);
    // The bell lights only for a notice the user has not had: an empty list is no news.
    if (added > 0 || (oldEmpty && !written.list.empty())) Announce();
}

void NotifyMessageThread::FetchOne(Fetch kind) {
    const std::wstring dir = CacheDir();
    NotifyMsgList fresh;
    switch (kind) {
        case Fetch::kUpdate: {
            if (!Request("checkUpdate?curVersion=" + QueryValue(GetProgramVersion()), false, &fresh)) return;
            // The previous offer and the fresh one are compared as serialized text. The file is
            // then removed and rewritten, even when the two match.
            const std::wstring path = dir + kUpdateCache;
            std::string before, after;
            SerializeNotificationList(before, ReadCache(path));
            SerializeNotificationList(after, fresh);
            std::error_code ec;
            fs::remove(FsPath(path), ec);
            (void)WriteCache(path, fresh);
            // The same offer as at the last start, or none, is no news.
            if (!fresh.list.empty() && after != before) Announce();
            return;
        }
        case Fetch::kActivity: {
            if (!Request("getActivityList", false, &fresh)) return;
            const std::string user = UserId();
            // With no logged-in user the activity goes to the shared activity cache; otherwise it
            // goes into that user's notice cache.
            MergeInto(user.empty() ? dir + kActivityCache : UserCacheFile(dir, user), fresh);
            return;
        }
        case Fetch::kHistory: {
            if (UserId().empty()) return;
            const std::string token = QueryValue(GetServiceToken(false));
            if (!Request("getNotificationHistoryList?pageNum=1&pageSize=20&token=" + token, true, &fresh))
                return;
            // The user is read again after the request, so if a logout came while it ran, nothing
            // is written.
            const std::string user = UserId();
            if (user.empty()) return;
            (void)WriteCache(UserCacheFile(dir, user), fresh);
            if (!fresh.list.empty()) Announce();
            return;
        }
        case Fetch::kCurrent: {
            if (UserId().empty()) return;
            const std::string token = QueryValue(GetServiceToken(false));
            if (!Request("getNotificationList?token=" + token, false, &fresh)) return;
            // An empty reply leaves the cache untouched and announces nothing.
            if (fresh.list.empty()) return;
            const std::string user = UserId();
            if (user.empty()) return;
            MergeInto(UserCacheFile(dir, user), fresh);
            return;
        }
    }
}
