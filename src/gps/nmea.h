// SPDX-License-Identifier: GPL-2.0-or-later
// NMEA 0183 sentence parser: framing, checksum, GGA/RMC/GSA/GSV fields and
// the batches of one UTC time. Runs on the GPS reading thread only.
#pragma once

#include <cstdint>

// Longest sentence taken, from the '$' to the last checksum digit.
inline constexpr int NMEA_MAX_SENTENCE = 255;

// A place as a GGA or RMC gives it: degrees and decimal minutes.
struct NmeaPosition {
    int latDegrees = 0;
    float latMinutes = 0;      // 0 to under 60
    std::uint8_t north = 0;    // 1: N, 0: S
    int lonDegrees = 0;
    float lonMinutes = 0;
    std::uint8_t east = 0;     // 1: E, 0: W
};

// The fix the sentences of one batch (one UTC time) give, as the parser
// fills it and the batch step applies it to the record.
struct PendingFix {
    float time = 0;                  // the batch's UTC, seconds of the day
    bool gga = false;                // which sentences the batch has taken
    bool rmc = false;
    bool gsa = false;
    bool changed = false;            // data the batch step has not applied yet
    int hour = 0;
    int minute = 0;
    float second = 0;                // with its decimals
    NmeaPosition position;
    float altitude = 0;              // GGA, above mean sea level in altitudeUnit (M: metres)
    char altitudeUnit = 0;
    bool separationGiven = false;    // the geoid separation field held a number
    int satellites = 0;              // GGA, or a GSV announcing the count later in the stream
    float pdop = 0;                  // GSA, dilutions of precision (no unit)
    float hdop = 0;
    float vdop = 0;
    int satsUsed = 0;
    int day = 0;                     // RMC
    int month = 0;
    int year = 0;
    float speedKnots = 0;            // over the ground
    float course = 0;                // over the ground, degrees true
    float variation = 0;             // magnetic, degrees
    std::uint8_t variationEast = 0;  // 1: east, 0: west
};

// The parser's state between reads: the batch in progress, the GSV sequence
// and the sentence being assembled.
struct NmeaState {
    PendingFix pending;
    int gsvTotal = 0;
    int gsvLastMessage = 0;
    int gsvSatIndex = 0;
    int gsvInView = 0;
    int lineLength = 0;
    char line[NMEA_MAX_SENTENCE + 1] = {}; // the sentence being assembled, from its '$'
    std::uint8_t crSeen = 0;
    std::uint8_t lineChecksum = 0;         // running XOR of everything after the '$'
};

// The parser's state, to look at (tests, benchmarks); only the parser changes it.
const NmeaState& nmeaParserState();
// Forgets every partial sentence and batch: the parser as at start-up.
void resetNmeaParser();

// Parses one chunk as read from the device; a count of 0 or less changes nothing.
void parseNmeaBuffer(const char* bytes, long count);

// Called on the reading thread each time a batch is complete, the record
// holding all of it, just before the next batch begins; nullptr for none.
// Lets tests look at the record batch by batch however the reads fell.
void setNmeaBatchDoneHook(void (*hook)());
