// NMEA 0183 sentence parser: framing, checksum, GGA/RMC/GSA/GSV fields and
// the batches of one UTC time. Runs on the GPS reading thread only.
#pragma once

#include <cstdint>

// Longest sentence taken, from the '$' to the last checksum digit.
inline constexpr int NMEA_MAX_SENTENCE = 255;

struct NmeaState {
    float lastCourseTime = 0;
    float batchTime = 0;
    std::uint8_t ggaReceived = 0;
    std::uint8_t rmcReceived = 0;
    std::uint8_t gsaReceived = 0;
    std::uint8_t batchChanged = 0;   // the batch took data the batch step has not applied yet
    int gsvTotal = 0;
    int gsvLastMessage = 0;
    int gsvSatIndex = 0;
    int gsvInView = 0;
    int lineLength = 0;
    char line[NMEA_MAX_SENTENCE + 1] = {}; // the sentence being assembled, from its '$'
    std::uint8_t crSeen = 0;
    std::uint8_t lineChecksum = 0;         // running XOR of everything after the '$'
    float pendingAltitude = 0;
    float pendingLatMinutes = 0;
    float pendingLonMinutes = 0;
    float pendingSecond = 0;
    float pendingSpeedKnots = 0;
    float pendingCourse = 0;
    float pendingVariation = 0;
    float pendingPdop = 0;
    float pendingHdop = 0;
    float pendingVdop = 0;
    char pendingAltitudeUnit = 0;
    std::uint8_t pendingSeparationGiven = 0; // the GGA's geoid separation field held a number
    int pendingLatDegrees = 0;
    int pendingLonDegrees = 0;
    int pendingHour = 0;
    int pendingMinute = 0;
    int pendingSatellites = 0;
    int pendingSatsUsed = 0;
    int pendingDay = 0;
    int pendingMonth = 0;
    int pendingYear = 0;
    std::uint8_t pendingNorth = 0;
    std::uint8_t pendingEast = 0;
    std::uint8_t pendingVariationEast = 0;
};

// Parser state; the batch step reads the pending data and marks it applied.
extern NmeaState nmeaState;

// Parses one chunk as read from the device; a count of 0 or less changes nothing.
void parseNmeaBuffer(const char* bytes, long count);

// Called on the reading thread each time a batch is complete, the record
// holding all of it, just before the next batch begins; nullptr for none.
// Lets tests look at the record batch by batch however the reads fell.
void setNmeaBatchDoneHook(void (*hook)());
