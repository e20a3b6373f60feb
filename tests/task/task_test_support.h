// Test tasks and sinks for the queue tests: a task whose work is a function, a sink that records
// its reports, and a one-shot latch with a generous deadline so a broken ordering fails instead
// of hanging.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "task/task.h"

namespace task_test {

constexpr auto kDeadline = std::chrono::seconds(120);

class Latch {
public:
    void Set() {
        std::lock_guard<std::mutex> lock(m_);
        set_ = true;
        cv_.notify_all();
    }
    // True when set before the deadline.
    bool Wait(std::chrono::milliseconds deadline = kDeadline) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, deadline, [&] { return set_; });
    }
    bool IsSet() {
        std::lock_guard<std::mutex> lock(m_);
        return set_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
};

struct Report {
    std::string kind;  // "progress" or "end"
    int taskId;
    int value;  // percent or result
};

class RecordingSink : public ITaskSink {
public:
    int OnTaskProgress(CTask* task, int percent, int total) override {
        Add({"progress", task->GetId(), percent});
        return 0;
    }
    int OnTaskEnd(CTask* task, int result, std::intptr_t data, int extra) override {
        if (onEnd) onEnd(task, result);
        Add({"end", task->GetId(), result});
        return 0;
    }

    std::vector<Report> Reports() {
        std::lock_guard<std::mutex> lock(m_);
        return reports_;
    }
    // Waits until `count` end reports arrived.
    bool WaitForEnds(size_t count) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, kDeadline, [&] { return ends_ >= count; });
    }

    std::function<void(CTask*, int)> onEnd;  // runs inside the end report

private:
    void Add(Report r) {
        std::lock_guard<std::mutex> lock(m_);
        if (r.kind == "end") ++ends_;
        reports_.push_back(std::move(r));
        cv_.notify_all();
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Report> reports_;
    size_t ends_ = 0;
};

// A task of a given type whose work is `body`; reports its end with the body's result unless
// the body threw. Cancelling wakes a body that waits with WaitForCancel.
class FuncTask : public CTask {
public:
    using Body = std::function<int(FuncTask&)>;

    FuncTask(int type, ITaskSink* sink, Body body, std::atomic<bool>* destroyed = nullptr)
        : CTask(sink, 0), body_(std::move(body)), destroyed_(destroyed) {
        SetType(type);
    }
    ~FuncTask() override {
        if (destroyed_ != nullptr) *destroyed_ = true;
    }

    int Run() override {
        ran = true;
        int result = body_ ? body_(*this) : 0;
        ReportEnd(result, 0, 0);
        return result;
    }
    bool Cancel(bool dropSink) override {
        bool done = CTask::Cancel(dropSink);
        std::lock_guard<std::mutex> lock(m_);
        cv_.notify_all();
        return done;
    }
    // Waits until cancelled; -3 then, 0 after the deadline.
    int WaitForCancel() {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, kDeadline, [&] { return IsCancelled(); }) ? kTaskResultCancelled : 0;
    }
    void Progress(int percent) { ReportProgress(percent, 100); }

    std::atomic<bool> ran{false};

private:
    Body body_;
    std::atomic<bool>* destroyed_;
    std::mutex m_;
    std::condition_variable cv_;
};

}  // namespace task_test
