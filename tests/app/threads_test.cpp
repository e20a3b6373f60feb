#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <vector>

#include "app/base_thread.h"
#include "app/thread_pool.h"

namespace {

TEST(ThreadPoolTest, OneWorkerRunsCallsInCommitOrder) {
    ThreadPool pool(0);
    pool.SetMaxThreads(1);
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::mutex lock;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::vector<std::future<void>> done;
    for (int i = 0; i < 3; ++i) {
        done.push_back(pool.Commit([&, i] {
            open.wait();
            std::lock_guard<std::mutex> g(lock);
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        }));
        EXPECT_EQ(pool.WorkerCount(), 1);
    }
    gate.set_value();
    for (auto& f : done) f.get();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(threads.size(), 1u);
}

TEST(ThreadPoolTest, AThrowingCallDoesNotStopTheNext) {
    ThreadPool pool(0);
    auto bad = pool.Commit([]() -> int { throw std::runtime_error("boom"); });
    auto good = pool.Commit([](int a, int b) { return a + b; }, 2, 3);
    EXPECT_THROW(bad.get(), std::runtime_error);
    EXPECT_EQ(good.get(), 5);
}

TEST(ThreadPoolTest, DestructionWaitsForTheRunningCallAndDropsQueuedOnes) {
    std::atomic<bool> finished{false};
    std::atomic<int> laterRuns{0};
    std::latch started(1);
    std::promise<void> release;
    auto releasedFuture = release.get_future();
    std::thread releaser;
    {
        ThreadPool pool(0);
        pool.Commit([&] {
            started.count_down();
            releasedFuture.wait();
            finished = true;
        });
        for (int i = 0; i < 5; ++i) pool.Commit([&] { ++laterRuns; });
        started.wait();
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release.set_value();
        });
    }  // the destructor must wait for the running call
    EXPECT_TRUE(finished);
    EXPECT_LE(laterRuns, 1);
    releaser.join();
}

TEST(ThreadPoolTest, CommitOnAStoppedPoolThrows) {
    // A pool stops in its destructor; a call still running then tries to commit.
    std::string message;
    // The call waits on these: they must outlive the pool.
    std::latch inside(1);
    std::promise<void> go;
    auto goFuture = go.get_future().share();
    {
        ThreadPool pool(0);
        pool.Commit([&] {
            inside.count_down();
            goFuture.wait();
            // Commit until the destructor, now running on the test's thread, has stopped the pool.
            for (int i = 0; i < 10000 && message.empty(); ++i) {
                try {
                    pool.Commit([] {});
                } catch (const std::runtime_error& e) {
                    message = e.what();
                }
                if (message.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        inside.wait();
        go.set_value();
    }
    EXPECT_EQ(message, "commit on ThreadPool is stopped.");
}

class Worker : public BaseThread {
public:
    void run() override {
        ++runs;
        gate.get_future().wait();
    }
    std::promise<void> gate;
    std::atomic<int> runs{0};
};

TEST(BaseThreadTest, WaitStartTwiceAndRestart) {
    Worker w;
    EXPECT_TRUE(w.Wait(10));  // never started
    w.Start();
    w.Start();  // still running: no second thread
    EXPECT_TRUE(w.IsRunning());
    EXPECT_FALSE(w.Wait(30));
    w.gate.set_value();
    EXPECT_TRUE(w.Wait(60000));
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(w.runs, 1);

    w.gate = std::promise<void>();
    w.Start();  // a new run on the same object
    w.gate.set_value();
    EXPECT_TRUE(w.Wait(60000));
    EXPECT_EQ(w.runs, 2);
}

class SelfWaiter : public BaseThread {
public:
    void run() override { selfWait = Wait(20); }
    std::atomic<bool> selfWait{true};
};

TEST(BaseThreadTest, WaitFromInsideRunIsASleep) {
    SelfWaiter w;
    w.Start();
    ASSERT_TRUE(w.Wait(60000));
    EXPECT_FALSE(w.selfWait);
}

// A worker that sleeps in long waits until asked to stop, as the program's pollers do.
class Poller : public BaseThread {
public:
    void run() override {
        started.set_value();
        while (!IsStopRequested()) Wait(60000);
        Wait(60000);  // a stop asked earlier in this run cuts every later sleep short too
    }
    std::promise<void> started;
};

TEST(BaseThreadTest, RequestStopEndsASleepInsideRunAtOnce) {
    Poller p;
    p.RequestStop();  // not running: nothing to ask, the run starts clean
    p.Start();
    p.started.get_future().wait();
    EXPECT_FALSE(p.IsStopRequested());
    p.RequestStop();
    ASSERT_TRUE(p.Wait(20000));  // long before the sleep's end

    p.started = std::promise<void>();
    p.Start();  // a new run does not inherit the old request
    p.started.get_future().wait();
    EXPECT_FALSE(p.IsStopRequested());
    EXPECT_FALSE(p.Wait(50));
    p.RequestStop();
    EXPECT_TRUE(p.Wait(10000));
}

// A worker given up at shut-down while its call still runs, which ends later: it was kept
// allocated but held by nothing, and the leak checker of the sanitizer build failed the program's
// end (seen when a stalled service answered just past the grace time). It is held for the
// process's life: under the sanitizer this test fails when it is not.
TEST(BaseThreadTest, AnAbandonedWorkerThatEndsLaterIsHeldNotLost) {
    auto worker = std::make_unique<Worker>();
    worker->Start();
    Worker* raw = worker.get();
    EXPECT_FALSE(raw->Wait(20));
    BaseThread::Abandon(std::move(worker));
    raw->gate.set_value();
    EXPECT_TRUE(raw->Wait(60000));
    EXPECT_EQ(raw->runs, 1);
}

}  // namespace
