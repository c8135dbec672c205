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
    void begin(const std::tm& localStart, const std::string& baseDir) override;
    bool create(const TrackPoint& first) override;
    void openPoint(const TrackPoint& point) override;
    void addElevation(double meters) override { fix.altMeters = meters; }
    void addSpeed(double) override {}
    void addCourse(double) override {}
    void addFixQuality(int fixMode, int satsUsed) override;
    void closePoint() override;
    void pause() override { comment("RECORDING PAUSED"); }
    void resume() override { comment("RECORDING RESUMED"); }
    void finish() override;

private:
    void writeLine(const char* line, std::size_t length);
    void comment(const char* text);

    std::string folder; // the track directory, with its trailing slash
    TrackFilePtr file;
    bool pointOpen = false;
    // The fix of the open point. Altitude, fix mode and satellites stay from
    // the point before when a batch does not bring them.
    IgcFix fix;
};

void IgcWriter::begin(const std::tm&, const std::string& baseDir)
{
    folder = baseDir + "Tracks/";
    fix = IgcFix {};
    pointOpen = false;
}

bool IgcWriter::create(const TrackPoint& first)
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
    for (int flight = lastFlightOfDay(folder, dayPrefix) + 1; flight <= LAST_FLIGHT_OF_DAY && !file; ++flight) {
        const std::string name = igcFileName(first.year, first.month, first.day, header.uniqueId, flight);
        file = createNewTrackFile(folder, name);
        if (!file && errno != EEXIST) {
            break;
        }
        header.flightOfDay = flight;
    }
    // The flight log goes beside the track: a card that takes no log still
    // records the GPX track.
    if (!file) {
        logWrite("BlackBox ERROR: Unable to write the IGC flight log.\n");
        return true;
    }
    const std::string text = igcHeaderText(header);
    writeLine(text.data(), text.size());
    return true;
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

void IgcWriter::closePoint()
{
    if (!pointOpen) {
        return;
    }
    pointOpen = false;
    char line[IGC_LINE_MAX];
    writeLine(line, igcBRecord(fix, line, sizeof line));
}

void IgcWriter::comment(const char* text)
{
    char line[IGC_LINE_MAX];
    writeLine(line, igcLRecord(text, line, sizeof line));
}

// One record, on the card at once: a cut loses at most the line being written.
void IgcWriter::writeLine(const char* line, std::size_t length)
{
    if (file && length > 0) {
        std::fwrite(line, 1, length, file.get());
        std::fflush(file.get());
    }
}

void IgcWriter::finish()
{
    file.reset();
    folder.clear();
    pointOpen = false;
}

} // namespace

std::unique_ptr<TrackWriter> makeIgcTrackWriter() { return std::make_unique<IgcWriter>(); }
