#include "app/base_thread.h"

#include <vector>

BaseThread::~BaseThread() = default;

void BaseThread::Start() {
    std::lock_guard<std::mutex> guard(lock_);
    if (running_ && !finished_) return;
    running_ = true;
    finished_ = false;
    stopRequested_ = false;
    const std::uint64_t generation = ++generation_;
    std::thread worker(&BaseThread::ThreadProc, this, generation);
    threadId_ = worker.get_id();
    worker.detach();
}

void BaseThread::ThreadProc(std::uint64_t generation) {
    run();
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (generation != generation_) return;
        running_ = false;
        finished_ = true;
    }
    finishedCondition_.notify_all();
}

bool BaseThread::IsRunning() const {
    std::lock_guard<std::mutex> guard(lock_);
    return running_ && !finished_;
}

bool BaseThread::Wait(std::int64_t timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!running_) return true;
    const std::uint64_t generation = generation_;
    const auto timeout = std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    // The worker's own wait is a sleep that a stop request cuts short.
    const bool insideRun = std::this_thread::get_id() == threadId_;
    // A wake-up without the end of this run starts a new wait of the full time, as before.
    while (!finished_ && generation == generation_) {
        if (insideRun && stopRequested_) return false;
        if (finishedCondition_.wait_for(guard, timeout) == std::cv_status::timeout && !finished_ &&
            generation == generation_)
            return false;
    }
    return true;
}

void BaseThread::RequestStop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!running_ || finished_) return;
        stopRequested_ = true;
    }
    finishedCondition_.notify_all();
    OnStopRequested();
}

bool BaseThread::IsStopRequested() const {
    std::lock_guard<std::mutex> guard(lock_);
    return stopRequested_;
}

std::thread::id BaseThread::GetThreadId() const {
    std::lock_guard<std::mutex> guard(lock_);
    return threadId_;
}

void BaseThread::Abandon(std::unique_ptr<BaseThread> worker) {
    if (!worker) return;
    // Never destroyed: the workers it holds may still be running while the process ends.
    static std::mutex* lock = new std::mutex;
    static auto* kept = new std::vector<BaseThread*>;
    std::lock_guard<std::mutex> guard(*lock);
    kept->push_back(worker.release());
}
