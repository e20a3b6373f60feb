// CTask, the base of every document task, and ITaskSink, the callback interface of a task's
// owner.
//
// A task is created by its owner, handed to CAsyncTask (which owns it from then on) and run on
// the worker of its pool. It reports to its sink on that worker: progress (the protection task
// only) and then its end, exactly once for a task that runs to its end. A cancel that drops the
// sink waits for a report in flight and guarantees that no report reaches the sink afterwards,
// so the sink's owner may go away once the cancel has returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class CTask;

// Implemented by the windows that start tasks, beside their window base class. Every call comes
// on a pool worker: hand UI work to the UI thread and touch no window here. The task pointer and
// the data address are valid only during the call.
//
// A report must not wait for a thread that may cancel this sink with the drop flag (such a
// cancel waits for the report): post to the UI thread rather than waiting on it.
class ITaskSink {
public:
    // No task of the program reports its start; implementers answer 0.
    virtual int OnTaskStart(CTask* task, int userValue, int reserved) { return 0; }
    // percent of total (always 100).
    virtual int OnTaskProgress(CTask* task, int percent, int total) = 0;
    // The task's result (0 success, -3 cancelled, others by task), the address of a record inside
    // the task (by task type) and an extra value.
    virtual int OnTaskEnd(CTask* task, int result, std::intptr_t data, int extra) = 0;

protected:
    ~ITaskSink() = default;
};

enum TaskState : int {
    kTaskStateNew = 0,  // submitted, queued or waiting
    kTaskStateRunning = 1,
    kTaskStateDone = 3,
    kTaskStateCancelled = 4,
};

// Task types; the type chooses the pool (CAsyncTask).
enum TaskType : int {
    kTaskTypeProtect = 2,
    kTaskTypeProtectPreview = 3,
    kTaskTypeWaterPreview = 4,
    kTaskTypeConvert = 5,
    kTaskTypeHeaderFooterPreview = 7,
    kTaskTypeDocumentPreview = 8,
    kTaskTypeReadDocument = 9,
};

// The result a task reports when it was cancelled.
constexpr int kTaskResultCancelled = -3;

class CTask {
public:
    // sink: not owned, may be null. userValue: handed back by NotifyStart and NotifyEnd.
    CTask(ITaskSink* sink, int userValue);
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;
    virtual ~CTask();

    // Duplicate detection on submission; no task of the program overrides it.
    virtual bool IsSame(CTask* other);
    // The work, on the pool's worker. Test IsCancelled() at checkpoints and end with -3.
    virtual int Run() = 0;
    // Marks the task cancelled; with dropSink true also forgets the sink, after waiting for a
    // report in flight on another thread. Always true.
    virtual bool Cancel(bool dropSink);
    virtual bool IsValid();
    virtual bool IsRunning();
    virtual bool IsCancelled();
    // Reports with the user value as data; unused by the program's tasks.
    virtual void NotifyStart();
    virtual int NotifyEnd(int result, int extra);
    // Stores the percentage and reports it with total 100.
    virtual void SetProgress(int percent);
    // Called by the queue for a task cancelled before its turn: reports the end with -3 to a
    // kept sink. Tasks whose sinks read the data address override it to pass their record, as
    // their normal end report does.
    virtual void ReportCancelledEnd();

    int GetId() const { return id_.load(); }
    int GetType() const { return type_; }
    int GetState() const { return state_.load(); }
    int GetProgress() const { return progress_.load(); }

protected:
    // The reports the task classes use; each reads the sink once, under the sink lock, so a
    // dropping cancel on another thread waits for it.
    void ReportProgress(int percent, int total);
    void ReportEnd(int result, std::intptr_t data, int extra);

    void SetType(int type) { type_ = type; }

private:
    friend class CAsyncTask;

    // The first, non-blocking half of a cancel: after it no new report starts when the sink is
    // to be dropped, and the queue no longer runs the task.
    void MarkCancelled(bool dropSink);
    bool SinkUsable() const { return sink_ != nullptr && !dropRequested_.load(); }

    std::atomic<int> progress_{0};
    std::atomic<int> id_{-1};
    ITaskSink* sink_;  // guarded by sinkLock_
    std::atomic<int> state_{kTaskStateNew};
    int type_ = 0;
    int userValue_;

    std::atomic<bool> dropRequested_{false};
    std::recursive_mutex sinkLock_;  // recursive: a sink may cancel its own task from a report
    bool started_ = false;           // guarded by the queue's lock: a task is started once
};

// What a thread does while a dropping cancel waits for a report in flight on another thread.
// The program installs the toolkit's "serve sent messages" here: a report that waits for the UI
// thread (RunOnUiThread) then still gets its turn while the UI thread waits in Cancel.
// Empty (the default): the waiting thread only sleeps briefly between its tries.
void SetTaskWaitHook(std::function<void()> hook);

// The protection's progress as the sink sees it: the component's done/total mapped onto the
// second half, 50 + done * 50 / total; 50 while total is 0 or less.
int ProtectProgressPercent(std::int64_t done, std::int64_t total);
