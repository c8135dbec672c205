// SPDX-License-Identifier: GPL-2.0-or-later
// A mutex that knows, in debug builds, which thread holds it: for a lock
// whose callers must hold it, so that they can be checked. Lockable, so
// std::lock_guard and std::unique_lock take it as they take std::mutex.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

class OwnedMutex {
public:
    void lock()
    {
        noteNotHeld("locked again by the thread that holds it");
        mutex_.lock();
        noteOwner(std::this_thread::get_id());
    }

    bool try_lock()
    {
        noteNotHeld("tried again by the thread that holds it");
        if (!mutex_.try_lock()) {
            return false;
        }
        noteOwner(std::this_thread::get_id());
        return true;
    }

    void unlock()
    {
#ifndef NDEBUG
        if (!heldByThisThread()) {
            fail("unlocked by a thread that does not hold it");
        }
#endif
        noteOwner(std::thread::id {});
        mutex_.unlock();
    }

    // Whether the calling thread holds the lock; always true in a build
    // without the checks (NDEBUG), which keeps no owner.
    bool heldByThisThread() const
    {
#ifndef NDEBUG
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
#else
        return true;
#endif
    }

private:
    // The owner is written only by the thread that holds the lock, so a
    // thread that reads its own id there holds it; relaxed is enough.
    void noteOwner([[maybe_unused]] std::thread::id owner)
    {
#ifndef NDEBUG
        owner_.store(owner, std::memory_order_relaxed);
#endif
    }

    void noteNotHeld([[maybe_unused]] const char* what) const
    {
#ifndef NDEBUG
        if (heldByThisThread()) {
            fail(what);
        }
#endif
    }

    [[noreturn]] static void fail(const char* what);

    std::mutex mutex_;
    // Kept in every build, so that the layout does not depend on NDEBUG.
    std::atomic<std::thread::id> owner_ {};
};
