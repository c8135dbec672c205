#include "track/blackbox.h"

#include "base/log.h"
#include "base/version.h"
#include "config/config.h"
#include "geo/geodesy.h"
#include "geo/units.h"
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace {

// Two points closer than this (about 7 m) differ by little more than the
// receiver's noise, whatever distance interval the configuration asks for.
constexpr double MIN_DISTANCE_FLOOR = 1.09872e-06;  // radians
constexpr float SECONDS_PER_DAY = 86400.0f;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct BlackBoxState {
    double lastLat = 0;      // radians
    double lastLon = 0;      // radians, positive west
    double minLat = 90;      // degrees
    double minLon = 180;     // degrees, positive east
    double maxLat = -90;     // degrees
    double maxLon = -180;    // degrees, positive east
    double minDistance = MIN_DISTANCE_FLOOR;  // radians
    float lastTime = 0;      // seconds since midnight UTC
    std::int32_t startYear = 0;
    std::int32_t startMonth = 0;
    std::int32_t startDay = 0;
    std::int32_t startHour = 0;
    std::int32_t startMinute = 0;
    std::int32_t startSecond = 0;
    std::string fileName;    // empty when there is no recording
    std::string filePath;    // fileName inside the track directory
    std::int32_t pointCount = 0;
    FilePtr file;
    // Where the trailer starts: after the header, then after the last closed
    // point. The next point is written over the trailer from here.
    long trailerAt = 0;
    // Written under the lock; read without it only by the GPS thread's quick
    // tests below, which are sound because only that thread opens a point.
    std::atomic<std::int32_t> state {BB_OFF};
    std::mutex lock;         // taken after the gps lock, never before it
};

BlackBoxState blackBox;

// The five characters that XML text and attribute values must not carry raw.
std::string xmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// The device identity strings are set at start-up; a missing one reads as unknown.
std::string_view identity(const char* text) { return text != nullptr ? text : "UNKNOWN"; }

void writeHeader(BlackBoxState& bb)
{
    std::FILE* f = bb.file.get();
    std::fputs("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n", f);
    std::fprintf(f, "<gpx version=\"1.1\" creator=\"Pelmarindove by %s\"\n", xmlEscape(WEB_DOMAIN).c_str());
    std::fputs("xmlns=\"http://www.topografix.com/GPX/1/1\"\n", f);
    std::fputs("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n", f);
    std::fputs("xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n",
               f);
    std::fputs("<trk>\n", f);
    std::fprintf(f, "<name>Track created on %d/%02d/%4d at %2d:%02d:%02d</name>\n", bb.startDay, bb.startMonth,
                 bb.startYear, bb.startHour, bb.startMinute, bb.startSecond);
    std::fprintf(f, "<src>%s - Device serial number ID: %s</src>\n", xmlEscape(identity(config.tomtomModel)).c_str(),
                 xmlEscape(identity(config.tomtomSerialId)).c_str());
    std::fputs("<trkseg>\n", f);
}

void writeTrailer(BlackBoxState& bb)
{
    std::FILE* f = bb.file.get();
    std::fputs("</trkseg>\n", f);
    std::fprintf(f, "<number>%ld</number>\n", static_cast<long>(bb.pointCount));
    std::fputs("</trk>\n", f);
    std::fputs("<metadata>\n", f);
    std::fprintf(f, "<name>%s</name>\n", xmlEscape(bb.fileName).c_str());
    std::fputs("<desc>Track file recorded by Pelmarindove</desc>\n", f);
    std::fputs("<author>\n", f);
    std::fputs("<name>Pelmarindove by Wexo</name>\n", f);
    std::fprintf(f, "<email id=\"%s\" domain=\"%s\"/>\n", xmlEscape(CONTACT_EMAIL_USER).c_str(),
                 xmlEscape(CONTACT_EMAIL_DOMAIN).c_str());
    std::fputs("</author>\n", f);
    std::fprintf(f, "<link href=\"%s\">\n", xmlEscape(WEB_PAGE).c_str());
    std::fputs("<text>Pelmarindove website</text>\n", f);
    std::fputs("</link>\n", f);
    // The local start time, with the Z that this recorder's track files have always carried.
    std::fprintf(f, "<time>%d-%02d-%02dT%02d:%02d:%02dZ</time>\n", bb.startYear, bb.startMonth, bb.startDay,
                 bb.startHour, bb.startMinute, bb.startSecond);
    std::fprintf(f, "<bounds minlat=\"%f\" minlon=\"%f\" maxlat=\"%f\" maxlon=\"%f\"/>\n", bb.minLat, bb.minLon,
                 bb.maxLat, bb.maxLon);
    std::fputs("</metadata>\n", f);
    std::fputs("</gpx>", f);
}

bool closePoint(BlackBoxState& bb)
{
    if (bb.state != BB_POINT_OPEN) {
        return false;
    }
    std::fputs("</trkpt>\n", bb.file.get());
    // The unit is often switched off without EXIT: every closed point goes to
    // the card at once, followed by the trailer of the points so far, so the
    // file on the card is a complete track at every moment. The point, its
    // elements and the new trailer reach the card in one write.
    bb.trailerAt = std::ftell(bb.file.get());
    writeTrailer(bb);
    std::fflush(bb.file.get());
    bb.state = BB_READY;
    return true;
}

void writePoint(BlackBoxState& bb, double latitude, double longitude, float time, int hour, int minute,
                float second, int day, int month, int year)
{
    bb.lastLat = latitude;
    bb.lastLon = longitude;
    bb.pointCount++;
    bb.lastTime = time;

    double latDeg = latitude * DEG_PER_RAD;
    double lonDeg = -(longitude * DEG_PER_RAD);
    if (latDeg < bb.minLat) {
        bb.minLat = latDeg;
    }
    if (lonDeg < bb.minLon) {
        bb.minLon = lonDeg;
    }
    if (latDeg > bb.maxLat) {
        bb.maxLat = latDeg;
    }
    if (lonDeg > bb.maxLon) {
        bb.maxLon = lonDeg;
    }
    std::fseek(bb.file.get(), bb.trailerAt, SEEK_SET);
    std::fprintf(bb.file.get(),
                 "<trkpt lat=\"%f\" lon=\"%f\">\n<time>%d-%02d-%02dT%02d:%02d:%06.3fZ</time>\n", latDeg, lonDeg,
                 year, month, day, hour, minute, static_cast<double>(second));
    bb.state = BB_POINT_OPEN;
}

void stop(BlackBoxState& bb)
{
    closePoint(bb);
    bb.state = BB_OFF;
    // A file exists only once a point was opened, and every closed point is
    // followed by the trailer of the points so far: the file is complete.
    bb.file.reset();
    bb.fileName.clear();
    bb.filePath.clear();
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

// An element of the open point; a value that is not a number is left out.
bool addElement(const char* tag, int decimals, double value)
{
    if (!pointMayBeOpen()) {
        return false;
    }
    std::lock_guard guard(blackBox.lock);
    if (blackBox.state != BB_POINT_OPEN || !std::isfinite(value)) {
        return false;
    }
    std::fprintf(blackBox.file.get(), "<%s>%.*f</%s>\n", tag, decimals, value, tag);
    return true;
}

} // namespace

void BlackBoxStart()
{
    // Clock and path first: under the recorder lock nothing but the log is called.
    std::tm now = platformLocalNow();
    char name[96];
    std::snprintf(name, sizeof name, "Track_%d-%02d-%02d_%02d-%02d-%02d.gpx", now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    std::string path = std::string(platformBaseDir()) + "Tracks/" + name;

    std::lock_guard guard(blackBox.lock);
    BlackBoxState& bb = blackBox;
    if (bb.state != BB_OFF) {
        return;
    }
    bb.minLat = 90;
    bb.minLon = 180;
    bb.maxLat = -90;
    bb.maxLon = -180;
    bb.pointCount = 0;
    bb.minDistance = config.recordDistInterval / EARTH_RADIUS_M;
    if (!(bb.minDistance >= MIN_DISTANCE_FLOOR)) {
        bb.minDistance = MIN_DISTANCE_FLOOR;
    }
    bb.startYear = now.tm_year + 1900;
    bb.startMonth = now.tm_mon + 1;
    bb.startDay = now.tm_mday;
    bb.startHour = now.tm_hour;
    bb.startMinute = now.tm_min;
    bb.startSecond = now.tm_sec;
    bb.fileName = name;
    bb.filePath = std::move(path);
    bb.state = BB_STARTED;
}

void BlackBoxPause()
{
    std::lock_guard guard(blackBox.lock);
    if (blackBox.state == BB_OFF) {
        return;
    }
    closePoint(blackBox);
    blackBox.state = BB_PAUSED;
}

void BlackBoxResume()
{
    std::lock_guard guard(blackBox.lock);
    if (blackBox.state != BB_PAUSED) {
        return;
    }
    // Paused before the first fix: there is no file yet, so the next fix makes it.
    blackBox.state = blackBox.file ? BB_READY : BB_STARTED;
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
    if (dateChanged && bb.file) {
        bb.lastTime -= SECONDS_PER_DAY;
    }

    switch (bb.state) {
    case BB_STARTED:
        if (!usableFix(latitude, longitude, time, second)) {
            return;
        }
        bb.file.reset(std::fopen(bb.filePath.c_str(), "w"));
        if (!bb.file && errno == ENOENT) {
            // Copying a card or unpacking it often drops the empty Tracks
            // folder; without it the recording would record nothing.
            std::string folder = bb.filePath.substr(0, bb.filePath.size() - bb.fileName.size());
            if (mkdir(folder.c_str(), 0777) == 0) {
                bb.file.reset(std::fopen(bb.filePath.c_str(), "w"));
            }
        }
        if (!bb.file) {
            logWrite("BlackBox ERROR: Unable to write track file.\n");
            stop(bb);
            return;
        }
        writeHeader(bb);
        bb.trailerAt = std::ftell(bb.file.get());
        bb.state = BB_READY;
        writePoint(bb, latitude, longitude, time, hour, minute, second, day, month, year);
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
        if (gcDistance(latitude, longitude, bb.lastLat, bb.lastLon) < bb.minDistance) {
            return;
        }
        writePoint(bb, latitude, longitude, time, hour, minute, second, day, month, year);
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

bool BlackBoxAddElevation(double meters) { return addElement("ele", 1, meters); }

bool BlackBoxAddSpeed(double metersPerSecond) { return addElement("speed", 2, metersPerSecond); }

bool BlackBoxAddCourse(double degrees) { return addElement("course", 2, degrees); }

bool BlackBoxClosePoint()
{
    if (!pointMayBeOpen()) {
        return false;
    }
    std::lock_guard guard(blackBox.lock);
    return closePoint(blackBox);
}
