// Waits until every task queued so far on one pool has run: a marker task queued behind them on
// the pool's one worker runs only once they have returned. Tests call it before they unload the
// component or free what such a task might still reach. A queue that does not drain within 240 s
// fails the test (each preview is a renderer process of its own, slow in a sanitizer build); the
// marker's flag outlives the wait, so a marker that runs later writes nowhere it should not.
#pragma once

#include <gtest/gtest.h>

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
        std::shared_ptr<std::atomic<bool>> ran;
        Marker(std::shared_ptr<std::atomic<bool>> r, int type) : CTask(nullptr, 0), ran(std::move(r)) {
            SetType(type);
        }
        int Run() override {
            *ran = true;
            return 0;
        }
    };
    auto ran = std::make_shared<std::atomic<bool>>(false);
    if (CAsyncTask::GetInstance()->SubmitTask(std::make_unique<Marker>(ran, type), true) == -1) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!*ran && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!*ran) ADD_FAILURE() << "the tasks of pool type " << type << " did not end within 240 s";
}

// Every watermark/header-footer preview queued so far.
inline void WaitForPreviewQueue() { WaitForTaskPool(kTaskTypeWaterPreview); }

}  // namespace testing_support
