// SPDX-License-Identifier: GPL-2.0-or-later
// The mutex that knows its owner: it works where std::mutex works (guards,
// unique locks, condition waits), and in builds with the checks it tells the
// thread that holds it from every other and stops a misuse at once.
#include "base/owned_mutex.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// What another thread sees of the lock.
struct SeenElsewhere {
    bool held = true;
    bool taken = true;
};

SeenElsewhere fromAnotherThread(OwnedMutex& m)
{
    SeenElsewhere seen;
    std::thread([&] {
        seen.held = m.heldByThisThread();
        seen.taken = m.try_lock();
        if (seen.taken) {
            m.unlock();
        }
    }).join();
    return seen;
}

} // namespace

TEST(OwnedMutex, KnowsWhichThreadHoldsIt)
{
#ifdef NDEBUG
    GTEST_SKIP() << "a build without the checks keeps no owner";
#endif
    OwnedMutex m;
    EXPECT_FALSE(m.heldByThisThread());
    {
        std::lock_guard guard(m);
        EXPECT_TRUE(m.heldByThisThread());
        SeenElsewhere seen = fromAnotherThread(m);
        EXPECT_FALSE(seen.held);
        EXPECT_FALSE(seen.taken);
    }
    EXPECT_FALSE(m.heldByThisThread());
    SeenElsewhere seen = fromAnotherThread(m);
    EXPECT_FALSE(seen.held);
    EXPECT_TRUE(seen.taken);
}

// A condition wait gives the lock up while it waits and holds it again when
// it returns: the owner follows.
TEST(OwnedMutex, ConditionWaitsReleaseAndRetakeIt)
{
    OwnedMutex m;
    std::condition_variable_any changed;
    bool ready = false;
    bool heldByNotifier = false;
    std::unique_lock lock(m);
    std::thread notifier([&] {
        std::lock_guard guard(m);
        heldByNotifier = m.heldByThisThread();
        ready = true;
        changed.notify_one();
    });
    changed.wait(lock, [&] { return ready; });
    EXPECT_TRUE(heldByNotifier);
    EXPECT_TRUE(m.heldByThisThread());
    lock.unlock();
    notifier.join();
}

TEST(OwnedMutexDeathTest, MisuseStopsTheProgram)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the checks are off with NDEBUG";
#endif
    EXPECT_DEATH(
        {
            OwnedMutex m;
            m.lock();
            m.lock();
        },
        "locked again by the thread that holds it");
    EXPECT_DEATH(
        {
            OwnedMutex m;
            m.unlock();
        },
        "unlocked by a thread that does not hold it");
    EXPECT_DEATH(
        {
            OwnedMutex m;
            std::lock_guard guard(m);
            std::thread([&] { m.unlock(); }).join();
        },
        "unlocked by a thread that does not hold it");
}
