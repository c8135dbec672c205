// SPDX-License-Identifier: GPL-2.0-or-later
#include "touch/tsreader.h"

#include "base/log.h"
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

constexpr int TS_STOP_SIGNAL = SIGUSR1;
// Pause before opening the device again when it ended again at once, or
// when it cannot be opened.
constexpr long RETRY_PAUSE_MS = 1000;

struct TSreaderState {
    // int, not int16_t: a 16-bit atomic reads back without its sign on ARMv5.
    std::atomic<int> state {TS_UNINITIALISED};
    int fd = -1;
    pthread_t thread {};
    bool threadJoinable = false; // created and not yet joined (main thread only)

    // The hand-off. The mutex and the condition variable live as long as the
    // process, so a cancel from another thread never meets a destroyed lock.
    std::mutex mutex;
    std::condition_variable cond;
    TouchEvent lastEvent {};
    std::uint64_t eventCount = 0; // releases handed over, under mutex
    // Touches begun (at their first press, or at a release that came without
    // one), and the number of the one lastEvent ends; under mutex.
    std::uint64_t touchesBegun = 0;
    std::uint64_t lastEventTouch = 0;
    bool cancelPending = false;   // under mutex

    std::atomic<bool> waiting {false};
    // 32 bits: lock-free on ARMv5, and a wrap is harmless to its readers,
    // which only compare two counts for equality.
    std::atomic<std::uint32_t> waitCount {0};
};

// Never destroyed, so that its mutex and condition variable do live as long as
// the process: a cancel from another thread may still run while exit does.
TSreaderState& ts = *new TSreaderState;

// Its only job is to interrupt the wait of the reading thread.
void stopSignalHandler(int, siginfo_t*, void*) {}

bool installStopHandler()
{
    struct sigaction action {};
    action.sa_sigaction = stopSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO; // no SA_RESTART: the wait must end
    return sigaction(TS_STOP_SIGNAL, &action, nullptr) == 0;
}

void touchBegins()
{
    std::lock_guard lock(ts.mutex);
    ++ts.touchesBegun;
}

// pressed: the touch this release ends began with a press already counted.
void handOver(const TouchEvent& event, bool pressed)
{
    {
        std::lock_guard lock(ts.mutex);
        if (!pressed) {
            ++ts.touchesBegun;
        }
        ts.lastEvent = event;
        ts.lastEventTouch = ts.touchesBegun;
        ++ts.eventCount;
    }
    ts.cond.notify_one();
}

// Wakes a main thread that waits for a touch which will never come.
void wakeWaiter()
{
    { std::lock_guard lock(ts.mutex); }
    ts.cond.notify_all();
}

int openDevice() { return open(platformPath(TS_DEVICE_PATH).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }

// Waits for the retry pause or the stop signal, whichever comes first.
void pauseBeforeRetry(const sigset_t& waitMask)
{
    timespec pause {RETRY_PAUSE_MS / 1000, (RETRY_PAUSE_MS % 1000) * 1000000L};
    pselect(0, nullptr, nullptr, nullptr, &pause, &waitMask);
}

void* TSreaderThread(void*)
{
    // The stop signal is blocked in this thread from its creation on and is
    // let through only inside pselect, so a stop sent at any moment ends the
    // next (or current) wait at once.
    if (!installStopHandler()) {
        logWrite("TSreader: ERROR while registering signal to stop listen thread.");
        ts.state = TS_STOPPED;
        wakeWaiter();
        return nullptr;
    }
    sigset_t waitMask;
    pthread_sigmask(SIG_SETMASK, nullptr, &waitMask);
    sigdelset(&waitMask, TS_STOP_SIGNAL);

    // The descriptor is this thread's while it runs; the release closes the
    // last one after the join.
    int fd = ts.fd;
    const bool regularFile = platformIsRegularFd(fd);
    bool pressed = false; // a touch is down: its press has been read
    auto reopen = [&fd, &pressed] {
        fd = openDevice();
        ts.fd = fd;
        pressed = false;
        if (fd >= 0) {
            platformTouchControl(fd);
        }
    };
    bool justReopened = false;
    while (ts.state == TS_RUNNING) {
        if (fd < 0) {
            // Gone from its place: looked for again now and then.
            pauseBeforeRetry(waitMask);
            reopen();
            continue;
        }
        fd_set readSet;
        FD_ZERO(&readSet);
        FD_SET(fd, &readSet);
        pselect(fd + 1, &readSet, nullptr, nullptr, nullptr, &waitMask);

        TouchEvent record {};
        ssize_t got = read(fd, &record, sizeof record);
        if (got == static_cast<ssize_t>(sizeof record)) {
            if (record.pressure != 0) {
                if (!pressed) {
                    pressed = true;
                    touchBegins();
                }
            } else {
                handOver(record, pressed);
                pressed = false;
            }
        }
        if (got > 0) {
            justReopened = false;
        }
        // A pipe without a writer also reads as ended when the stop woke the wait.
        if (got != 0 || ts.state != TS_RUNNING) {
            continue;
        }
        // End of file. A descriptor whose pipe lost its last writer stays
        // readable with nothing to read, so waiting on it again would spin:
        // a fresh one waits until the next writer sends. A device that ends
        // again at once, and a file read to its end (which a fresh one would
        // read again from its start), are waited on slowly.
        if (regularFile || justReopened) {
            pauseBeforeRetry(waitMask);
            if (regularFile || ts.state != TS_RUNNING) {
                continue;
            }
        }
        close(fd);
        reopen();
        justReopened = true;
    }
    return nullptr;
}

void joinThread()
{
    if (ts.threadJoinable) {
        pthread_join(ts.thread, nullptr);
        ts.threadJoinable = false;
    }
}

} // namespace

bool TSreaderInit()
{
    // The hand-off lock and condition are constructed with the module and
    // cannot fail here.
    ts.fd = openDevice();
    if (ts.fd < 0) {
        logWrite("TSreader: ERROR can't open the device: %s\n", TS_DEVICE_PATH);
        TSreaderRelease();
        return false;
    }
    platformTouchControl(ts.fd);
    ts.state = TS_STOPPED;
    return true;
}

std::int16_t TSreaderStart()
{
    if (ts.state == TS_UNINITIALISED) {
        TSreaderInit();
    }
    if (ts.state == TS_STOPPED) {
        // A thread that ended by itself is collected before a new one starts.
        joinThread();
        ts.state = TS_RUNNING;
        // The new thread inherits the blocked stop signal, so a stop sent
        // before it has installed its handler cannot end the process.
        sigset_t stopSet;
        sigset_t previous;
        sigemptyset(&stopSet);
        sigaddset(&stopSet, TS_STOP_SIGNAL);
        pthread_sigmask(SIG_BLOCK, &stopSet, &previous);
        int created = pthread_create(&ts.thread, nullptr, TSreaderThread, nullptr);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (created != 0) {
            ts.state = TS_STOPPED;
            logWrite("TSreader: ERROR unable to create the reading thread.\n");
            TSreaderRelease();
        } else {
            ts.threadJoinable = true;
        }
    }
    return static_cast<std::int16_t>(ts.state.load());
}

int TSreaderWaitTouch(TouchEvent* event)
{
    if (ts.state != TS_RUNNING) {
        return -1;
    }
    std::unique_lock lock(ts.mutex);
    // Only a touch begun while this wait runs is the pilot's answer to the
    // screen just shown: one already down when the screen changed (the
    // second tap of a quick double tap, a finger put down before the screen
    // appeared) is not taken as a touch on what appeared under it.
    const std::uint64_t begunBefore = ts.touchesBegun;
    std::uint64_t seen = ts.eventCount;
    ts.waitCount.fetch_add(1);
    ts.waiting = true;
    for (;;) {
        ts.cond.wait(lock, [&seen] { return ts.eventCount != seen || ts.cancelPending || ts.state != TS_RUNNING; });
        if (ts.eventCount == seen || ts.lastEventTouch > begunBefore) {
            break;
        }
        seen = ts.eventCount;
    }
    ts.waiting = false;
    if (ts.eventCount != seen) {
        if (event != nullptr) {
            *event = ts.lastEvent;
        }
        return 1;
    }
    if (ts.cancelPending) {
        ts.cancelPending = false;
        return 0;
    }
    return -1;
}

void TSreaderStop()
{
    if (ts.state == TS_RUNNING) {
        ts.state = TS_STOPPED;
        pthread_kill(ts.thread, TS_STOP_SIGNAL);
        wakeWaiter();
    }
    joinThread();
    TSreaderRelease();
}

int TSreaderRelease()
{
    if (ts.fd >= 0) {
        close(ts.fd);
    }
    ts.state = TS_UNINITIALISED;
    ts.fd = -1;
    return -1;
}

void TSreaderCancelWait()
{
    {
        std::lock_guard lock(ts.mutex);
        ts.cancelPending = true;
    }
    ts.cond.notify_all();
}

bool TSreaderIsWaiting() { return ts.waiting.load(); }

std::uint32_t TSreaderWaitCount() { return ts.waitCount.load(); }
