// SPDX-License-Identifier: GPL-2.0-or-later
#include "gps/nmea_sentences.h"

#include "gps/gps.h"
#include "gps/nmea_fields.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace {

using nmeafields::Field;
using nmeafields::Fields;
using nmeafields::present;

NmeaSentenceState sentenceState;

void (*batchDoneHook)() = nullptr;

// A batch is applied at the end of each read that gave it data, so a fix
// shows as soon as it is read, and again when later reads add to it: its
// sentences are one batch however the reads split them. The clock of a GGA
// without a fix, set at once, applies what the batch has first, so the
// record follows the order of the stream, not that of the reads.
void applyPendingBatch()
{
    if (sentenceState.pending.changed) {
        applyFixBatch(sentenceState.pending);
    }
}

// A read in a burst (a receiver catching up, a replayed log) can hold
// several batches; each is applied before the next one takes the pending
// fields, so no fix of the burst is lost to the navigator or the track.
void closeBatch()
{
    PendingFix& p = sentenceState.pending;
    applyPendingBatch();
    if ((p.gga || p.rmc) && batchDoneHook != nullptr) {
        batchDoneHook();
    }
    p.gga = false;
    p.rmc = false;
    p.gsa = false;
}

// A GGA or RMC of time t takes its place in the batches: a later time closes
// the batch in progress and begins the next; the same time joins it, unless
// it has a sentence of this type already. False when the sentence is not taken.
bool takeBatchSlot(float t, bool& received)
{
    PendingFix& p = sentenceState.pending;
    if (t > p.time) {
        closeBatch();
        p.time = t;
    } else if (received) {
        return false;
    }
    received = true;
    p.changed = true;
    return true;
}

// ---------------------------------------------------------------------------
// Value checks: what a checksum-valid sentence may still carry that no real
// clock or place has.

bool validUtc(int hour, int minute, float second)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0.0f && second < 61.0f;
}

bool validCoordinate(int degrees, float minutes, int maxDegrees)
{
    if (!(degrees >= 0 && minutes >= 0.0f && minutes < 60.0f)) {
        return false;
    }
    // Minutes below 60 add less than a degree, and no rounding of the sum
    // reaches the next whole one: only at the limit itself do they decide.
    if (degrees != maxDegrees) {
        return degrees < maxDegrees;
    }
    return static_cast<double>(degrees) + minutes / 60.0 <= static_cast<double>(maxDegrees);
}

// Reads a hemisphere letter: empty keeps the flag, anything but the two letters fails.
bool hemisphere(Field f, char letter, char yes, char no, std::uint8_t& flag)
{
    if (f != Field::Read) {
        return true;
    }
    if (letter == yes) {
        flag = 1;
        return true;
    }
    if (letter == no) {
        flag = 0;
        return true;
    }
    return false;
}

float timeOfDay(int hour, int minute, float second) { return static_cast<float>(hour * 3600 + minute * 60) + second; }

// The four fields of a place, latitude N/S longitude E/W, as GGA and RMC
// both carry them.
struct PositionFields {
    Field lat = Field::Missing;
    Field lon = Field::Missing;
    bool hemispheres = false; // both letters N/S and E/W, or empty
    NmeaPosition at {-1, 0, 1, -1, 0, 1};

    // Both coordinates there.
    bool read() const { return lat == Field::Read && lon == Field::Read; }
    // No coordinate read that no place has.
    bool plausible() const
    {
        return (lat != Field::Read || validCoordinate(at.latDegrees, at.latMinutes, 90))
            && (lon != Field::Read || validCoordinate(at.lonDegrees, at.lonMinutes, 180));
    }
};

PositionFields readPosition(Fields& f)
{
    PositionFields pos;
    char ns = 0;
    char ew = 0;
    pos.lat = f.read<"%2d%f">(pos.at.latDegrees, pos.at.latMinutes);
    Field nsField = f.letter(ns);
    pos.lon = f.read<"%3d%f">(pos.at.lonDegrees, pos.at.lonMinutes);
    Field ewField = f.letter(ew);
    pos.hemispheres = hemisphere(nsField, ns, 'N', 'S', pos.at.north) && hemisphere(ewField, ew, 'E', 'W', pos.at.east);
    return pos;
}

// The UTC field of a place's sentence, hhmmss.ss, as GGA and RMC both carry it.
struct UtcFields {
    Field field = Field::Missing;
    int hour = -1;
    int minute = -1;
    float second = 0;

    // Read, and a time that a clock shows.
    bool valid() const { return field == Field::Read && validUtc(hour, minute, second); }
    float ofDay() const { return timeOfDay(hour, minute, second); }
};

UtcFields readUtc(Fields& f)
{
    UtcFields utc;
    utc.field = f.read<"%2d%2d%f">(utc.hour, utc.minute, utc.second);
    return utc;
}

// The clock and the place of a sentence taken into the batch.
void takeTimeAndPosition(const UtcFields& utc, const NmeaPosition& at)
{
    PendingFix& p = sentenceState.pending;
    p.hour = utc.hour;
    p.minute = utc.minute;
    p.second = utc.second;
    p.position = at;
}

void resetGsv()
{
    sentenceState.gsvLastMessage = 0;
    sentenceState.gsvTotal = 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Sentence handlers, one a row of the table in the header.

void parseNmeaGGA(const char* text, int minFields)
{
    Fields f(text, minFields);
    int satellites = -1;
    int station = -1;
    float hdop = 0;
    float altitude = 0;
    float separation = 0;
    float age = 0;
    char quality = '0';
    char unit = 0;

    const UtcFields utc = readUtc(f);
    PositionFields pos = readPosition(f);
    f.letter(quality);
    f.read<"%d">(satellites);
    f.read<"%f">(hdop);
    f.read<"%f">(altitude);
    f.letter(unit);
    Field separationField = f.read<"%f">(separation);
    f.skip();
    f.read<"%f">(age);
    f.read<"%d">(station);
    if (!f.complete() || !pos.hemispheres) {
        return;
    }
    if ((utc.field == Field::Read && !utc.valid()) || !pos.plausible()) {
        return;
    }

    PendingFix& p = sentenceState.pending;
    float t = utc.ofDay();
    if (t < p.time) {
        return;
    }
    if (quality == '0') {
        if (t > p.time) {
            applyPendingBatch();
        }
        std::lock_guard lock(gps.mutex);
        reportGpsChanges({setGpsFix(1)});
        if (t > p.time) {
            reportGpsChanges({setGpsTime(t, utc.hour, utc.minute, utc.second, 1)});
        }
        return;
    }
    // A fix that does not say where it is has nothing to give.
    if (!pos.read() || !takeBatchSlot(t, p.gga)) {
        return;
    }
    takeTimeAndPosition(utc, pos.at);
    p.altitudeUnit = unit;
    p.altitude = altitude;
    p.separationGiven = separationField == Field::Read;
    p.satellites = satellites;
    p.hdop = hdop;
    std::lock_guard lock(gps.mutex);
    reportGpsChanges({setGpsFix(4)});
}

void parseNmeaRMC(const char* text, int minFields)
{
    Fields f(text, minFields);
    int day = -1;
    int month = -1;
    int year = -1;
    float speedKnots = 0;
    float course = 0;
    float variation = 0;
    char status = 'V';
    char variationEw = 0;

    const UtcFields utc = readUtc(f);
    Field statusField = f.letter(status);
    PositionFields pos = readPosition(f);
    f.read<"%f">(speedKnots);
    f.read<"%f">(course);
    if (f.nextLength() > 5) {
        f.read<"%2d%2d%d">(day, month, year);
    } else {
        f.skip();
    }
    f.read<"%f">(variation);
    Field variationField = f.letter(variationEw);
    if (!f.complete()) {
        return;
    }
    if (statusField == Field::Read && status != 'A' && status != 'V') {
        return;
    }
    std::uint8_t variationEast = 1;
    if (!pos.hemispheres || !hemisphere(variationField, variationEw, 'E', 'W', variationEast)) {
        return;
    }
    if (status != 'A') {
        return;
    }
    // An active fix needs a real time (it may move the batch clock) and a real place.
    if (!utc.valid() || !pos.read() || !pos.plausible()) {
        return;
    }

    PendingFix& p = sentenceState.pending;
    float t = utc.ofDay();
    // The day last known: that of an RMC already taken in this batch, else the record's.
    int knownDay = p.rmc ? p.day : gps.day;
    if (knownDay != GPS_NO_DATE && day != knownDay) {
        // A new day: the batch clock starts again from the smaller time.
        closeBatch();
        p.time = t;
    }
    if (t < p.time || !takeBatchSlot(t, p.rmc)) {
        return;
    }
    takeTimeAndPosition(utc, pos.at);
    p.variationEast = variationEast;
    p.year = year;
    p.speedKnots = speedKnots;
    p.course = course;
    p.day = day;
    p.variation = variation;
    p.month = month;
}

void parseNmeaGSA(const char* text, int minFields)
{
    Fields f(text, minFields);
    constexpr int SATELLITE_FIELDS = 12;
    char selection = 0;
    int mode = 1;
    int used = 0;
    float pdop = 0;
    float hdop = 0;
    float vdop = 0;

    Field selectionField = f.letter(selection);
    f.read<"%d">(mode);
    for (int i = 0; i < SATELLITE_FIELDS; ++i) {
        int prn = 0;
        used += f.read<"%d">(prn) == Field::Read;
    }
    f.read<"%f">(pdop);
    f.read<"%f">(hdop);
    f.read<"%f">(vdop);
    if (!f.complete()) {
        return;
    }
    if (selectionField == Field::Read && selection != 'A' && selection != 'M') {
        return;
    }
    {
        std::lock_guard lock(gps.mutex);
        reportGpsChanges({setGpsFix(mode)});
    }
    // No time of its own: it belongs to the batch in progress, whichever of
    // the batch's sentences came before it.
    PendingFix& p = sentenceState.pending;
    if (mode != 1 && !p.gsa && (p.gga || p.rmc)) {
        p.pdop = pdop;
        p.hdop = hdop;
        p.vdop = vdop;
        p.satsUsed = used;
        p.gsa = true;
        p.changed = true;
    }
}

void parseNmeaGSV(const char* text, int minFields)
{
    Fields f(text, minFields);
    constexpr int SATELLITES_PER_MESSAGE = 4;
    NmeaSentenceState& s = sentenceState;
    int total = 0;
    int number = 0;
    f.read<"%d">(total);
    if (f.malformed() || total == 0) {
        resetGsv();
        return;
    }
    f.read<"%d">(number);
    if (!f.complete() || number == 0) {
        resetGsv();
        return;
    }
    if (number == 1) {
        resetGsv();
    }
    bool announce = false;
    if (s.gsvLastMessage == 0) {
        s.gsvLastMessage = 1;
        s.gsvTotal = total;
        s.gsvSatIndex = 0;
        int inView = 0;
        Field inViewField = f.read<"%d">(inView);
        if (!present(inViewField)) {
            return;
        }
        if (f.malformed()) {
            resetGsv();
            return;
        }
        if (inViewField == Field::Read) {
            s.gsvInView = inView;
        }
        announce = true;
    } else {
        if (total != s.gsvTotal || number != s.gsvLastMessage + 1) {
            resetGsv();
            return;
        }
        s.gsvLastMessage = number;
        int inView = total; // an empty field here stands for the message total
        Field inViewField = f.read<"%d">(inView);
        if (!present(inViewField) || f.malformed() || inView != s.gsvInView) {
            resetGsv();
            return;
        }
    }

    // A message carries up to four satellites; fields after them (the signal
    // of newer receivers) are not satellites.
    std::array<SatelliteInfo, SATELLITES_PER_MESSAGE> entries {};
    int count = 0;
    bool brokenSequence = false;
    while (count < SATELLITES_PER_MESSAGE && s.gsvSatIndex + count < s.gsvInView
           && s.gsvSatIndex + count < GPS_MAX_SATELLITES) {
        SatelliteInfo sat {-1, -1, -1, -1};
        if (!present(f.read<"%d">(sat.prn))) {
            break;
        }
        Field elevation = f.read<"%d">(sat.elevation);
        Field azimuth = f.read<"%d">(sat.azimuth);
        if (!present(elevation) || !present(azimuth)) {
            brokenSequence = true;
            break;
        }
        Field snr = f.read<"%d">(sat.snr);
        if (f.malformed()) {
            break;
        }
        entries[static_cast<std::size_t>(count++)] = sat;
        if (!present(snr)) {
            break;
        }
    }
    if (f.malformed()) {
        resetGsv();
        return;
    }
    if (announce && s.gsvInView >= 0) {
        // The count of the batch in progress too: of the GGA's count and this
        // one, the later in the stream stands, however the reads fell. A count
        // below zero is none, shown no more than the record's setter shows it.
        s.pending.satellites = s.gsvInView;
    }
    {
        std::lock_guard lock(gps.mutex);
        if (announce) {
            reportGpsChanges({setSatsInView(s.gsvInView)});
        }
        for (int i = 0; i < count; ++i) {
            gps.satellites[static_cast<std::size_t>(s.gsvSatIndex + i)] = entries[static_cast<std::size_t>(i)];
        }
    }
    s.gsvSatIndex += count;
    if (brokenSequence) {
        resetGsv();
    }
}

const NmeaSentenceState& nmeaSentenceState() { return sentenceState; }

void resetNmeaSentences() { sentenceState = NmeaSentenceState {}; }

void applyNmeaBatch() { applyPendingBatch(); }

void setNmeaBatchDoneHook(void (*hook)()) { batchDoneHook = hook; }
