// Waits until every task queued so far on one pool has run: a marker task queued behind them on
// the pool's one worker runs only once they have returned (at most 60 s). Tests call it before they
// unload the component or free what such a task might still reach.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "task/async_task.h"
#include "task/task.h"

namespace testing_support {

// The pool of tasks of this type (CAsyncTask chooses pools by type).
inline void WaitForTaskPool(int type) {
    struct Marker : CTask {
        std::atomic<bool>* ran;
        Marker(std::atomic<bool>* r, int type) : CTask(nullptr, 0), ran(r) { SetType(type); }
        int Run() override {
            *ran = true;
            return 0;
        }
    };
    std::atomic<bool> ran{false};
    if (CAsyncTask::GetInstance()->SubmitTask(std::make_unique<Marker>(&ran, type), true) == -1) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ran && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Every watermark/header-footer preview queued so far.
inline void WaitForPreviewQueue() { WaitForTaskPool(kTaskTypeWaterPreview); }

}  // namespace testing_support
