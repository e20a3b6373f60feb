// CAsyncTask: the process-wide task queue. It owns every submitted task until the task has run,
// gives it an id (1, 2, ... never reused), and runs it on one of four single-worker pools chosen
// by its type: 1 and 2 the protection pool, 4 and 7 the preview pool, 5 and 9 the conversion pool
// (a chosen document is converted, then read), all others the other pool. Tasks of one pool run one after
// another in the order of Start; pools run side by side. A pool starts its worker at its first task.
//
// Every method may be called from any thread, also from inside a task's report (no lock of the
// queue is held while a task runs or reports). A task that was cancelled before its turn is not
// run; it reports its end with -3 to a sink it kept. A task that throws is logged and removed
// without an end report.
//
// When the last listed task has run, the memory the jobs freed is returned to the system.
//
// Shut-down (destructor): new submissions and starts are refused, every task is cancelled with
// its sink dropped, the pools finish their running task and stop, then the remaining tasks are
// destroyed. No task outlives the queue and none is destroyed while it runs.
#pragma once

#include <list>
#include <memory>
#include <mutex>

#include "task/task.h"

class ThreadPool;

class CAsyncTask {
public:
    // The program's queue, made on first use and destroyed at process exit.
    static CAsyncTask* GetInstance();

    // Tests make queues of their own; the program uses GetInstance().
    CAsyncTask();
    CAsyncTask(const CAsyncTask&) = delete;
    CAsyncTask& operator=(const CAsyncTask&) = delete;
    ~CAsyncTask();

    // Takes the task. -1 when a listed task of the same type reports itself the same, or when
    // the queue is shutting down (the task is then destroyed); else the new id. With start true
    // the task is also started.
    int SubmitTask(std::unique_ptr<CTask> task, bool start);
    // Lists the task under the next id and returns it; used by SubmitTask.
    int AddTask(std::unique_ptr<CTask> task);
    // Queues the task on its pool. False for id -1, a running task, a task that was already
    // started, or a queue that is shutting down; true (and nothing queued) for an unknown id.
    bool Start(int id);
    // Cancels one task (see CTask::Cancel); false for an unknown id.
    bool Cancel(int id, bool dropSink);
    // Cancels every listed task, whatever its state. Always true.
    bool CancelAll(bool dropSink);
    // True while the task is in its run (state 1).
    bool IsRuning(int id);
    // Listed tasks of type 2, whatever their state.
    int CountProtectTasks();
    // Stops the queue for good: refuses new tasks, cancels every task with its sink dropped, lets
    // each pool finish its running call and joins the pools. The program calls it before leaving
    // main, so no task runs while process-wide objects are destroyed. Safe to call twice.
    void Shutdown();
    // Removes and destroys a task (when the last user lets go of it); false for an unknown id or
    // while shutting down.
    bool RemoveTask(int id);

private:
    using TaskPtr = std::shared_ptr<CTask>;

    TaskPtr FindSame(CTask* task);
    TaskPtr FindTask(int id);  // under lock_
    ThreadPool& PoolFor(int type);
    // The run wrapper the pools execute: finds the task by id, runs it unless it was cancelled,
    // then removes it. Returns true.
    bool Run(int id);
    // Gives the heap's free memory back to the system when no task is listed any more.
    void ReturnFreedMemory();

    std::list<TaskPtr> tasks_;
    std::mutex lock_;
    bool shuttingDown_ = false;  // guarded by lock_
    int lastId_ = 0;             // guarded by lock_

    std::unique_ptr<ThreadPool> protectPool_;
    std::unique_ptr<ThreadPool> previewPool_;
    std::unique_ptr<ThreadPool> convertPool_;
    std::unique_ptr<ThreadPool> otherPool_;
};
