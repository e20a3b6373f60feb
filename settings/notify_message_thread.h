// NotifyMessageThread: the notice poller. Created once by the main window and kept for the run.
// Every pass (5 s) it fetches, for a logged-in user, the notice history once (while the user's
// cache file is missing) and the current notices; for everybody the activity list at pass 122
// and every 122nd pass after, and the update notice in a run's first pass. Each cache write
// (temporary file renamed into place, so a reader never sees half a file) is announced with a
// posted kMsgNewNotices to the main window. The thread touches no window.
//
// Start clears the stop flag and starts a loop unless one runs; Stop only sets the flag, so Stop
// then Start keeps the running loop (and its pass counter). RequestStop (shut-down) also wakes the
// wait and cancels the transfer in flight.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/base_thread.h"
#include "app/main_window_messages.h"
#include "service/service_records.h"

class CHttpClient;

class NotifyMessageThread : public BaseThread {
public:
    NotifyMessageThread();
    ~NotifyMessageThread() override;

    void Start() override;
    void Stop() { stop_.store(true); }
    void run() override;

    static constexpr int kPassMs = 5000;
    // A pass counter above this fetches the activity list (pass 122, then every 122nd).
    static constexpr int kActivityPasses = 120;

    // The cache file names in the cache folder.
    static constexpr const wchar_t* kUpdateCache = L"CheckUpdateMsg.json";
    static constexpr const wchar_t* kActivityCache = L"NotifyMsg.json";
    // The user's notice file: <cache folder><userId>.json.
    static std::wstring UserCacheFile(const std::wstring& cacheDir, const std::string& userId);

    // Reads a cache file (missing or unreadable: an empty list). Any thread.
    static NotifyMsgList ReadCache(const std::wstring& path);
    // Writes a cache file through a temporary in the same folder renamed into place; false when
    // it could not be written.
    static bool WriteCache(const std::wstring& path, const NotifyMsgList& list);

    // Seams, set before Start (the period may change at any time). The pass period (ms).
    void SetPassPeriod(int ms) { periodMs_ = ms; }
    // The logged-in user's id, empty when nobody is logged in (default: the user system).
    void SetLoginSource(std::function<std::string()> source) { loginSource_ = std::move(source); }
    // Called after every cache write (default: kMsgNewNotices posted to the main window).
    void SetNoticeSink(std::function<void()> sink) { noticeSink_ = std::move(sink); }
    // The cache folder (default: the application context's).
    void SetCacheDir(std::wstring dir) { cacheDir_ = std::move(dir); }

protected:
    void OnStopRequested() override;

private:
    enum class Fetch { kUpdate, kActivity, kHistory, kCurrent };
    void FetchOne(Fetch kind);
    // GET of the call; 0 and the parsed list, or the failure.
    bool Request(const std::string& pathAndQuery, bool pagedShape, NotifyMsgList* list);
    void MergeInto(const std::wstring& target, const NotifyMsgList& fresh);
    void Announce();
    std::string UserId() const;
    std::wstring CacheDir() const;

    std::atomic<bool> stop_{true};
    std::atomic<bool> exiting_{false};  // the loop saw the flag and is ending
    std::mutex exitLock_;               // the loop's end decision against Start
    std::atomic<int> periodMs_{kPassMs};
    std::function<std::string()> loginSource_;
    std::function<void()> noticeSink_;
    std::wstring cacheDir_;
    std::mutex clientLock_;
    CHttpClient* client_ = nullptr;  // the transfer in flight, for OnStopRequested
};
