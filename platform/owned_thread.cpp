/*
 * Stopping, joining and sleeping for OwnedThread, with one mutex guarding the jthread.
 */
#include "platform/owned_thread.h"

#include <condition_variable>

#include "platform/contract.h"

namespace platform {

void OwnedThread::Cancel() {
    std::lock_guard<std::mutex> hold(lock_);
    thread_.request_stop();
}

// The thread is moved out under the lock and joined outside it, so Cancel never waits on the join.
void OwnedThread::Stop() {
    std::jthread thread;
    {
        std::lock_guard<std::mutex> hold(lock_);
        thread = std::move(thread_);
    }
    if (!thread.joinable()) return;
    thread.request_stop();
    // A thread cannot wait for itself; it is left to end alone.
    if (!VEMRA_CONTRACT(thread.get_id() != std::this_thread::get_id())) {
        thread.detach();
        return;
    }
    thread.join();
}

bool OwnedThread::Running() const { return running_.load(); }

bool SleepUnlessStopped(const std::stop_token& stop, std::chrono::milliseconds duration) {
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock<std::mutex> hold(lock);
    // The predicate is always false, so only a stop request or the timeout ends the wait.
    wake.wait_for(hold, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace platform
