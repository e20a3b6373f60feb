#include "settings/statistics_thread.h"

#include <algorithm>

#include "toolkit/ui/tab_ctrl.h"

namespace {
constexpr int kPassMs = 1000;
}  // namespace

StatisticsThread::~StatisticsThread() {
    // The owner has stopped and waited for the worker before letting go of it.
    if (tab_ != nullptr)
        tab_->GetEventSet()->unsubscribeEvent(SOUI::EventTabSelChanged::EventID,
                                              SOUI::Subscriber(&StatisticsThread::OnTabChanged, this));
}

void StatisticsThread::SetWatch(HWND window, SOUI::STabCtrl* tab, int kind) {
    const SOUI::Subscriber handler(&StatisticsThread::OnTabChanged, this);
    if (tab_ != nullptr && tab_ != tab)
        tab_->GetEventSet()->unsubscribeEvent(SOUI::EventTabSelChanged::EventID, handler);
    if (tab != nullptr && tab != tab_)
        tab->GetEventSet()->subscribeEvent(SOUI::EventTabSelChanged::EventID, handler);
    window_ = window;
    tab_ = tab;
    kind_.store(kind);
    page_.store(tab != nullptr ? std::max(0, tab->GetCurSel()) : 0);
}

bool StatisticsThread::OnTabChanged(SOUI::EventArgs* e) {
    page_.store(static_cast<int>(static_cast<SOUI::EventTabSelChanged*>(e)->uNewSel));
    return false;  // others may follow the page change too
}

void StatisticsThread::Start() {
    // A Stop just before (the restart of the timing) would otherwise find the old run still
    // ending and start nothing; the stopped worker leaves its wait at once.
    if (IsRunning() && IsStopRequested()) Wait(kPassMs * 2);
    BaseThread::Start();
}

void StatisticsThread::run() {
    // Wait answers false for a full second's pass and at once after Stop.
    while (!IsStopRequested()) {
        Wait(kPassMs);
        if (IsStopRequested()) break;
        Tick();
    }
}

void StatisticsThread::Tick() {
    std::lock_guard<std::mutex> guard(lock_);
    ++seconds_[{kind_.load(), page_.load()}];
}

int StatisticsThread::Seconds(int kind, int page) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = seconds_.find({kind, page});
    return it == seconds_.end() ? 0 : it->second;
}
