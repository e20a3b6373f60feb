#include "task/async_task.h"

#include <malloc.h>

#include <exception>
#include <vector>

#include "app/log.h"
#include "app/thread_pool.h"

// The queue's lines carry the method's short qualified name, as the log readers expect. They are
// routine: the log file keeps them, the terminal (warnings and errors) does not.
#define TASK_LOG(function, ...) WriteLogF(kLogInfo, "soui", __FILE__, __LINE__, function, __VA_ARGS__)

CAsyncTask* CAsyncTask::GetInstance() {
    static CAsyncTask instance;
    return &instance;
}

CAsyncTask::CAsyncTask()
    : protectPool_(std::make_unique<ThreadPool>()),
      previewPool_(std::make_unique<ThreadPool>()),
      convertPool_(std::make_unique<ThreadPool>()),
      otherPool_(std::make_unique<ThreadPool>()) {
    protectPool_->SetMaxThreads(1);
    previewPool_->SetMaxThreads(1);
    convertPool_->SetMaxThreads(1);
    otherPool_->SetMaxThreads(1);
}

CAsyncTask::~CAsyncTask() { Shutdown(); }

void CAsyncTask::Shutdown() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        shuttingDown_ = true;
    }
    // The sinks' owners are going away: drop them, so that a running task stops at its next
    // checkpoint without reporting. Then the pools let their running call end and stop; queued
    // calls find their task cancelled (or are dropped unrun).
    CancelAll(true);
    protectPool_.reset();
    previewPool_.reset();
    convertPool_.reset();
    otherPool_.reset();
    std::lock_guard<std::mutex> guard(lock_);
    tasks_.clear();
}

int CAsyncTask::SubmitTask(std::unique_ptr<CTask> task, bool start) {
    if (!task) return -1;
    if (FindSame(task.get())) return -1;  // the duplicate is destroyed here
    int id = AddTask(std::move(task));
    if (id != -1 && start) Start(id);
    return id;
}

int CAsyncTask::AddTask(std::unique_ptr<CTask> task) {
    int id = -1;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (shuttingDown_) return -1;
        id = ++lastId_;
        task->id_.store(id);
        tasks_.push_back(TaskPtr(std::move(task)));
    }
    TASK_LOG("CAsyncTask::AddTask", "AddTask id = %d", id);
    return id;
}

bool CAsyncTask::Start(int id) {
    TASK_LOG("CAsyncTask::Start", "Task Start id =%d ", id);
    if (id == -1 || IsRuning(id)) return false;
    std::lock_guard<std::mutex> guard(lock_);
    if (shuttingDown_) return false;
    TaskPtr task = FindTask(id);
    if (!task) return true;
    // A second start would queue a second run of the same task.
    if (task->started_) return false;
    task->started_ = true;
    // The wrapper is bound to the id, not the task: it looks the task up when its turn comes.
    PoolFor(task->GetType()).Commit([this, id] { return Run(id); });
    return true;
}

bool CAsyncTask::Cancel(int id, bool dropSink) {
    TASK_LOG("CAsyncTask::Cancel", "Task Cancel id =%d ", id);
    TaskPtr task;
    {
        std::lock_guard<std::mutex> guard(lock_);
        task = FindTask(id);
        if (!task) return false;
        task->MarkCancelled(dropSink);
    }
    // Outside the queue's lock: a dropping cancel waits for a report in flight, and that report
    // may itself call into the queue.
    task->Cancel(dropSink);
    return true;
}

bool CAsyncTask::CancelAll(bool dropSink) {
    TASK_LOG("CAsyncTask::CancelAll", "Task CancelAll");
    std::vector<TaskPtr> tasks;
    {
        // All at once with respect to the workers, which take tasks up under the same lock: no
        // task starts its run or a new report after this block.
        std::lock_guard<std::mutex> guard(lock_);
        tasks.assign(tasks_.begin(), tasks_.end());
        for (const TaskPtr& task : tasks) task->MarkCancelled(dropSink);
    }
    for (const TaskPtr& task : tasks) task->Cancel(dropSink);
    return true;
}

bool CAsyncTask::IsRuning(int id) {
    bool running = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        TaskPtr task = FindTask(id);
        if (!task) return false;
        running = task->IsRunning();
    }
    TASK_LOG("CAsyncTask::IsRuning", "task id = %d ,run status = %d", id, running ? 1 : 0);
    return running;
}

int CAsyncTask::CountProtectTasks() {
    std::lock_guard<std::mutex> guard(lock_);
    int count = 0;
    for (const TaskPtr& task : tasks_)
        if (task->GetType() == kTaskTypeProtect) ++count;
    return count;
}

bool CAsyncTask::RemoveTask(int id) {
    TaskPtr removed;  // destroyed after the lock is released, when no one else holds it
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (shuttingDown_) return false;
    }
    TASK_LOG("CAsyncTask::RemoveTask", "Task Remove id =%d ", id);
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if ((*it)->GetId() == id) {
            removed = std::move(*it);
            tasks_.erase(it);
            break;
        }
    }
    return removed != nullptr;
}

CAsyncTask::TaskPtr CAsyncTask::FindSame(CTask* task) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const TaskPtr& listed : tasks_)
        if (listed->GetType() == task->GetType() && task->IsSame(listed.get())) return listed;
    return nullptr;
}

CAsyncTask::TaskPtr CAsyncTask::FindTask(int id) {
    for (const TaskPtr& task : tasks_)
        if (task->GetId() == id) return task;
    return nullptr;
}

ThreadPool& CAsyncTask::PoolFor(int type) {
    switch (type) {
        case 1:
        case kTaskTypeProtect:
            return *protectPool_;
        case kTaskTypeWaterPreview:
        case kTaskTypeHeaderFooterPreview:
            return *previewPool_;
        case kTaskTypeConvert:
        case kTaskTypeReadDocument:
            return *convertPool_;
        default:
            return *otherPool_;
    }
}

bool CAsyncTask::Run(int id) {
    TaskPtr task;  // keeps the task alive for this run, whoever removes it meanwhile
    bool takenUp = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // While shutting down, what is left waits for the destructor, unrun and unreported.
        if (shuttingDown_) return true;
        task = FindTask(id);
        if (!task) return true;
        int expected = kTaskStateNew;
        takenUp = task->state_.compare_exchange_strong(expected, kTaskStateRunning);
    }
    if (!takenUp) {
        // Cancelled before its turn: not run; a kept sink still hears that it ended.
        task->ReportCancelledEnd();
    } else {
        try {
            task->Run();
        } catch (const std::exception& e) {
            TASK_LOG("CAsyncTask::Run", "task id = %d ,run error = %s", id, e.what());
        } catch (...) {
            TASK_LOG("CAsyncTask::Run", "task id = %d ,run error unknow", id);
        }
    }
    task->state_.store(kTaskStateDone);
    RemoveTask(id);
    task.reset();
    ReturnFreedMemory();
    return true;
}

void CAsyncTask::ReturnFreedMemory() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!tasks_.empty()) return;
    }
    // A job over a big document leaves hundreds of megabytes free in the heaps of the workers
    // that ran it; once nothing is left to run they go back to the system.
    malloc_trim(0);
}
