#include "task/task.h"

#include <chrono>
#include <thread>

namespace {

std::mutex g_waitHookLock;
std::function<void()> g_waitHook;

void RunWaitHook() {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> guard(g_waitHookLock);
        hook = g_waitHook;
    }
    if (hook) hook();
}

}  // namespace

void SetTaskWaitHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(g_waitHookLock);
    g_waitHook = std::move(hook);
}

CTask::CTask(ITaskSink* sink, int userValue) : sink_(sink), userValue_(userValue) {}

CTask::~CTask() = default;

bool CTask::IsSame(CTask* other) { return false; }

void CTask::MarkCancelled(bool dropSink) {
    // The drop is marked before the state, so whoever sees the task cancelled also sees that its
    // sink is no longer to be called.
    if (dropSink) dropRequested_.store(true);
    state_.store(kTaskStateCancelled);
}

bool CTask::Cancel(bool dropSink) {
    MarkCancelled(dropSink);
    if (dropSink) {
        // Waits for a report that another thread is making, so that none reaches the sink once
        // this returns. The lock is recursive: a sink may drop itself from inside its report.
        // While waiting, the hook serves what the reporting thread may be waiting for.
        std::unique_lock<std::recursive_mutex> guard(sinkLock_, std::try_to_lock);
        while (!guard.owns_lock()) {
            RunWaitHook();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            guard.try_lock();
        }
        sink_ = nullptr;
    }
    return true;
}

bool CTask::IsValid() { return true; }

bool CTask::IsRunning() { return state_.load() == kTaskStateRunning; }

bool CTask::IsCancelled() { return state_.load() == kTaskStateCancelled; }

void CTask::NotifyStart() {
    std::lock_guard<std::recursive_mutex> guard(sinkLock_);
    if (SinkUsable()) sink_->OnTaskStart(this, userValue_, 0);
}

int CTask::NotifyEnd(int result, int extra) {
    ReportEnd(result, userValue_, extra);
    return 1;
}

void CTask::SetProgress(int percent) {
    progress_.store(percent);
    ReportProgress(percent, 100);
}

void CTask::ReportCancelledEnd() { ReportEnd(kTaskResultCancelled, 0, 0); }

void CTask::ReportProgress(int percent, int total) {
    std::lock_guard<std::recursive_mutex> guard(sinkLock_);
    if (SinkUsable()) sink_->OnTaskProgress(this, percent, total);
}

void CTask::ReportEnd(int result, std::intptr_t data, int extra) {
    std::lock_guard<std::recursive_mutex> guard(sinkLock_);
    if (SinkUsable()) sink_->OnTaskEnd(this, result, data, extra);
}

int ProtectProgressPercent(std::int64_t done, std::int64_t total) {
    if (total <= 0) return 50;
    return static_cast<int>(50 + done * 50 / total);
}
