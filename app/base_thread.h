// BaseThread: base of the program's long-running workers. A subclass puts its loop into run();
// Start() launches it on a detached thread; Wait() lets anyone wait for the end with a time-out,
// and the worker itself uses Wait() as an interruptible sleep between passes.
//
// Ownership: the object must outlive its thread (the thread writes to it after run() returns);
// the program keeps its workers alive for the whole run. Start() may be called from any thread;
// a Start() racing the end of the previous run either sees it running (and does nothing) or
// starts a new run, never both.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class BaseThread {
public:
    BaseThread() = default;
    BaseThread(const BaseThread&) = delete;
    BaseThread& operator=(const BaseThread&) = delete;
    virtual ~BaseThread();

    // Does nothing while the thread runs; otherwise starts a new run on a detached thread.
    virtual void Start();
    // The worker's body; empty in the base.
    virtual void run() {}

    // True between Start() and the end of run().
    bool IsRunning() const;
    // True at once when not running; otherwise waits for the end of run() at most timeoutMs:
    // true when it ended, false when the time passed. From inside run() it is a sleep that
    // returns false.
    bool Wait(std::int64_t timeoutMs);
    // Asks the current run to end: a Wait inside run() returns false at once, now and for the
    // rest of this run, and IsStopRequested() turns true. Any thread; the next Start() clears it.
    void RequestStop();
    bool IsStopRequested() const;

    std::thread::id GetThreadId() const;

    // A worker still running when its owner gives up waiting for it (a network call past the
    // grace time at shut-down) must not be freed under its thread: it is kept, held, for the rest
    // of the process, where the leak checker sees it as the process's, not as lost.
    static void Abandon(std::unique_ptr<BaseThread> worker);

protected:
    // Called by RequestStop (on the caller's thread) after the stop was requested, so a worker can
    // also cancel a blocking call of its own (a transfer). Empty in the base.
    virtual void OnStopRequested() {}

private:
    void ThreadProc(std::uint64_t generation);

    mutable std::mutex lock_;
    std::condition_variable finishedCondition_;
    bool finished_ = false;
    bool running_ = false;
    bool stopRequested_ = false;
    std::uint64_t generation_ = 0;  // counts runs, so a late end of an old run changes nothing
    std::thread::id threadId_;
};
