#include "track/blackbox.h"

#include "base/log.h"
#include "config/config.h"
#include "geo/geodesy.h"
#include "geo/units.h"
#include "platform/platform.h"
#include "track/gpx_writer.h"
#include "track/igc_writer.h"
#include "track/track_writer.h"

#include <array>
#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Two points closer than this (about 7 m) differ by little more than the
// receiver's noise, whatever distance interval the configuration asks for.
constexpr double MIN_DISTANCE_FLOOR = 1.09872e-06;  // radians
constexpr float SECONDS_PER_DAY = 86400.0f;

// The recorder's time and distance rules decide when a point is taken; every
// writer receives the same points at the same moments.
struct BlackBoxState {
    GcPoint last;            // the last point taken, radians (longitude positive west)
    double minDistance = MIN_DISTANCE_FLOOR;  // radians
    float lastTime = 0;      // seconds since midnight UTC
    bool created = false;    // the writers have made their files
    std::array<std::unique_ptr<TrackWriter>, 2> writers {makeGpxTrackWriter(), makeIgcTrackWriter()};
    // Written under the lock; read without it only by the GPS thread's quick
    // tests below, which are sound because only that thread opens a point.
    std::atomic<std::int32_t> state {BB_OFF};
    std::mutex lock;         // taken after the gps lock, never before it
};

BlackBoxState blackBox;

bool closePoint(BlackBoxState& bb)
{
    if (bb.state != BB_POINT_OPEN) {
        return false;
    }
    for (auto& writer : bb.writers) {
        writer->closePoint();
    }
    bb.state = BB_READY;
    return true;
}

void recordPoint(BlackBoxState& bb, double latitude, double longitude, float time, const TrackPoint& point)
{
    bb.last = gcPoint(latitude, longitude);
    bb.lastTime = time;
    for (auto& writer : bb.writers) {
        writer->openPoint(point);
    }
    bb.state = BB_POINT_OPEN;
}

bool createFiles(BlackBoxState& bb, const TrackPoint& first)
{
    for (auto& writer : bb.writers) {
        if (!writer->create(first)) {
            return false;
        }
    }
    bb.created = true;
    return true;
}

void stop(BlackBoxState& bb)
{
    closePoint(bb);
    bb.state = BB_OFF;
    for (auto& writer : bb.writers) {
        writer->finish();
    }
    bb.created = false;
}

// A fix the file cannot carry: a position off the globe (or "nan", "inf")
// breaks the readers, and a wild time would stall the interval test for good.
bool usableFix(double latitude, double longitude, float time, float second)
{
    return std::fabs(latitude) <= PI / 2 && std::fabs(longitude) <= PI && std::isfinite(time)
           && std::isfinite(second);
}

// Called on the GPS thread, the only one that opens a point: when it finds
// none open, none can open while it looks, and the lock is not needed. Most
// batches arrive with the recorder off or between points.
bool pointMayBeOpen() { return blackBox.state.load(std::memory_order_acquire) == BB_POINT_OPEN; }

// Hands something to every writer while a point is open; false when none is.
template <typename Apply>
bool withOpenPoint(Apply apply)
{
    if (!pointMayBeOpen()) {
        return false;
    }
    std::lock_guard guard(blackBox.lock);
    if (blackBox.state != BB_POINT_OPEN) {
        return false;
    }
    for (auto& writer : blackBox.writers) {
        apply(*writer);
    }
    return true;
}

// An element of the open point; a value that is not a number is left out.
bool addElement(void (TrackWriter::*add)(double), double value)
{
    return std::isfinite(value) && withOpenPoint([&](TrackWriter& writer) { (writer.*add)(value); });
}

} // namespace

void BlackBoxStart()
{
    // Clock and path first: under the recorder lock nothing but the log is called.
    std::tm now = platformLocalNow();
    std::string baseDir = platformBaseDir();

    std::lock_guard guard(blackBox.lock);
    BlackBoxState& bb = blackBox;
    if (bb.state != BB_OFF) {
        return;
    }
    bb.minDistance = config.recordDistInterval / EARTH_RADIUS_M;
    if (!(bb.minDistance >= MIN_DISTANCE_FLOOR)) {
        bb.minDistance = MIN_DISTANCE_FLOOR;
    }
    for (auto& writer : bb.writers) {
        writer->begin(now, baseDir);
    }
    bb.state = BB_STARTED;
}

void BlackBoxPause()
{
    std::lock_guard guard(blackBox.lock);
    BlackBoxState& bb = blackBox;
    if (bb.state == BB_OFF) {
        return;
    }
    closePoint(bb);
    if (bb.created && bb.state != BB_PAUSED) {
        for (auto& writer : bb.writers) {
            writer->pause();
        }
    }
    bb.state = BB_PAUSED;
}

void BlackBoxResume()
{
    std::lock_guard guard(blackBox.lock);
    BlackBoxState& bb = blackBox;
    if (bb.state != BB_PAUSED) {
        return;
    }
    // Paused before the first fix: there is no file yet, so the next fix makes it.
    if (bb.created) {
        for (auto& writer : bb.writers) {
            writer->resume();
        }
    }
    bb.state = bb.created ? BB_READY : BB_STARTED;
}

void BlackBoxStop()
{
    std::lock_guard guard(blackBox.lock);
    stop(blackBox);
}

bool BlackBoxIsActive()
{
    std::lock_guard guard(blackBox.lock);
    return blackBox.state != BB_OFF;
}

bool BlackBoxIsPaused()
{
    std::lock_guard guard(blackBox.lock);
    return blackBox.state == BB_PAUSED;
}

void BlackBoxAddPoint(double latitude, double longitude, float time, int hour, int minute, float second, int day,
                      int month, int year, bool dateChanged)
{
    if (blackBox.state.load(std::memory_order_acquire) == BB_OFF) {
        return; // nothing recorded; a start racing with this fix takes the next one
    }
    std::lock_guard guard(blackBox.lock);
    BlackBoxState& bb = blackBox;

    // Keep the last point's time on the clock of the new day, also while
    // paused, so that the interval test still works after midnight.
    if (dateChanged && bb.created) {
        bb.lastTime -= SECONDS_PER_DAY;
    }

    const TrackPoint point {latitude, longitude, hour, minute, second, day, month, year};
    switch (bb.state) {
    case BB_STARTED:
        if (!usableFix(latitude, longitude, time, second)) {
            return;
        }
        if (!createFiles(bb, point)) {
            logWrite("BlackBox ERROR: Unable to write track file.\n");
            stop(bb);
            return;
        }
        bb.state = BB_READY;
        recordPoint(bb, latitude, longitude, time, point);
        return;
    case BB_READY: {
        if (!usableFix(latitude, longitude, time, second)) {
            return;
        }
        if (!(time > bb.lastTime)) {
            return;
        }
        float elapsed = time - bb.lastTime;
        if (static_cast<double>(elapsed) < config.recordTimeInterval) {
            return;
        }
        if (gcDistance(gcPoint(latitude, longitude), bb.last) < bb.minDistance) {
            return;
        }
        recordPoint(bb, latitude, longitude, time, point);
        return;
    }
    case BB_POINT_OPEN:
        // The last batch's point was never closed: close it and skip this fix.
        closePoint(bb);
        return;
    default:
        return;
    }
}

bool BlackBoxAddElevation(double meters) { return addElement(&TrackWriter::addElevation, meters); }

bool BlackBoxAddSpeed(double metersPerSecond) { return addElement(&TrackWriter::addSpeed, metersPerSecond); }

bool BlackBoxAddCourse(double degrees) { return addElement(&TrackWriter::addCourse, degrees); }

bool BlackBoxAddFixQuality(int fixMode, int satsUsed)
{
    return withOpenPoint([&](TrackWriter& writer) { writer.addFixQuality(fixMode, satsUsed); });
}

bool BlackBoxClosePoint()
{
    if (!pointMayBeOpen()) {
        return false;
    }
    std::lock_guard guard(blackBox.lock);
    return closePoint(blackBox);
}
