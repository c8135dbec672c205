// What the recorder hands to each track file it writes: the same points at
// the same moments, decided by the recorder's time and distance rules.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

// One recorded fix. Position in radians, longitude positive west; the time
// and date are the receiver's (UTC).
struct TrackPoint {
    double latitude = 0;
    double longitude = 0;
    int hour = 0;
    int minute = 0;
    float second = 0;
    int day = 0;
    int month = 0;
    int year = 0;
};

// A track file format. The recorder calls it under its own lock, in this
// order: begin at the start of a recording; create with the first usable fix;
// then for each recorded point openPoint, the elements the batch brings and
// closePoint; finish at the stop. Values handed to the element calls are
// finite. A pause closes the open point first and is then announced with
// pause; resume follows only a pause after the file was created.
class TrackWriter {
public:
    virtual ~TrackWriter() = default;
    // Local clock at the start and the card's base directory (with its
    // trailing slash); only names things, touches no file.
    virtual void begin(const std::tm& localStart, const std::string& baseDir) = 0;
    // Creates the file, with the first point that will go into it; false
    // when it cannot be written.
    virtual bool create(const TrackPoint& first) = 0;
    virtual void openPoint(const TrackPoint& point) = 0;
    virtual void addElevation(double meters) = 0;
    virtual void addSpeed(double metersPerSecond) = 0;
    virtual void addCourse(double degrees) = 0;
    // The receiver's fix mode (0 unknown, 1 none, 2 2D, 3 3D) and satellites
    // in use at the open point; formats without them ignore it.
    virtual void addFixQuality(int /*fixMode*/, int /*satsUsed*/) {}
    virtual void closePoint() = 0;
    virtual void pause() {}
    virtual void resume() {}
    // Ends the recording and closes the file, if there is one.
    virtual void finish() = 0;
};

struct TrackFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TrackFilePtr = std::unique_ptr<std::FILE, TrackFileCloser>;

// Creates (or empties) the file name in folder (which ends in a slash). A
// missing folder is made first: copying a card or unpacking it often drops
// the empty Tracks folder, and without it the recording would record nothing.
TrackFilePtr createTrackFile(const std::string& folder, const std::string& name);
// The same for a file that must be new: none when name exists already.
TrackFilePtr createNewTrackFile(const std::string& folder, const std::string& name);
