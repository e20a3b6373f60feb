// StatisticsThread: the tab-timing worker. Once a second it adds one second to the current
// (kind, page) pair: kind 0 the main window's tabs, 1 the wizard steps, 2 the settings tabs.
// The page index is stored by the UI thread when the watched tab control changes page; the
// worker reads only that number, never a widget.
//
// SetWatch and the tab subscription run on the UI thread; Seconds() and SetPage() on any thread.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "app/base_thread.h"
#include "platform/win32_types.h"

namespace SOUI {
class STabCtrl;
struct EventArgs;
}  // namespace SOUI

class StatisticsThread : public BaseThread {
public:
    StatisticsThread() = default;
    ~StatisticsThread() override;

    // Watches tab (may be null: page 0) of window for the page kind; takes its current page now
    // and follows its page changes. A previous watch is dropped.
    void SetWatch(HWND window, SOUI::STabCtrl* tab, int kind);
    // Clears the stop flag and starts the worker (nothing while it runs).
    void Start() override;
    // Asks the worker to end; it ends within its current one-second wait.
    void Stop() { RequestStop(); }
    void run() override;

    void SetPage(int page) { page_.store(page); }
    int GetPage() const { return page_.load(); }
    int GetKind() const { return kind_.load(); }
    // Seconds counted so far for (kind, page).
    int Seconds(int kind, int page) const;
    // One pass of the worker: one second for the current pair.
    void Tick();

private:
    bool OnTabChanged(SOUI::EventArgs* e);

    HWND window_ = nullptr;
    SOUI::STabCtrl* tab_ = nullptr;
    std::atomic<int> kind_{0};
    std::atomic<int> page_{0};
    mutable std::mutex lock_;
    std::map<std::pair<int, int>, int> seconds_;
};
