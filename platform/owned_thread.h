// OwnedThread: a worker thread that belongs to one object and never outlives it. Start hands the
// function a stop token; Cancel asks it to stop (SleepUnlessStopped wakes at once); Stop, and the
// destructor, cancel and then join. The function gets what it needs by value or through shared
// state, never its owner's `this`, and reaches a window only by posting to the window's handle
// (platform::PostMessageW, or the toolkit's PostMessageToWindow), never by sending: the window's
// thread may be the one that joins it, and a post to a window that has gone just fails.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace platform {

class OwnedThread {
public:
    OwnedThread() = default;
    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;
    ~OwnedThread() { Stop(); }

    // Runs fn(std::stop_token) on a new thread; one started before is stopped first.
    template <class Fn>
    void Start(Fn&& fn) {
        Stop();
        running_.store(true);
        std::jthread thread([this, fn = std::forward<Fn>(fn)](std::stop_token stop) mutable {
            fn(std::move(stop));
            running_.store(false);  // the owner joins before it goes: it is still there
        });
        std::lock_guard<std::mutex> hold(lock_);
        thread_ = std::move(thread);
    }
    // Asks the thread to stop and returns at once. Any thread.
    void Cancel();
    // Cancels and waits for the thread's end. Never from the thread itself (a broken contract).
    void Stop();
    // From Start until the function returned.
    bool Running() const;

private:
    mutable std::mutex lock_;
    std::jthread thread_;
    std::atomic<bool> running_{false};
};

// Waits `duration` unless a stop is asked first: false when it was (the thread should end).
bool SleepUnlessStopped(const std::stop_token& stop, std::chrono::milliseconds duration);

}  // namespace platform
