// SPDX-License-Identifier: GPL-2.0-or-later
#include "track/blackbox.h"

#include "base/log.h"
#include "base/version.h"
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
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Two points closer than this (about 7 m) differ by little more than the
// receiver's noise, whatever distance interval the configuration asks for.
constexpr double MIN_DISTANCE_FLOOR = 1.09872e-06;  // radians
constexpr float SECONDS_PER_DAY = 86400.0f;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
constexpr int daysFromCivil(int year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

constexpr void civilFromDays(int days, int& year, int& month, int& day)
{
    days += 719468;
    const int era = (days >= 0 ? days : days - 146096) / 146097;
    const int dayOfEra = days - era * 146097;
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int shifted = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    month = shifted < 10 ? shifted + 3 : shifted - 9;
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// The day this program was built, from the compiler's "Mmm dd yyyy".
constexpr int buildDay()
{
    constexpr std::string_view MONTHS = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const std::string_view date = BUILD_DATE;
    int month = static_cast<int>(MONTHS.find(date.substr(0, 3)) / 3) + 1;
    auto digit = [&](std::size_t at) { return date[at] >= '0' && date[at] <= '9' ? date[at] - '0' : 0; };
    int day = digit(4) * 10 + digit(5);
    int year = digit(7) * 1000 + digit(8) * 100 + digit(9) * 10 + digit(10);
    return daysFromCivil(year, month, day);
}

// A receiver whose week number went past 1023 and started again counts its
// dates from an older GPS week zero: 1024 weeks (19.6 years) early. A date
// that lies more than half of that before the program was built is such a
// date; a later one is taken as it is, so that flights and logs dated a
// little before the build (a replayed log, a simulated flight) keep their
// dates, and so does a real one for the first nine years after the build.
constexpr int ROLLOVER_DAYS = 1024 * 7;
constexpr int ROLLOVER_WEEKS = 1024;
constexpr int EARLIEST_DAY = buildDay() - ROLLOVER_DAYS / 2;

// A unit clock before 2020 was never set (it starts in 1970 or 2000); one
// past the year 9999 is no date either.
constexpr std::time_t CLOCK_SET_FROM = 1577836800;    // 2020-01-01 00:00:00 UTC
constexpr std::time_t CLOCK_SET_UNTIL = 253402300800; // 10000-01-01 00:00:00 UTC
constexpr int SECONDS_PER_DAY_INT = 86400;

constexpr bool clockSet(std::time_t now) { return now >= CLOCK_SET_FROM && now < CLOCK_SET_UNTIL; }

constexpr bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A date the receiver really gave: the record holds markers until then
// (day -65, or -1 for an RMC without its date field).
constexpr bool realDate(int day, int month, int year)
{
    constexpr int LENGTHS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1980 || year > 9999 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    return day <= LENGTHS[month - 1] + (month == 2 && leapYear(year) ? 1 : 0);
}

// The track (the first writer) is the file the pilot knows the recording by:
// its last point is where a recording cut short ends.
constexpr std::size_t TRACK = 0;

// The recorder's time and distance rules decide when a point is taken; every
// writer receives the same points at the same moments.
struct BlackBoxState {
    GcPoint last;            // the last point taken, radians (longitude positive west)
    double minDistance = MIN_DISTANCE_FLOOR;  // radians
    float lastTime = 0;      // seconds since midnight UTC
    int lastDay = 0;         // the last point's UTC date, days since 1970
    bool created = false;    // the writers have made their files
    TrackPoint openPoint;    // the point open now
    TrackPoint written;      // the last point on the card whole
    bool anyWritten = false;
    bool daySeen = false;    // a fix of this recording had its date:
    int seenDay = 0;         // that of the last one, days since 1970,
    float seenTime = 0;      // and its time of day
    bool waitLogged = false; // "waiting for the receiver's date" said
    bool rolloverLogged = false;
    std::string alert;       // for the status line, until taken
    std::atomic<bool> alertWaiting {false}; // alert is set: read without the lock
    std::array<std::unique_ptr<TrackWriter>, 2> writers {makeGpxTrackWriter(), makeIgcTrackWriter()};
    // Written under the lock; read without it only by the GPS thread's quick
    // tests below, which are sound because only that thread opens a point.
    std::atomic<std::int32_t> state {BB_OFF};
    std::mutex lock;         // taken after the fix-and-drawing lock, never before it
};

BlackBoxState blackBox;

void stop(BlackBoxState& bb);

// The card refused a write: every file is complete up to its last whole
// point; the recording ends, and the log and the status line say so.
void fail(BlackBoxState& bb, int error)
{
    char text[192];
    const TrackPoint& p = bb.written;
    const int second = p.second >= 0 && p.second < 60 ? static_cast<int>(p.second) : 0;
    if (!bb.anyWritten) {
        std::snprintf(text, sizeof text, "%s",
                      cardFull(error) ? "BlackBox ERROR: the memory card is full; no track is recorded."
                                      : "BlackBox ERROR: Unable to write track file.");
    } else if (cardFull(error)) {
        std::snprintf(text, sizeof text, "BlackBox ERROR: the memory card is full; the track is closed at %02d:%02d:%02d.",
                      p.hour, p.minute, second);
    } else {
        std::snprintf(text, sizeof text,
                      "BlackBox ERROR: the track file cannot be written (%s); the track is closed at %02d:%02d:%02d.",
                      std::strerror(error), p.hour, p.minute, second);
    }
    logWrite("%s\n", text);
    bb.alert = text;
    bb.alertWaiting = true;
    stop(bb);
}

bool closePoint(BlackBoxState& bb)
{
    if (bb.state != BB_POINT_OPEN) {
        return false;
    }
    bb.state = BB_READY;
    for (std::size_t i = 0; i < bb.writers.size(); i++) {
        if (int error = bb.writers[i]->closePoint(); error != 0) {
            fail(bb, error);
            return true;
        }
        if (i == TRACK) {
            bb.written = bb.openPoint;
            bb.anyWritten = true;
        }
    }
    return true;
}

// Announces a pause or a resume to every writer; false when the card refused it.
bool announce(BlackBoxState& bb, int (TrackWriter::*call)())
{
    for (auto& writer : bb.writers) {
        if (int error = ((*writer).*call)(); error != 0) {
            fail(bb, error);
            return false;
        }
    }
    return true;
}

void recordPoint(BlackBoxState& bb, double latitude, double longitude, float time, int day, const TrackPoint& point)
{
    bb.last = gcPoint(latitude, longitude);
    bb.lastTime = time;
    bb.lastDay = day;
    bb.openPoint = point;
    for (auto& writer : bb.writers) {
        writer->openPoint(point);
    }
    bb.state = BB_POINT_OPEN;
}

int createFiles(BlackBoxState& bb, const TrackPoint& first)
{
    for (auto& writer : bb.writers) {
        if (int error = writer->create(first); error != 0) {
            return error;
        }
    }
    bb.created = true;
    return 0;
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

bool start(const TrackStart& clock, const std::string& baseDir)
{
    std::lock_guard guard(blackBox.lock);
    BlackBoxState& bb = blackBox;
    if (bb.state != BB_OFF) {
        return false;
    }
    bb.minDistance = config.recordDistInterval / EARTH_RADIUS_M;
    if (!(bb.minDistance >= MIN_DISTANCE_FLOOR)) {
        bb.minDistance = MIN_DISTANCE_FLOOR;
    }
    bb.anyWritten = false;
    bb.daySeen = false;
    bb.waitLogged = false;
    bb.rolloverLogged = false;
    for (auto& writer : bb.writers) {
        writer->begin(clock, baseDir);
    }
    bb.state = BB_STARTED;
    return true;
}

// The unit's clock now, local and UTC; read before the recorder lock.
TrackStart clockNow()
{
    TrackStart clock;
    const std::time_t now = platformNow();
    clock.clockSet = clockSet(now);
    localtime_r(&now, &clock.local);
    gmtime_r(&now, &clock.utc);
    return clock;
}

// A fix the files cannot carry: a position off the globe (or "nan", "inf")
// breaks the readers, and a wild time would stall the interval test for good.
bool usableFix(double latitude, double longitude, float time, int hour, int minute, float second)
{
    return std::fabs(latitude) <= PI / 2 && std::fabs(longitude) <= PI && std::isfinite(time) && hour >= 0
           && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0.0f && second < 61.0f;
}

// The day of a fix without its own date, by a clock's day and time of day:
// the day before or after when the two are on both sides of midnight.
int dayFrom(int day, double secondsOfDay, double time)
{
    if (time - secondsOfDay > SECONDS_PER_DAY_INT / 2) {
        return day - 1;
    }
    if (secondsOfDay - time > SECONDS_PER_DAY_INT / 2) {
        return day + 1;
    }
    return day;
}

// The UTC date of a fix, days since 1970: the receiver's, moved past a week
// rollover; else that of the fix before it; else the unit's clock's, when it
// is set; else none yet.
std::optional<int> fixDay(BlackBoxState& bb, int day, int month, int year, float time, std::time_t now)
{
    int days = 0;
    if (realDate(day, month, year)) {
        days = daysFromCivil(year, month, day);
        int weeks = 0;
        while (days < EARLIEST_DAY) {
            days += ROLLOVER_DAYS;
            weeks += ROLLOVER_WEEKS;
        }
        if (weeks > 0 && !bb.rolloverLogged) {
            bb.rolloverLogged = true;
            logWrite("BlackBox: the receiver's date %04d-%02d-%02d lies over 512 weeks before this program was built: "
                     "a GPS week rollover, recorded %d weeks later.\n",
                     year, month, day, weeks);
        }
    } else if (bb.daySeen) {
        // Time runs on from the fix before: a time of day more than half a
        // day earlier than its is the next day's.
        const bool nextDay = static_cast<double>(time) < static_cast<double>(bb.seenTime) - SECONDS_PER_DAY_INT / 2;
        days = bb.seenDay + (nextDay ? 1 : 0);
    } else if (clockSet(now)) {
        days = dayFrom(static_cast<int>(now / SECONDS_PER_DAY_INT), static_cast<double>(now % SECONDS_PER_DAY_INT),
                       static_cast<double>(time));
    } else {
        if (!bb.waitLogged) {
            bb.waitLogged = true;
            logWrite("BlackBox: waiting for the receiver's date.\n");
        }
        return std::nullopt;
    }
    bb.daySeen = true;
    bb.seenDay = days;
    bb.seenTime = time;
    return days;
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
    const TrackStart clock = clockNow();
    const std::string baseDir = platformBaseDir();
    start(clock, baseDir);
}

void BlackBoxTakeOff()
{
    if (config.recordAutoStart != AUTO_START_TAKEOFF || blackBox.state.load(std::memory_order_acquire) != BB_OFF) {
        return;
    }
    const TrackStart clock = clockNow();
    const std::string baseDir = platformBaseDir();
    if (start(clock, baseDir)) {
        logWrite("Track recorder started at take-off.\n");
    }
}

void BlackBoxPause()
{
    std::lock_guard guard(blackBox.lock);
    BlackBoxState& bb = blackBox;
    if (bb.state == BB_OFF) {
        return;
    }
    closePoint(bb);
    if (bb.state == BB_OFF) {
        return; // the card refused the point
    }
    if (bb.created && bb.state != BB_PAUSED && !announce(bb, &TrackWriter::pause)) {
        return;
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
    // Paused before the first fix: there are no files yet, so the next fix makes them.
    if (bb.created && !announce(bb, &TrackWriter::resume)) {
        return;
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

bool BlackBoxHasAlert() { return blackBox.alertWaiting.load(); }

bool BlackBoxTakeAlert(std::string& text)
{
    std::lock_guard guard(blackBox.lock);
    if (blackBox.alert.empty()) {
        return false;
    }
    text = blackBox.alert;
    blackBox.alert.clear();
    blackBox.alertWaiting = false;
    return true;
}

void BlackBoxAddPoint(double latitude, double longitude, float time, int hour, int minute, float second, int day,
                      int month, int year, bool /*dateChanged*/)
{
    if (blackBox.state.load(std::memory_order_acquire) == BB_OFF) {
        return; // nothing recorded; a start racing with this fix takes the next one
    }
    // The unit's clock stands in for a date the receiver has not given.
    const std::time_t now = realDate(day, month, year) ? 0 : platformNow();

    std::lock_guard guard(blackBox.lock);
    BlackBoxState& bb = blackBox;
    switch (bb.state) {
    case BB_POINT_OPEN:
        // The last batch's point was never closed: close it and skip this fix.
        closePoint(bb);
        return;
    case BB_STARTED:
    case BB_READY:
        break;
    default:
        return;
    }
    if (!usableFix(latitude, longitude, time, hour, minute, second)) {
        return;
    }
    // No point without its real date: until there is one, fixes wait.
    const std::optional<int> days = fixDay(bb, day, month, year, time, now);
    if (!days) {
        return;
    }
    TrackPoint point {latitude, longitude, hour, minute, second, 0, 0, 0};
    civilFromDays(*days, point.year, point.month, point.day);

    if (bb.state == BB_STARTED) {
        if (int error = createFiles(bb, point); error != 0) {
            fail(bb, error);
            return;
        }
        bb.state = BB_READY;
        recordPoint(bb, latitude, longitude, time, *days, point);
        return;
    }
    // The last point's time on the clock of this fix's day, so that the
    // interval test also works after midnight (and after a pause across it).
    const int daysLater = *days > bb.lastDay ? *days - bb.lastDay : 0;
    const float lastTime = bb.lastTime - SECONDS_PER_DAY * static_cast<float>(daysLater);
    if (!(time > lastTime)) {
        return;
    }
    float elapsed = time - lastTime;
    if (static_cast<double>(elapsed) < config.recordTimeInterval) {
        return;
    }
    if (gcDistance(gcPoint(latitude, longitude), bb.last) < bb.minDistance) {
        return;
    }
    recordPoint(bb, latitude, longitude, time, *days, point);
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
