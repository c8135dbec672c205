// SPDX-License-Identifier: GPL-2.0-or-later
// The NMEA sentence handlers: the GGA, RMC, GSA and GSV fields of a checked
// sentence, and the batches of one UTC time they make, applied to the gps
// record by its batch step. Runs on the GPS reading thread only.
#pragma once

#include <array>
#include <cstdint>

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

// What the handlers keep from one sentence to the next: the batch in
// progress and the GSV sequence.
struct NmeaSentenceState {
    PendingFix pending;
    int gsvTotal = 0;
    int gsvLastMessage = 0;
    int gsvSatIndex = 0;
    int gsvInView = 0;
};

// The handlers' state, to look at; only the handlers change it.
const NmeaSentenceState& nmeaSentenceState();
// Forgets the batch in progress and the GSV sequence.
void resetNmeaSentences();

// The sentence handlers. Each gets the text after the type and its comma,
// and the fields a sentence of its type must have.
void parseNmeaGGA(const char* fields, int minFields);
void parseNmeaRMC(const char* fields, int minFields);
void parseNmeaGSA(const char* fields, int minFields);
void parseNmeaGSV(const char* fields, int minFields);

// Dispatch by sentence type, whatever the talker.

struct NmeaSentenceType {
    char name[4];
    int minFields; // fewer and the sentence is not taken (a GSV also ends its sequence)
    void (*handler)(const char* fields, int minFields);
};

inline constexpr std::array<NmeaSentenceType, 4> NMEA_SENTENCE_TYPES = {{
    {"GGA", 13, parseNmeaGGA}, // up to the age of the correction; the station may be left off
    {"RMC", 10, parseNmeaRMC}, // up to the magnetic variation; its letter may be left off
    {"GSA", 16, parseNmeaGSA}, // up to the HDOP; the VDOP may be left off
    {"GSV", 2, parseNmeaGSV},  // the message count and number
}};

// Hands a sentence to the handler of its type; other types are ignored.
// text: from the '$' to before the '*', terminated; length at least 6.
// Inline, as the framing takes each sentence within its scan of the bytes.
inline void handleNmeaSentence(const char* text, int length)
{
    const char* type = text + 3;
    for (const NmeaSentenceType& entry : NMEA_SENTENCE_TYPES) {
        if (type[0] == entry.name[0] && type[1] == entry.name[1] && type[2] == entry.name[2]) {
            entry.handler(length > 6 ? text + 7 : text + 6, entry.minFields);
            return;
        }
    }
}

// Applies what the batch in progress has and the record has not yet; the
// end of each read calls it, so that a fix shows as soon as it is read.
void applyNmeaBatch();

// Called on the reading thread each time a batch is complete, the record
// holding all of it, just before the next batch begins; nullptr for none.
// Lets tests look at the record batch by batch however the reads fell.
void setNmeaBatchDoneHook(void (*hook)());
