// The shared picture of the current fix, its lock, setters and the batch step.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

inline constexpr int GPS_MAX_SATELLITES = 24;

struct SatelliteInfo {
    int prn = 0;
    int elevation = 0; // degrees
    int azimuth = 0;   // degrees
    int snr = 0;       // dB
};

// The values of the record; the lock sits beside them in GpsState.
struct GpsFix {
    float time = -1.0f;              // UTC seconds since midnight; -1 = none yet
    double speedKmh = -100.0;
    double speedKnots = -100.0;
    double altitudeMeters = -100.0;  // as the receiver reports it
    double altitudeFeet = -100.0;
    double mslAltitudeMeters = -100.0; // above mean sea level
    double mslAltitudeFeet = -100.0;
    double trueCourse = 0.0;         // degrees true
    double magneticCourse = 0.0;     // degrees magnetic
    double magneticVariation = 0.0;  // degrees
    std::uint8_t variationEast = 0;
    int day = -65;                   // -65 = no date yet
    int month = 0;
    int year = 0;                    // four digits
    int hour = 0;
    int minute = 0;
    float second = -65.0f;
    int latDegrees = 0;
    int lonDegrees = 0;
    float latMinutes = -70.0f;       // -70 = no position yet
    float lonMinutes = -70.0f;
    std::uint8_t north = 0;
    std::uint8_t east = 0;
    double latitude = 100.0;         // radians, north positive; 100 = none yet
    double longitude = 0.0;          // radians, WEST positive
    std::uint8_t satsUsed = 0;
    std::uint8_t satsInView = 0;
    int fix = 0;                     // 0 unknown, 1 none, 2 2D, 3 3D, 4 fix of unknown dimension
    std::array<SatelliteInfo, GPS_MAX_SATELLITES> satellites {};
};

struct GpsState : GpsFix {
    std::mutex mutex;                // the gps lock
};

extern GpsState gps;

// Setters; none of them locks (callers hold the gps lock).
int setGpsDate(int day, int month, int year);
void setGpsTime(float timeOfDay, int hour, int minute, float second, int noFix);
void setGpsSpeed(float knots);
// A negative count (not reported) leaves the value; counts above 255 saturate.
void setSatsInView(int count);
void setSatsUsed(int count);
void setGpsFix(int mode);
int updatePosition(int latDegrees, float latMinutes, std::uint8_t north, int lonDegrees, float lonMinutes,
                   std::uint8_t east, int dateChanged);
// A receiver that reports the geoid separation has already corrected the
// altitude to mean sea level; otherwise the program's own geoid corrects it.
int updateAltitude(float altitude, char unit, float batchTime, bool separationGiven = false);
void updateCourse(float trueCourse, float variation, std::uint8_t variationEast, float batchTime);

// Applies the pending sentence data of the parser to gps; takes the lock.
void applyFixBatch();
