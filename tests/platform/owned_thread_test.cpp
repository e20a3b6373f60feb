// OwnedThread: the owner's end cancels and joins a thread that is still waiting, a cancel wakes
// it, and a second start stops the first.
#include "platform/owned_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

struct Seen {
    std::atomic<bool> started{false};
    std::atomic<bool> sleptThrough{false};
    std::atomic<bool> ended{false};
};

// Sleeps (far longer than any test waits) unless stopped, and records what happened.
auto LongSleeper(std::shared_ptr<Seen> seen) {
    return [seen](std::stop_token stop) {
        seen->started = true;
        seen->sleptThrough = platform::SleepUnlessStopped(stop, 10min);
        seen->ended = true;
    };
}

bool WaitFor(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!flag.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return flag.load();
}

TEST(OwnedThreadTest, TheOwnersEndCancelsAndJoinsASleepingThread) {
    auto seen = std::make_shared<Seen>();
    {
        platform::OwnedThread thread;
        thread.Start(LongSleeper(seen));
        ASSERT_TRUE(WaitFor(seen->started));
        EXPECT_TRUE(thread.Running());
    }
    EXPECT_TRUE(seen->ended);  // joined: ended before the destructor returned
    EXPECT_FALSE(seen->sleptThrough);
}

TEST(OwnedThreadTest, CancelWakesTheThreadAndRunningFollowsItsEnd) {
    platform::OwnedThread thread;
    EXPECT_FALSE(thread.Running());
    thread.Stop();  // never started: nothing to do
    auto seen = std::make_shared<Seen>();
    thread.Start(LongSleeper(seen));
    ASSERT_TRUE(WaitFor(seen->started));
    thread.Cancel();
    ASSERT_TRUE(WaitFor(seen->ended));
    EXPECT_FALSE(seen->sleptThrough);
    auto ended = [&thread] {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (thread.Running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return !thread.Running();
    };
    EXPECT_TRUE(ended());

    // A thread that is left alone sleeps its time through.
    std::atomic<bool> slept{false};
    thread.Start([&slept](std::stop_token stop) { slept = platform::SleepUnlessStopped(stop, 1ms); });
    EXPECT_TRUE(ended());
    EXPECT_TRUE(slept);
}

TEST(OwnedThreadTest, ASecondStartStopsTheFirst) {
    platform::OwnedThread thread;
    auto first = std::make_shared<Seen>(), second = std::make_shared<Seen>();
    thread.Start(LongSleeper(first));
    ASSERT_TRUE(WaitFor(first->started));
    thread.Start(LongSleeper(second));
    EXPECT_TRUE(first->ended);
    EXPECT_FALSE(first->sleptThrough);
    ASSERT_TRUE(WaitFor(second->started));
    EXPECT_TRUE(thread.Running());
}

}  // namespace
