/*
 * Exercises the task queue CAsyncTask through FuncTask bodies and a RecordingSink: id numbering,
 * which task types share a worker, cancelling queued and running tasks with the sink kept or
 * dropped, calls back into the queue from a report, throwing bodies, repeated Start, log lines,
 * shut-down, the protection count, duplicate refusal and ProtectProgressPercent. Task bodies run
 * on pool workers and meet the test thread through Latch objects captured by reference, so each
 * test can hold or release work at exact points. A task submitted with true starts at once; one
 * submitted with false waits for Start. Since a task is removed only after its run, tests call
 * DrainPool before checking that a task is gone.
 */
#include "task/async_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/log.h"
#include "task_test_support.h"

using namespace task_test;

namespace {

// Builds a FuncTask of a type with an optional sink, body and flag; the tests below read the flag
// to see that the queue destroyed the task, and leave the body out when the run's contents do not
// matter.
std::unique_ptr<FuncTask> MakeTask(int type, ITaskSink* sink, FuncTask::Body body = nullptr,
                                   std::atomic<bool>* destroyed = nullptr) {
    return std::make_unique<FuncTask>(type, sink, std::move(body), destroyed);
}

// Submits and starts a task whose work waits for `release`; `started` is set when it runs.
int StartBlocking(CAsyncTask& queue, int type, ITaskSink* sink, Latch& started, Latch& release) {
    // The body captures both latches by reference, so they must outlive the run; tests use this to
    // keep a pool's single worker busy so that later tasks of that pool stay queued until release
    // is set.
    int id = queue.SubmitTask(MakeTask(type, sink,
                                       [&](FuncTask&) {
                                           started.Set();
                                           EXPECT_TRUE(release.Wait());
                                           return 0;
                                       }),
                              false);
    EXPECT_TRUE(queue.Start(id));
    return id;
}

// Returns once every task committed to the pool of `type` so far has been run and removed.
void DrainPool(CAsyncTask& queue, int type) {
    // Works because a pool runs its tasks one after another: once this task has run, every task
    // committed earlier to the same pool has had its turn. The ASSERTs only return from this
    // helper, so a timeout shows as a failure but the calling test goes on.
    Latch done;
    int id = queue.SubmitTask(MakeTask(type, nullptr,
                                       [&](FuncTask&) {
                                           done.Set();
                                           return 0;
                                       }),
                              true);
    ASSERT_NE(id, -1);
    ASSERT_TRUE(done.Wait());
    // The drain task itself is removed right after its run; wait for that through a second one.
    Latch again;
    queue.SubmitTask(MakeTask(type, nullptr,
                              [&](FuncTask&) {
                                  again.Set();
                                  return 0;
                              }),
                     true);
    ASSERT_TRUE(again.Wait());
}

}  // namespace

TEST(AsyncTaskTest, IdsStartAtOneAndGrowAcrossPools) {
    CAsyncTask queue;
    std::vector<int> ids;
    // The ids come from one counter for the whole queue: two type-5 tasks and three other types
    // get 1 to 5 in order of submission, whatever pool each lands in, and nothing starts since all
    // go in with false.
    for (int type : {5, 4, 2, 8, 5}) ids.push_back(queue.SubmitTask(MakeTask(type, nullptr), false));
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
}

// Which task types share a single worker: a second task of a shared pool only starts after the
// first ended; a task of another pool runs while the first is still blocked.
TEST(AsyncTaskTest, PoolsChosenByTypeSerialiseWithinAndRunSideBySideAcross) {
    // Read from the table, 1 and 2 share a worker, as do 4 and 7, 5 and 9, and 3, 6, 8 and 10,
    // while for example 4 and 8 or 2 and 5 run side by side.
    struct Case {
        int first;
        int second;
        bool samePool;
    } cases[] = {
        {1, 2, true},  {2, 2, true},  {4, 7, true},  {5, 5, true},  {5, 9, true},
        {3, 8, true},  {6, 3, true},  {10, 8, true}, {2, 4, false}, {4, 8, false},
        {5, 2, false}, {7, 5, false}, {3, 4, false}, {8, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        CAsyncTask queue;
        Latch firstStarted, releaseFirst, secondRan;
        std::atomic<bool> firstEnded{false};
        std::atomic<bool> secondSawFirstEnded{false};
        int first = queue.SubmitTask(MakeTask(c.first, nullptr,
                                              [&](FuncTask&) {
                                                  firstStarted.Set();
                                                  EXPECT_TRUE(releaseFirst.Wait());
                                                  firstEnded = true;
                                                  return 0;
                                              }),
                                     true);
        ASSERT_TRUE(firstStarted.Wait());
        queue.SubmitTask(MakeTask(c.second, nullptr,
                                  [&](FuncTask&) {
                                      secondSawFirstEnded = firstEnded.load();
                                      secondRan.Set();
                                      return 0;
                                  }),
                         true);
        // For a shared pool the second task cannot start before the first ends, so the first is
        // released before waiting, and the second must then see firstEnded already true.
        if (c.samePool) {
            releaseFirst.Set();
            ASSERT_TRUE(secondRan.Wait());
            EXPECT_TRUE(secondSawFirstEnded);
        } else {
            // Runs while the first is still blocked.
            ASSERT_TRUE(secondRan.Wait());
            EXPECT_FALSE(secondSawFirstEnded);
            // The first task still counts as running while another pool serves the second, which
            // shows the two really overlapped.
            EXPECT_TRUE(queue.IsRuning(first));
            releaseFirst.Set();
        }
    }
}

TEST(AsyncTaskTest, CancelBeforeItsTurnSkipsTheRunAndReportsOnlyToAKeptSink) {
    // A task cancelled while queued used to vanish without any report, so a window that kept its
    // sink waited forever for the end.
    struct Case {
        const char* name;
        bool dropSink;
        size_t expectedEnds;
    } cases[] = {{"sink kept", false, 1}, {"sink dropped", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAsyncTask queue;
        RecordingSink sink;
        Latch started, release;
        // A blocking convert task occupies the convert pool, so the next convert task is still
        // queued when it is cancelled.
        StartBlocking(queue, kTaskTypeConvert, nullptr, started, release);
        ASSERT_TRUE(started.Wait());
        auto owned = MakeTask(kTaskTypeConvert, &sink);
        FuncTask* queued = owned.get();
        int id = queue.SubmitTask(std::move(owned), true);
        // Cancel of a queued task succeeds at once; its body never runs, and with the sink kept
        // the queue still delivers one end report carrying the id and kTaskResultCancelled when
        // the pool reaches it.
        EXPECT_TRUE(queue.Cancel(id, c.dropSink));
        EXPECT_FALSE(queued->ran);
        release.Set();
        // Draining makes sure the pool has reached and removed the cancelled entry before the
        // reports are counted.
        DrainPool(queue, kTaskTypeConvert);

        std::vector<Report> reports = sink.Reports();
        ASSERT_EQ(reports.size(), c.expectedEnds);
        if (c.expectedEnds == 1) {
            EXPECT_EQ(reports[0].kind, "end");
            EXPECT_EQ(reports[0].taskId, id);
            EXPECT_EQ(reports[0].value, kTaskResultCancelled);
        }
        // Removed when its pool reached it, without running.
        EXPECT_FALSE(queue.Cancel(id, false));
    }
}

TEST(AsyncTaskTest, CancelDuringTheRunEndsWithMinusThreeUnlessTheSinkIsDropped) {
    struct Case {
        const char* name;
        bool dropSink;
        size_t expectedEnds;
    } cases[] = {{"sink kept", false, 1}, {"sink dropped", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAsyncTask queue;
        RecordingSink sink;
        Latch running, returned;
        // The body returns what WaitForCancel gives back; the end report carries
        // kTaskResultCancelled when the sink was kept, and nothing arrives when it was dropped.
        int id = queue.SubmitTask(MakeTask(kTaskTypeConvert, &sink,
                                           [&](FuncTask& self) {
                                               running.Set();
                                               int result = self.WaitForCancel();
                                               returned.Set();
                                               return result;
                                           }),
                                  true);
        ASSERT_TRUE(running.Wait());
        EXPECT_TRUE(queue.IsRuning(id));
        // Cancel on a running task returns true while its body is still inside WaitForCancel;
        // returned then shows the body saw the cancel and came back.
        EXPECT_TRUE(queue.Cancel(id, c.dropSink));
        ASSERT_TRUE(returned.Wait());
        DrainPool(queue, kTaskTypeConvert);
        std::vector<Report> reports = sink.Reports();
        ASSERT_EQ(reports.size(), c.expectedEnds);
        if (c.expectedEnds == 1) {
            EXPECT_EQ(reports[0].value, kTaskResultCancelled);
        }
    }
}

TEST(AsyncTaskTest, DroppingCancelWaitsForAReportInFlightAndSilencesLaterOnes) {
    // A cancel that dropped the sink used to return while a report was still calling it, so the
    // sink's owner could be destroyed under that report.
    CAsyncTask queue;
    Latch inReport, cancelReturned, progressSent;
    std::atomic<bool> reportActive{false};
    // Starts true so that a Cancel that never returns, leaving this unset, still fails the check
    // below.
    std::atomic<bool> reportActiveWhenCancelReturned{true};
    class BlockingSink : public ITaskSink {
    public:
        BlockingSink(Latch& in, Latch& cancelDone, std::atomic<bool>& active)
            : in_(in), cancelDone_(cancelDone), active_(active) {}
        // The first progress report blocks here for 300 ms waiting for the cancel to return; a
        // second report arriving after the cancel would find cancelReturned already set, so its
        // wait would succeed and fail this expectation, which is how the test detects a late
        // Progress(70).
        int OnTaskProgress(CTask*, int, int) override {
            active_ = true;
            in_.Set();
            // A correct cancel cannot return while this report runs: waiting for it times out.
            EXPECT_FALSE(cancelDone_.Wait(std::chrono::milliseconds(300)));
            active_ = false;
            return 0;
        }
        int OnTaskEnd(CTask*, int, std::intptr_t, int) override {
            ++ends;
            return 0;
        }
        std::atomic<int> ends{0};

    private:
        Latch& in_;
        Latch& cancelDone_;
        std::atomic<bool>& active_;
    } blocking(inReport, cancelReturned, reportActive);

    Latch finish;
    int id = queue.SubmitTask(MakeTask(kTaskTypeProtect, &blocking,
                                       [&](FuncTask& self) {
                                           self.Progress(60);
                                           self.Progress(70);  // after the cancel: must not arrive
                                           progressSent.Set();
                                           EXPECT_TRUE(finish.Wait());
                                           return 0;
                                       }),
                              true);
    ASSERT_TRUE(inReport.Wait());
    // The cancel runs on its own thread while the worker is held inside OnTaskProgress, so it can
    // only return after that report ends; join makes its results visible before the checks.
    std::thread canceller([&] {
        queue.Cancel(id, true);
        reportActiveWhenCancelReturned = reportActive.load();
        cancelReturned.Set();
    });
    canceller.join();
    EXPECT_FALSE(reportActiveWhenCancelReturned);
    ASSERT_TRUE(progressSent.Wait());
    finish.Set();
    DrainPool(queue, 1);
    // Dropping the sink also silenced the end report that follows once finish releases the body.
    EXPECT_EQ(blocking.ends, 0);
}

TEST(AsyncTaskTest, ASinkMayCallTheQueueFromInsideItsReport) {
    CAsyncTask queue;
    RecordingSink sink;
    Latch followUpRan;
    std::atomic<int> followUpId{0};
    std::atomic<bool> runningDuringEnd{false};
    int id = -1;
    // The report filters on the task's own id so only the first task triggers the re-entry; inside
    // it the task still counts as running, cancelling it with the sink dropped must return without
    // waiting for the very report it is called from, and a new submission must be accepted.
    sink.onEnd = [&](CTask* task, int) {
        if (task->GetId() != id) return;
        runningDuringEnd = queue.IsRuning(id);
        queue.Cancel(id, true);  // its own task, dropping itself: must not dead-lock
        followUpId = queue.SubmitTask(MakeTask(kTaskTypeConvert, nullptr,
                                               [&](FuncTask&) {
                                                   followUpRan.Set();
                                                   return 0;
                                               }),
                                      true);
    };
    id = queue.SubmitTask(MakeTask(kTaskTypeConvert, &sink), true);
    ASSERT_TRUE(followUpRan.Wait());
    EXPECT_TRUE(runningDuringEnd);
    // Ids only grow, so the follow-up gets a larger id than the task whose report submitted it.
    EXPECT_GT(followUpId, id);
    DrainPool(queue, kTaskTypeConvert);
    EXPECT_FALSE(queue.IsRuning(id));
    EXPECT_FALSE(queue.Cancel(id, false));  // removed after its report
}

TEST(AsyncTaskTest, CancelAllReachesRunningAndQueuedTasks) {
    struct Case {
        const char* name;
        bool dropSink;
        size_t expectedEnds;
    } cases[] = {{"sinks kept", false, 3}, {"sinks dropped", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAsyncTask queue;
        RecordingSink sink;
        Latch runningA, runningB;
        auto waitForCancel = [](Latch& running) {
            return [&running](FuncTask& self) {
                running.Set();
                return self.WaitForCancel();
            };
        };
        // Two tasks in different pools run together and wait for the cancel; a third convert task
        // sits queued behind the second.
        queue.SubmitTask(MakeTask(kTaskTypeProtect, &sink, waitForCancel(runningA)), true);
        queue.SubmitTask(MakeTask(kTaskTypeConvert, &sink, waitForCancel(runningB)), true);
        std::atomic<bool> queuedRan{false};
        queue.SubmitTask(MakeTask(kTaskTypeConvert, &sink,
                                  [&](FuncTask&) {
                                      queuedRan = true;
                                      return 0;
                                  }),
                         true);
        ASSERT_TRUE(runningA.Wait());
        ASSERT_TRUE(runningB.Wait());
        // Only the running protection task counts here.
        EXPECT_EQ(queue.CountProtectTasks(), 1);
        // With sinks kept there are three end reports, the two running tasks and the queued one,
        // all kTaskResultCancelled; with sinks dropped there are none, and the queued body never
        // runs either way.
        EXPECT_TRUE(queue.CancelAll(c.dropSink));
        DrainPool(queue, kTaskTypeConvert);
        DrainPool(queue, 1);  // the protection pool, with tasks that are not counted
        EXPECT_EQ(queue.CountProtectTasks(), 0);
        EXPECT_FALSE(queuedRan);
        if (c.expectedEnds > 0) {
            // The reports come from work in two pools, so the test waits until the expected count
            // has arrived before reading them.
            ASSERT_TRUE(sink.WaitForEnds(c.expectedEnds));
        }
        std::vector<Report> reports = sink.Reports();
        EXPECT_EQ(reports.size(), c.expectedEnds);
        for (const Report& r : reports) EXPECT_EQ(r.value, kTaskResultCancelled);
    }
}

TEST(AsyncTaskTest, AThrowingTaskIsLoggedAndTheNextTaskRuns) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        std::string expectedText;  // %d replaced by the id
    } cases[] = {
        {"standard exception", [] { throw std::runtime_error("disk full"); },
         "task id = %d ,run error = disk full"},
        {"anything else", [] { throw 42; }, "task id = %d ,run error unknow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex logLock;
        std::vector<std::pair<std::string, std::string>> lines;  // text, function
        // The sink collects every log line with the function that logged it; the mutex is needed
        // because lines are written from the pool worker while the test thread runs.
        SetLogSink([&](const LogRecord& r) {
            std::lock_guard<std::mutex> lock(logLock);
            lines.emplace_back(r.text, r.function);
            return true;
        });
        CAsyncTask queue;
        RecordingSink sink;
        // The body throws through c.thrower; the queue catches it, logs a line naming the id and,
        // for a standard exception, its what() text, and moves on to the next task.
        int id = queue.SubmitTask(MakeTask(kTaskTypeConvert, &sink,
                                           [&](FuncTask&) -> int {
                                               c.thrower();
                                               return 0;
                                           }),
                                  true);
        Latch nextRan;
        queue.SubmitTask(MakeTask(kTaskTypeConvert, nullptr,
                                  [&](FuncTask&) {
                                      nextRan.Set();
                                      return 0;
                                  }),
                         true);
        ASSERT_TRUE(nextRan.Wait());
        DrainPool(queue, kTaskTypeConvert);
        SetLogSink(nullptr);

        std::string expected = c.expectedText;
        // For task id 1 the first case expects "task id = 1 ,run error = disk full"; the spacing
        // is matched exactly.
        expected.replace(expected.find("%d"), 2, std::to_string(id));
        bool found = false;
        for (const auto& [text, function] : lines)
            if (text == expected && function == "CAsyncTask::Run") found = true;
        EXPECT_TRUE(found) << expected;
        EXPECT_TRUE(sink.Reports().empty());  // no end report after a throw
        // The throwing task is removed all the same, so a later cancel finds nothing.
        EXPECT_FALSE(queue.Cancel(id, false));
    }
}

TEST(AsyncTaskTest, ATaskRunsOnceHoweverOftenItIsStarted) {
    // A second Start of a queued task used to queue a second run of it.
    CAsyncTask queue;
    Latch started, release;
    // The blocking task holds the convert pool so the next task is still queued between its two
    // Start calls.
    StartBlocking(queue, kTaskTypeConvert, nullptr, started, release);
    ASSERT_TRUE(started.Wait());
    std::atomic<int> runs{0};
    int id = queue.SubmitTask(MakeTask(kTaskTypeConvert, nullptr,
                                       [&](FuncTask&) {
                                           ++runs;
                                           return 0;
                                       }),
                              false);
    EXPECT_TRUE(queue.Start(id));
    EXPECT_FALSE(queue.Start(id));  // already queued
    release.Set();
    DrainPool(queue, kTaskTypeConvert);
    EXPECT_EQ(runs, 1);

    // A negative id is refused outright, while an unknown positive id is accepted by Start but
    // refused by Cancel, IsRuning and RemoveTask.
    EXPECT_FALSE(queue.Start(-1));
    EXPECT_TRUE(queue.Start(9999));  // unknown id: nothing to do
    EXPECT_FALSE(queue.Cancel(9999, true));
    EXPECT_FALSE(queue.IsRuning(9999));
    EXPECT_FALSE(queue.RemoveTask(9999));
}

// The queue's routine lines go to the log file only: as warnings they filled the terminal.
TEST(AsyncTaskTest, QueueLogLinesCarryTheMethodNamesAndAreRoutine) {
    std::mutex logLock;
    std::vector<std::pair<std::string, std::string>> lines;
    SetLogSink([&](const LogRecord& r) {
        std::lock_guard<std::mutex> lock(logLock);
        // Only info-level lines are kept, so a line logged at a warning level would be missing
        // from the list and fail the check.
        if (r.level == kLogInfo) lines.emplace_back(r.text, r.function);
        return true;
    });
    {
        // The queue lives in its own block so its shut-down, and any lines it logs, ends before
        // the log sink is cleared.
        CAsyncTask queue;
        int id = queue.SubmitTask(MakeTask(kTaskTypeConvert, nullptr), false);
        queue.Cancel(id, false);
        queue.Start(id);
        DrainPool(queue, kTaskTypeConvert);
        queue.CancelAll(false);
    }
    SetLogSink(nullptr);
    // Texts must match byte for byte, including the spacing around "=" and the trailing spaces;
    // the status line is logged under IsRuning although the test never calls it, so the queue
    // reaches it through its own calls.
    std::pair<std::string, std::string> expected[] = {
        {"AddTask id = 1", "CAsyncTask::AddTask"},
        {"Task Cancel id =1 ", "CAsyncTask::Cancel"},
        {"Task Start id =1 ", "CAsyncTask::Start"},
        {"task id = 1 ,run status = 0", "CAsyncTask::IsRuning"},
        {"Task Remove id =1 ", "CAsyncTask::RemoveTask"},
        {"Task CancelAll", "CAsyncTask::CancelAll"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.first);
        EXPECT_NE(std::find(lines.begin(), lines.end(), e), lines.end());
    }
}

TEST(AsyncTaskTest, ShutDownLetsTheRunningTaskFinishAndDestroysEveryTask) {
    // Shut-down used to destroy the listed tasks while a pool worker could still be running one
    // of them or have queued calls for them.
    RecordingSink sink;
    Latch running;
    std::atomic<bool> runningDestroyed{false}, queuedDestroyed{false}, neverStartedDestroyed{false};
    std::atomic<bool> runReturned{false};
    std::atomic<int> submitDuringShutDown{0};
    FuncTask* queuedTask = nullptr;
    {
        CAsyncTask queue;
        // The running protection task only returns once shut-down cancels it, then tries to submit
        // from inside its body, after the queue has stopped taking work.
        queue.SubmitTask(MakeTask(
                             kTaskTypeProtect, &sink,
                             [&](FuncTask& self) {
                                 running.Set();
                                 int result = self.WaitForCancel();
                                 // The queue no longer takes work.
                                 submitDuringShutDown =
                                     queue.SubmitTask(MakeTask(kTaskTypeConvert, nullptr), true);
                                 runReturned = true;
                                 return result;
                             },
                             &runningDestroyed),
                         true);
        // Queued behind the running task in the same pool, so it never runs before shut-down; the
        // raw pointer is only read while the queue still owns the task.
        auto owned = MakeTask(kTaskTypeProtect, &sink, nullptr, &queuedDestroyed);
        queuedTask = owned.get();
        queue.SubmitTask(std::move(owned), true);
        // Submitted with false and never started; shut-down must destroy it too.
        queue.SubmitTask(MakeTask(kTaskTypeConvert, &sink, nullptr, &neverStartedDestroyed), false);
        ASSERT_TRUE(running.Wait());
        EXPECT_FALSE(queuedTask->ran);
    }
    EXPECT_TRUE(runReturned);
    EXPECT_EQ(submitDuringShutDown, -1);
    EXPECT_TRUE(runningDestroyed);
    EXPECT_TRUE(queuedDestroyed);
    EXPECT_TRUE(neverStartedDestroyed);
    EXPECT_TRUE(sink.Reports().empty());  // sinks are dropped at shut-down
}

TEST(AsyncTaskTest, ShutDownOfAnIdleQueueReturns) {
    // Held by unique_ptr so reset runs the destructor at a chosen point; a shut-down that waited
    // forever on an idle pool would hang here.
    auto queue = std::make_unique<CAsyncTask>();
    queue->SubmitTask(MakeTask(kTaskTypeConvert, nullptr), true);
    DrainPool(*queue, kTaskTypeConvert);
    queue.reset();
    SUCCEED();
}

TEST(AsyncTaskTest, ACancelledProtectionCountsUntilItsWorkerRemovedIt) {
    CAsyncTask queue;
    Latch running, release;
    // The body ignores cancellation, so the worker keeps the task until release.
    int id = queue.SubmitTask(MakeTask(kTaskTypeProtect, nullptr,
                                       [&](FuncTask&) {
                                           running.Set();
                                           EXPECT_TRUE(release.Wait());  // ignores the cancel
                                           return 0;
                                       }),
                              true);
    ASSERT_TRUE(running.Wait());
    queue.Cancel(id, true);
    // After a cancel the protection still counts, because the count only drops when its worker
    // removes it after the body returns.
    EXPECT_EQ(queue.CountProtectTasks(), 1);
    release.Set();
    DrainPool(queue, 1);
    EXPECT_EQ(queue.CountProtectTasks(), 0);
}

TEST(ProtectProgressTest, MapsTheComponentsProgressOntoTheSecondHalf) {
    struct Case {
        std::int64_t done, total;
        int expected;
    } cases[] = {
        {0, 100, 50}, {50, 100, 75}, {100, 100, 100},
        {7, 0, 50},   {0, 0, 50},    {3'000'000'000LL, 4'000'000'000LL, 87},  // byte counts beyond 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.total));
        // Progress maps done/total onto 50..100: 50/100 gives 50 + 25 = 75, and 3e9/4e9 gives 50 +
        // 37.5, cut to 87; a zero total gives 50 whatever done is, and 64-bit counts keep values
        // past 32 bits intact.
        EXPECT_EQ(ProtectProgressPercent(c.done, c.total), c.expected);
    }
}

TEST(AsyncTaskTest, ADuplicateSubmissionIsRefusedAndDestroyed) {
    class SameTask : public FuncTask {
    public:
        using FuncTask::FuncTask;
        // IsSame answers true for any task, so only the queue's own type check decides whether two
        // tasks are compared.
        bool IsSame(CTask* other) override { return true; }
    };
    CAsyncTask queue;
    int listed = queue.SubmitTask(MakeTask(kTaskTypeConvert, nullptr), false);
    std::atomic<bool> otherTypeDestroyed{false}, duplicateDestroyed{false};
    // Only tasks of the same type are compared.
    EXPECT_EQ(queue.SubmitTask(
                  std::make_unique<SameTask>(kTaskTypeProtect, nullptr, nullptr, &otherTypeDestroyed), false),
              listed + 1);
    EXPECT_FALSE(otherTypeDestroyed);
    // A same-type duplicate is refused with -1 and destroyed by the queue, even though it was
    // submitted to start at once.
    EXPECT_EQ(queue.SubmitTask(
                  std::make_unique<SameTask>(kTaskTypeConvert, nullptr, nullptr, &duplicateDestroyed), true),
              -1);
    EXPECT_TRUE(duplicateDestroyed);
    EXPECT_TRUE(queue.Cancel(listed, false));  // the listed one stays
}
