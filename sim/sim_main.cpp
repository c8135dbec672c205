// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop simulator: runs the whole navigator in this process, with the
// unit's hardware stood in by files under a root directory.
#include "app/app.h"
#include "base/version.h"
#include "fly.h"
#include "nmea_replay.h"
#include "platform/platform.h"
#include "sim_options.h"
#include "sim_root.h"
#include "sim_script.h"
#include "sim_snapshot.h"
#include "sim_window.h"
#include "touch/tsreader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int EXIT_USAGE = 2;

struct SimState {
    SimOptions options;
    std::vector<ScriptCommand> script;
    std::string nmeaLog;      // the --nmea file, read before the start
    std::string flight;       // the --fly flight, generated before the start
    std::string screenPath;
    int touchPipe = -1; // writer kept open on ROOT/dev/ts
    int gpsPipe = -1;   // writer kept open on ROOT/var/run/gpsfeed

    // Set when the program has ended; helpers stop at their next step.
    std::atomic<bool> finished {false};
    std::mutex mutex;
    std::condition_variable changed;
    int helpersRunning = 0; // under mutex
};

// Never destroyed: the signal watcher and a replay blocked on a full pipe are
// not waited for, and may still use it while exit runs.
SimState& sim = *new SimState;

__attribute__((format(printf, 1, 2))) void complain(const char* format, ...);

void complain(const char* format, ...)
{
    std::fputs("pelmarindove-sim: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// Sleeps for the given time or until the program ends; false when it ended.
bool sleepUnlessFinished(double seconds)
{
    std::unique_lock lock(sim.mutex);
    return !sim.changed.wait_for(lock, std::chrono::duration<double>(seconds), [] { return sim.finished.load(); });
}

// Runs fn on a detached helper thread that the end of the run waits for briefly.
template <typename Fn> void startHelper(Fn fn)
{
    {
        std::lock_guard lock(sim.mutex);
        ++sim.helpersRunning;
    }
    std::thread([fn] {
        fn();
        {
            std::lock_guard lock(sim.mutex);
            --sim.helpersRunning;
        }
        sim.changed.notify_all();
    }).detach();
}

void replay(const std::string& file)
{
    if (sim.gpsPipe < 0) {
        complain("cannot replay %s: %s is not a named pipe", file.c_str(),
                 platformPath(GPS_DEFAULT_DEVICE_PATH).c_str());
        return;
    }
    replayNmeaFile(file, sim.options.replaySpeed, sim.gpsPipe);
}

void replayText(const std::string& log)
{
    if (sim.gpsPipe < 0) {
        complain("cannot replay the flight: %s is not a named pipe", platformPath(GPS_DEFAULT_DEVICE_PATH).c_str());
        return;
    }
    replayNmeaText(log, sim.options.replaySpeed, sim.gpsPipe);
}

bool snapshot(const std::string& file)
{
    std::string error;
    if (!writeScreenPng(sim.screenPath, sim.options.width, sim.options.height, file, error)) {
        complain("snapshot: %s", error.c_str());
        return false;
    }
    return true;
}

// The folder a file would be written to, as given ("." for a bare name).
std::string folderOf(const std::string& file)
{
    std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : file.substr(0, slash);
}

// A tap goes out only while the main loop waits for a touch, and only after
// the previous tap was taken (the loop has begun a newer wait since). It then
// lets the program settle: the touch is acted on and the screen drawn again
// (the loop waits anew) before the script goes on, so a following line sees
// the tap's effect.
bool tap(int x, int y, std::uint32_t& lastTapWait)
{
    if (sim.touchPipe < 0) {
        complain("cannot tap: %s is not a named pipe", platformPath(TS_DEVICE_PATH).c_str());
        return false;
    }
    while (!(TSreaderIsWaiting() && TSreaderWaitCount() != lastTapWait)) {
        if (!sleepUnlessFinished(0.002)) {
            return false;
        }
    }
    lastTapWait = TSreaderWaitCount();
    TouchEvent release {0, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), 0};
    if (write(sim.touchPipe, &release, sizeof release) != static_cast<ssize_t>(sizeof release)) {
        complain("cannot write a touch into %s", platformPath(TS_DEVICE_PATH).c_str());
        return false;
    }
    for (int waited = 0; waited < 5000; ++waited) {
        if (TSreaderIsWaiting() && TSreaderWaitCount() != lastTapWait) {
            break;
        }
        if (!sleepUnlessFinished(0.002)) {
            break;
        }
    }
    return true;
}

void runScript()
{
    std::uint32_t lastTapWait = 0;
    for (const ScriptCommand& command : sim.script) {
        if (sim.finished) {
            return;
        }
        switch (command.kind) {
        case ScriptCommand::Kind::Tap:
            if (!tap(command.x, command.y, lastTapWait)) {
                return;
            }
            break;
        case ScriptCommand::Kind::Wait:
            if (!sleepUnlessFinished(command.seconds)) {
                return;
            }
            break;
        case ScriptCommand::Kind::Nmea:
            replay(command.file);
            break;
        case ScriptCommand::Kind::Snapshot:
            snapshot(command.file);
            break;
        case ScriptCommand::Kind::Fly:
            startHelper([] { replayText(sim.flight); });
            break;
        }
    }
}

sigset_t shutdownSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A closed terminal or a dropped ssh session ends the run as EXIT does,
    // never half-way through a recording.
    sigaddset(&set, SIGHUP);
    return set;
}

// SIGINT, SIGTERM and SIGHUP are blocked in every thread and taken here, so the
// program's own shutdown runs on its main thread, as after EXIT.
void signalWatcher()
{
    sigset_t set = shutdownSignals();
    for (;;) {
        int signalNumber = 0;
        if (sigwait(&set, &signalNumber) == 0 && !sim.finished) {
            appRequestShutdown();
        }
    }
}

// Gives the helpers a moment to see the end; a replay blocked on a full pipe
// is not waited for.
void awaitHelpers()
{
    std::unique_lock lock(sim.mutex);
    sim.changed.wait_for(lock, std::chrono::seconds(2), [] { return sim.helpersRunning == 0; });
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything else, so that no thread ever takes these signals itself.
    sigset_t signals = shutdownSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::string error;
    if (!parseSimOptions(argc, argv, sim.options, error)) {
        complain("%s", error.c_str());
        std::fputs("Try 'pelmarindove-sim --help'.\n", stderr);
        return EXIT_USAGE;
    }
    if (sim.options.help) {
        std::fputs(simUsage(), stdout);
        return 0;
    }
    if (sim.options.version) {
        std::printf("pelmarindove-sim %s\n", PROGRAM_VERSION);
        return 0;
    }
    const SimOptions& options = sim.options;
    if (!options.scriptFile.empty() && !loadScript(options.scriptFile, sim.script, error)) {
        complain("%s", error.c_str());
        return EXIT_USAGE;
    }
    bool scriptFlies = false;
    for (const ScriptCommand& command : sim.script) {
        if (command.kind == ScriptCommand::Kind::Fly && options.flyFile.empty()) {
            complain("%s:%d: fly needs --fly PLAN.gpx", options.scriptFile.c_str(), command.line);
            return EXIT_USAGE;
        }
        scriptFlies = scriptFlies || command.kind == ScriptCommand::Kind::Fly;
    }
    if (!options.nmeaFile.empty() && !readNmeaFile(options.nmeaFile, sim.nmeaLog, error)) {
        complain("%s", error.c_str());
        return EXIT_USAGE;
    }
    if (!options.flyFile.empty()) {
        std::vector<FlyPoint> route;
        FlySettings settings {options.cruiseKmh, options.climbMps, options.windFromDeg, options.windKnots};
        FlySummary summary;
        if (!loadFlyRoute(options.flyFile, route, error)
            || !generateFlight(route, settings, sim.flight, summary, error)) {
            complain("--fly: %s", error.c_str());
            return EXIT_USAGE;
        }
        // When things happen, in seconds from the start of the flight, for the scripts that picture them.
        std::string overflown;
        for (std::size_t i = 1; i + 1 < summary.waypointSeconds.size(); ++i) {
            overflown += (i > 1 ? " " : "") + std::to_string(summary.waypointSeconds[i]);
        }
        complain("--fly: %zu route points; take-off roll ends at %d s, points overflown at [%s] s, landing at %d s, "
                 "standing still from %d s",
                 route.size(), summary.takeOffSecond, overflown.c_str(), summary.landingSecond,
                 summary.stopSecond);
    }
    if (!options.snapshotFile.empty() && access(folderOf(options.snapshotFile).c_str(), W_OK | X_OK) != 0) {
        complain("cannot write the snapshot %s: %s", options.snapshotFile.c_str(), std::strerror(errno));
        return EXIT_USAGE;
    }
    if (options.window && !windowCanOpen(error)) {
        complain("--window: %s", error.c_str());
        return EXIT_USAGE;
    }
    if (!prepareSimRoot(options.root, options.width, options.height, error)) {
        complain("%s", error.c_str());
        return EXIT_USAGE;
    }
    platformSetRoot(options.root);
    platformSetScreenSize(options.width, options.height);
    sim.screenPath = platformPath(FB_DEVICE_PATH);
    sim.touchPipe = openPipeWriter(platformPath(TS_DEVICE_PATH));
    sim.gpsPipe = openPipeWriter(platformPath(GPS_DEFAULT_DEVICE_PATH));

    std::thread(signalWatcher).detach();
    if (options.window) {
        WindowSettings window {sim.screenPath, options.width, options.height, options.scale, sim.touchPipe};
        if (!windowStart(window, [] { return sim.finished.load(); }, appRequestShutdown, error)) {
            complain("--window: %s", error.c_str());
            return EXIT_USAGE;
        }
    }
    if (!options.nmeaFile.empty()) {
        startHelper([] { replayText(sim.nmeaLog); });
    }
    if (!options.flyFile.empty() && !scriptFlies) {
        startHelper([] { replayText(sim.flight); });
    }
    if (!sim.script.empty()) {
        startHelper(runScript);
    }

    int status = pelmarindoveRun();

    {
        std::lock_guard lock(sim.mutex);
        sim.finished = true;
    }
    sim.changed.notify_all();
    // A picture that was asked for and not written fails the run.
    if (!options.snapshotFile.empty() && !snapshot(options.snapshotFile) && status == 0) {
        status = EXIT_USAGE;
    }
    awaitHelpers();
    if (options.window) {
        windowStop();
    }
    std::fflush(stdout);
    std::exit(status);
}
