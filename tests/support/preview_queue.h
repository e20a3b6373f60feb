// Waits until every watermark/header-footer preview queued so far has run: a marker task queued
// behind them on the one-worker preview pool runs only once they have returned (at most 60 s).
// Tests call it before they unload the component or free what a preview might still reach.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "task/async_task.h"
#include "task/task.h"

namespace testing_support {

inline void WaitForPreviewQueue() {
    struct Marker : CTask {
        std::atomic<bool>* ran;
        explicit Marker(std::atomic<bool>* r) : CTask(nullptr, 0), ran(r) { SetType(kTaskTypeWaterPreview); }
        int Run() override {
            *ran = true;
            return 0;
        }
    };
    std::atomic<bool> ran{false};
    if (CAsyncTask::GetInstance()->SubmitTask(std::make_unique<Marker>(&ran), true) == -1) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ran && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace testing_support
