// SPDX-License-Identifier: GPL-2.0-or-later
// What the recorder hands to each track file it writes: the same points at
// the same moments, decided by the recorder's time and distance rules.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

// One recorded fix. Position in radians, longitude positive west; the time
// and date are UTC, the date a real one (the recorder takes no fix without).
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

// The unit's clock when a recording starts. A clock before 2020 was never
// set: the files are then named and dated by the first fix instead.
struct TrackStart {
    bool clockSet = false;
    std::tm local {};
    std::tm utc {};
};

// A track format. The recorder calls it under its own lock, in this order:
// begin at the start of a recording; create with the first usable fix; then
// for each recorded point openPoint, the elements the batch brings and
// closePoint; finish at the stop. Values handed to the element calls are
// finite. A pause closes the open point first and is then announced with
// pause; resume follows only a pause after the file was created.
//
// The calls that write return 0, or the error (errno) of the write that the
// card refused. The file is then as it was before the call, complete up to
// the last point written whole, and the recorder stops: finish follows.
class TrackWriter {
public:
    virtual ~TrackWriter() = default;
    // The clock at the start and the card's base directory (with its
    // trailing slash); only names things, touches no file.
    virtual void begin(const TrackStart& start, const std::string& baseDir) = 0;
    // Creates the file (never over an existing one), with the first point
    // that will go into it. A format that can do without its file says so
    // in the log and returns 0.
    virtual int create(const TrackPoint& first) = 0;
    virtual void openPoint(const TrackPoint& point) = 0;
    virtual void addElevation(double meters) = 0;
    virtual void addSpeed(double metersPerSecond) = 0;
    virtual void addCourse(double degrees) = 0;
    // The receiver's fix mode (0 unknown, 1 none, 2 2D, 3 3D) and satellites
    // in use at the open point; formats without them ignore it.
    virtual void addFixQuality(int /*fixMode*/, int /*satsUsed*/) {}
    // Writes the point and syncs the file to the card.
    virtual int closePoint() = 0;
    virtual int pause() { return 0; }
    virtual int resume() { return 0; }
    // Ends the recording and closes the file, if there is one. A file that
    // holds no point (its first one was refused) is removed.
    virtual void finish() = 0;
};

// A track file on the card, written only at offsets its writer chose, so
// that what the card refused can be cut off again. Every write is whole or
// reports the error; nothing is buffered.
class TrackFile {
public:
    TrackFile() = default;
    ~TrackFile();
    TrackFile(const TrackFile&) = delete;
    TrackFile& operator=(const TrackFile&) = delete;

    // Creates name in folder (which ends in a slash), never over an existing
    // file: EEXIST when the name is taken. A missing folder is made first:
    // copying a card or unpacking it often drops the empty Tracks folder,
    // and without it the recording would record nothing. 0 or errno.
    int create(const std::string& folder, const std::string& name);
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    int writeAt(off_t offset, std::string_view text);
    int truncate(off_t length);
    // fsync: the file's data and size are on the card when it returns 0.
    int sync();
    void close();
    // Closes and deletes the file.
    void remove();

private:
    int fd_ = -1;
    std::string path_;
};

// Called after every sync of a track file that succeeded, with its path;
// none by default. Tests see with it what reached the card.
using TrackSyncHook = void (*)(const std::string& path);
void setTrackSyncHook(TrackSyncHook hook);

// A refused write that means the card has no room left.
bool cardFull(int error);
