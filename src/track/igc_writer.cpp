// SPDX-License-Identifier: GPL-2.0-or-later
#include "track/igc_writer.h"

#include "base/log.h"
#include "base/version.h"
#include "config/config.h"
#include "geo/units.h"
#include "track/igc.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>

namespace {

// The long names allow two digits for the flight of the day.
constexpr int LAST_FLIGHT_OF_DAY = 99;

std::string identity(const char* text) { return text != nullptr ? text : "UNKNOWN"; }

// The highest flight number of the files of this day and recorder in folder
// (0 when there are none, or no folder yet).
int lastFlightOfDay(const std::string& folder, const std::string& prefix)
{
    int last = 0;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return last;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // prefix, two digits, ".igc"
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(prefix.size() + 2, 4, ".igc") == 0) {
            const char tens = name[prefix.size()];
            const char ones = name[prefix.size() + 1];
            if (tens >= '0' && tens <= '9' && ones >= '0' && ones <= '9') {
                const int flight = (tens - '0') * 10 + (ones - '0');
                last = flight > last ? flight : last;
            }
        }
    }
    closedir(dir);
    return last;
}

class IgcWriter final : public TrackWriter {
public:
    void begin(const TrackStart& start, const std::string& baseDir) override;
    int create(const TrackPoint& first) override;
    void openPoint(const TrackPoint& point) override;
    void addElevation(double meters) override { fix.altMeters = meters; }
    void addSpeed(double) override {}
    void addCourse(double) override {}
    void addFixQuality(int fixMode, int satsUsed) override;
    int closePoint() override;
    int pause() override { return comment("RECORDING PAUSED"); }
    int resume() override { return comment("RECORDING RESUMED"); }
    void finish() override;

private:
    int writeLine(const char* line, std::size_t length);
    int comment(const char* text);

    std::string folder; // the track directory, with its trailing slash
    TrackFile file;
    off_t end = 0;      // the end of the last whole line
    int pointCount = 0;
    bool pointOpen = false;
    // The fix of the open point. Altitude, fix mode and satellites stay from
    // the point before when a batch does not bring them.
    IgcFix fix;
};

void IgcWriter::begin(const TrackStart&, const std::string& baseDir)
{
    folder = baseDir + "Tracks/";
    fix = IgcFix {};
    pointOpen = false;
    pointCount = 0;
    end = 0;
}

int IgcWriter::create(const TrackPoint& first)
{
    IgcHeader header;
    header.year = first.year;
    header.month = first.month;
    header.day = first.day;
    header.uniqueId = igcUniqueId(identity(config.tomtomSerialId));
    header.pilot = config.pilotName;
    header.aircraftType = config.aircraftType;
    header.registration = config.aircraftRegistration;
    header.firmware = PROGRAM_VERSION;
    header.hardware = identity(config.tomtomModel);

    // The name of the first flight of the day that is not on the card yet;
    // an existing file is never opened.
    const std::string prefix = igcFileName(first.year, first.month, first.day, header.uniqueId, 1);
    const std::string dayPrefix = prefix.substr(0, prefix.size() - 6);
    int error = EEXIST;
    for (int flight = lastFlightOfDay(folder, dayPrefix) + 1; flight <= LAST_FLIGHT_OF_DAY && error == EEXIST;
         ++flight) {
        error = file.create(folder, igcFileName(first.year, first.month, first.day, header.uniqueId, flight));
        header.flightOfDay = flight;
    }
    if (cardFull(error)) {
        return error;
    }
    // The flight log goes beside the track: a card that takes no log still
    // records the GPX track.
    if (error != 0) {
        logWrite("BlackBox ERROR: Unable to write the IGC flight log.\n");
        return 0;
    }
    const std::string text = igcHeaderText(header);
    error = writeLine(text.data(), text.size());
    if (error != 0) {
        file.remove();
    }
    return error;
}

void IgcWriter::openPoint(const TrackPoint& point)
{
    pointOpen = true;
    fix.hour = point.hour;
    fix.minute = point.minute;
    // Whole seconds: the receiver's time truncated, as the time of day it is in.
    const double second = std::floor(static_cast<double>(point.second));
    fix.second = second >= 0 && second < 60 ? static_cast<int>(second) : 0;
    fix.latDeg = point.latitude * DEG_PER_RAD;
    fix.lonDeg = -(point.longitude * DEG_PER_RAD);
}

void IgcWriter::addFixQuality(int fixMode, int satsUsed)
{
    fix.fix3d = fixMode == 3;
    fix.satsUsed = satsUsed;
}

int IgcWriter::closePoint()
{
    if (!pointOpen) {
        return 0;
    }
    pointOpen = false;
    char line[IGC_LINE_MAX];
    int error = writeLine(line, igcBRecord(fix, line, sizeof line));
    if (error == 0 && file.isOpen()) {
        pointCount++;
    }
    return error;
}

int IgcWriter::comment(const char* text)
{
    char line[IGC_LINE_MAX];
    return writeLine(line, igcLRecord(text, line, sizeof line));
}

// One record after the last whole one, on the card before the next: a cut
// loses at most the line being written, and a line the card refuses is cut
// off again, so the last whole line stays the last.
int IgcWriter::writeLine(const char* line, std::size_t length)
{
    if (!file.isOpen() || length == 0) {
        return 0;
    }
    int error = file.writeAt(end, std::string_view(line, length));
    if (error == 0) {
        error = file.sync();
    }
    if (error != 0) {
        file.truncate(end);
        file.sync();
        return error;
    }
    end += static_cast<off_t>(length);
    return 0;
}

void IgcWriter::finish()
{
    // A log whose first record was refused holds no flight.
    if (pointCount == 0) {
        file.remove();
    }
    file.close();
    folder.clear();
    pointOpen = false;
}

} // namespace

std::unique_ptr<TrackWriter> makeIgcTrackWriter() { return std::make_unique<IgcWriter>(); }
