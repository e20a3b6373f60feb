// A dropping cancel waits for a report in flight. When that report itself waits for the
// cancelling thread (a sink that hands work to the UI thread while the UI thread cancels), the
// wait hook lets the cancelling thread serve it instead of deadlocking.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "task/task.h"

namespace {

class OneReportTask : public CTask {
public:
    explicit OneReportTask(ITaskSink* sink) : CTask(sink, 0) {}
    int Run() override {
        ReportEnd(0, 0, 0);
        return 0;
    }
};

// Blocks in its report until the "UI thread" has served it, as RunOnUiThread does.
class WaitingSink : public ITaskSink {
public:
    int OnTaskProgress(CTask*, int, int) override { return 0; }
    int OnTaskEnd(CTask*, int, std::intptr_t, int) override {
        std::unique_lock<std::mutex> lock(mutex);
        inReport = true;
        changed.notify_all();
        changed.wait(lock, [this] { return served; });
        return 0;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool inReport = false;
    bool served = false;
};

TEST(TaskWaitHookTest, ADroppingCancelServesTheReportItWaitsFor) {
    WaitingSink sink;
    OneReportTask task(&sink);
    std::thread worker([&] { task.Run(); });
    {
        std::unique_lock<std::mutex> lock(sink.mutex);
        sink.changed.wait(lock, [&] { return sink.inReport; });
    }
    std::atomic<int> hookCalls{0};
    SetTaskWaitHook([&] {
        ++hookCalls;
        std::lock_guard<std::mutex> lock(sink.mutex);
        sink.served = true;
        sink.changed.notify_all();
    });
    EXPECT_TRUE(task.Cancel(true));  // without the hook this would wait for ever
    SetTaskWaitHook(nullptr);
    worker.join();
    EXPECT_GE(hookCalls.load(), 1);
}

}  // namespace
