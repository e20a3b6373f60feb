// ThreadPool: a first-in, first-out queue of calls served by at most a maximum number of
// workers (one, as the task queue uses it). Workers start lazily: the first commit that finds
// no idle worker starts one; workers then live until the pool is destroyed.
//
// Commit may be called from any thread; it throws std::runtime_error("commit on ThreadPool is
// stopped.") once the pool stops. An exception thrown by a call goes into its future.
// Destruction stops the pool: each worker finishes its running call, may take one more queued
// call, and ends; the destructor joins them all, so it waits for a running call to return.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

class ThreadPool {
public:
    explicit ThreadPool(std::uint16_t initialWorkers = 0) { AddThread(initialWorkers); }
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    ~ThreadPool() {
        run_ = false;
        {
            // Taking the lock orders the flag change before any worker's next wait.
            std::lock_guard<std::mutex> guard(lock_);
        }
        taskCondition_.notify_all();
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> guard(lock_);
            workers.swap(workers_);
        }
        for (auto& w : workers)
            if (w.joinable()) w.join();
    }

    void SetMaxThreads(int maximum) { maximum_ = maximum; }

    void AddThread(std::uint16_t count) {
        std::lock_guard<std::mutex> guard(lock_);
        AddThreadLocked(count);
    }

    template <typename F, typename... Args>
    auto Commit(F&& f, Args&&... args) -> std::future<std::invoke_result_t<F, Args...>> {
        using Result = std::invoke_result_t<F, Args...>;
        if (!run_) throw std::runtime_error("commit on ThreadPool is stopped.");
        auto task = std::make_shared<std::packaged_task<Result()>>(
            std::bind(std::forward<F>(f), std::forward<Args>(args)...));
        std::future<Result> future = task->get_future();
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!run_) throw std::runtime_error("commit on ThreadPool is stopped.");
            tasks_.emplace([task] { (*task)(); });
            if (idle_ < 1 && static_cast<int>(workers_.size()) < maximum_) AddThreadLocked(1);
        }
        taskCondition_.notify_one();
        return future;
    }

    int IdleCount() const { return idle_; }
    int WorkerCount() const {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<int>(workers_.size());
    }

private:
    void AddThreadLocked(std::uint16_t count) {
        while (static_cast<int>(workers_.size()) < maximum_ && count > 0) {
            workers_.emplace_back([this] { WorkerLoop(); });
            ++idle_;
            --count;
        }
    }

    void WorkerLoop() {
        while (true) {
            std::function<void()> call;
            {
                std::unique_lock<std::mutex> guard(lock_);
                taskCondition_.wait(guard, [this] { return !run_ || !tasks_.empty(); });
                if (tasks_.empty()) return;  // stopped and nothing left
                call = std::move(tasks_.front());
                tasks_.pop();
            }
            --idle_;
            call();
            ++idle_;
            if (!run_) return;  // a stopping pool lets each worker finish at most one more call
        }
    }

    std::vector<std::thread> workers_;
    std::queue<std::function<void()>> tasks_;
    mutable std::mutex lock_;
    std::condition_variable taskCondition_;
    std::atomic<bool> run_{true};
    std::atomic<int> idle_{0};
    std::atomic<int> maximum_{1};
};
