// SPDX-License-Identifier: GPL-2.0-or-later
#include "gps/nmea.h"

#include "base/hex.h"
#include "gps/gps.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>

namespace {

NmeaState nmeaState;

void (*batchDoneHook)() = nullptr;

// A batch is applied at the end of each read that gave it data, so a fix
// shows as soon as it is read, and again when later reads add to it: its
// sentences are one batch however the reads split them. The clock of a GGA
// without a fix, set at once, applies what the batch has first, so the
// record follows the order of the stream, not that of the reads.
void applyPendingBatch()
{
    if (nmeaState.pending.changed) {
        applyFixBatch(nmeaState.pending);
    }
}

// A read in a burst (a receiver catching up, a replayed log) can hold
// several batches; each is applied before the next one takes the pending
// fields, so no fix of the burst is lost to the navigator or the track.
void closeBatch()
{
    PendingFix& p = nmeaState.pending;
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
    PendingFix& p = nmeaState.pending;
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

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Field scanner. A sentence's fields are read left to right, each with a
// conversion written like a scanf format ("%d", "%f", "%2d%2d%f"). A field
// is missing (no more commas), empty (outputs keep their defaults), read, or
// malformed. Numbers are what receivers send: an optional sign, digits and
// one decimal point; no blanks, exponents, hex, "nan" or "inf".

enum class Field { Missing, Empty, Read, Malformed };

template <std::size_t N>
struct Format {
    char text[N] {};
    constexpr Format(const char (&s)[N])
    {
        for (std::size_t i = 0; i < N; ++i) {
            text[i] = s[i];
        }
    }
};

struct Conversion {
    char kind = 0; // 'd' int, 'f' float
    int width = 0; // most characters taken, 0 = no limit
};

template <Format F>
constexpr std::size_t conversionCount()
{
    std::size_t n = 0;
    for (char c : F.text) {
        n += c == '%';
    }
    return n;
}

// Only "%[width]d" and "%[width]f" run together; anything else fails to compile.
template <Format F>
constexpr bool wellFormed()
{
    std::size_t i = 0;
    while (F.text[i] != '\0') {
        if (F.text[i++] != '%') {
            return false;
        }
        while (F.text[i] >= '0' && F.text[i] <= '9') {
            ++i;
        }
        if (F.text[i] != 'd' && F.text[i] != 'f') {
            return false;
        }
        ++i;
    }
    return true;
}

template <Format F>
constexpr auto conversions()
{
    std::array<Conversion, conversionCount<F>()> list {};
    std::size_t i = 0;
    for (Conversion& conv : list) {
        ++i; // '%'
        while (F.text[i] >= '0' && F.text[i] <= '9') {
            conv.width = conv.width * 10 + (F.text[i++] - '0');
        }
        conv.kind = F.text[i++];
    }
    return list;
}


// Exact powers of ten as doubles.
constexpr std::array<double, 23> POW10 = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Their reciprocals, each the double nearest.
constexpr std::array<double, 23> INVERSE_POW10 = [] {
    std::array<double, 23> inverse {};
    for (std::size_t i = 0; i < inverse.size(); ++i) {
        inverse[i] = 1 / POW10[i];
    }
    return inverse;
}();

// mantissa / 10^decimals as a float, exactly as the float of the double
// quotient: mantissa and the power are exact doubles (decimals at most 22).
// The product with the reciprocal lies within three units of the double
// quotient's last place, so the two round to the same float unless one of
// the float's half-way points lies that near, in which case the quotient
// is worked out; on a CPU without floating point a division is a library
// call of some 500 instructions, a product a fifth of that.
float decimalFloat(std::uint64_t mantissa, long decimals)
{
    if (mantissa == 0) {
        return 0; // as 0 / 10^decimals
    }
    const auto m = static_cast<double>(mantissa);
    const auto i = static_cast<std::size_t>(decimals);
    const double product = m * INVERSE_POW10[i];
    const auto bits = std::bit_cast<std::uint64_t>(product);
    const auto exponent = static_cast<int>(bits >> 52 & 0x7FF);
    // The 29 low bits of the significand are those a float drops; a
    // half-way point between two floats has exactly the top one of them.
    constexpr std::uint64_t DROPPED = (std::uint64_t {1} << 29) - 1;
    constexpr std::uint64_t HALF = std::uint64_t {1} << 28;
    constexpr std::uint64_t MARGIN = 4;
    const std::uint64_t dropped = bits & DROPPED;
    const bool normalFloat = exponent >= 1023 - 126 && exponent <= 1023 + 127;
    if (normalFloat && (dropped + MARGIN < HALF || dropped > HALF + MARGIN)) {
        return static_cast<float>(product);
    }
    return static_cast<float>(m / POW10[i]);
}

constexpr int INT_DIGITS = 10; // digits of the largest int

inline unsigned digitOf(char c) { return static_cast<unsigned char>(c - '0'); }

// An optional sign and at least one digit, at most Width characters (0: as
// many digits as an int can hold; more than that is malformed).
template <int Width>
[[gnu::always_inline]] inline bool convertInt(const char*& p, int& out)
{
    const char* q = p;
    bool negative = false;
    if (digitOf(*q) >= 10 && (*q == '-' || *q == '+')) {
        negative = *q == '-';
        ++q;
    }
    const char* first = q;
    std::uint64_t value = 0; // wraps harmlessly before the length check below
    for (unsigned d = digitOf(*q); d < 10; d = digitOf(*q)) {
        value = value * 10 + d;
        ++q;
        if constexpr (Width > 0) {
            if (q - p == Width) {
                break;
            }
        }
    }
    // One unsigned comparison: no digits at all, or more than an int has.
    auto digits = static_cast<unsigned long>(q - first);
    if (digits - 1 >= static_cast<unsigned long>(INT_DIGITS)
        || (digits == INT_DIGITS && value > static_cast<std::uint64_t>(INT_MAX) + (negative ? 1 : 0))) {
        return false;
    }
    auto signedValue = static_cast<long long>(value);
    out = static_cast<int>(negative ? -signedValue : signedValue);
    p = q;
    return true;
}

// Digits a mantissa takes without rounding: a double holds 2^53 exactly.
constexpr long EXACT_DIGITS = 15;

// The slow road for numbers with more digits than that: each digit beyond
// them only moves the decimal point.
double longDecimal(const char* digits, const char* end)
{
    std::uint64_t mantissa = 0;
    int kept = 0;
    int scale = 0;
    bool fraction = false;
    for (const char* q = digits; q < end; ++q) {
        if (*q == '.') {
            fraction = true;
            continue;
        }
        if (kept < EXACT_DIGITS) {
            mantissa = mantissa * 10 + digitOf(*q);
            kept += mantissa != 0;
            scale -= fraction ? 1 : 0;
        } else if (!fraction) {
            ++scale;
        }
    }
    auto value = static_cast<double>(mantissa);
    for (; scale < -22; scale += 22) {
        value /= POW10[22];
    }
    for (; scale > 22; scale -= 22) {
        value *= POW10[22];
    }
    return scale < 0 ? value / POW10[static_cast<std::size_t>(-scale)] : value * POW10[static_cast<std::size_t>(scale)];
}

// An optional sign, digits and at most one decimal point, at least one digit.
// No blanks, exponent, hex, nan or inf.
template <int Width>
[[gnu::always_inline]] inline bool convertFloat(const char*& p, float& out)
{
    static_assert(Width == 0, "a float takes the rest of its field");
    const char* q = p;
    bool negative = false;
    if (digitOf(*q) >= 10 && (*q == '-' || *q == '+')) {
        negative = *q == '-';
        ++q;
    }
    const char* first = q;
    std::uint64_t mantissa = 0; // wraps harmlessly on the long road
    for (unsigned d = digitOf(*q); d < 10; d = digitOf(*q)) {
        mantissa = mantissa * 10 + d;
        ++q;
    }
    long digits = q - first;
    long decimals = 0;
    if (*q == '.') {
        const char* point = ++q;
        for (unsigned d = digitOf(*q); d < 10; d = digitOf(*q)) {
            mantissa = mantissa * 10 + d;
            ++q;
        }
        decimals = q - point;
        digits += decimals;
    }
    if (digits == 0) {
        return false;
    }
    float f = 0;
    if (digits <= EXACT_DIGITS) {
        f = decimalFloat(mantissa, decimals); // below 10^15, far inside the floats
    } else {
        const double value = longDecimal(first, q);
        if (!(value <= FLT_MAX)) {
            return false;
        }
        f = static_cast<float>(value);
    }
    out = negative ? -f : f;
    p = q;
    return true;
}

template <Conversion C, class T>
[[gnu::always_inline]] inline bool convert(const char*& p, T& out)
{
    if constexpr (C.kind == 'd') {
        static_assert(std::is_same_v<T, int>, "%d reads an int");
        return convertInt<C.width>(p, out);
    } else {
        static_assert(std::is_same_v<T, float>, "%f reads a float");
        return convertFloat<C.width>(p, out);
    }
}

inline bool fieldEnd(char c) { return c == ',' || c == '\0'; }

class Fields {
public:
    // minimum: the fields a sentence of the type must have to be taken.
    Fields(const char* text, int minimum) : p_(text), minimum_(minimum) {}

    // The next field read with the conversions of F into out, in order; the
    // whole field must match. A malformed field may leave some outputs
    // written: the handler then drops the sentence with them.
    template <Format F, class... T>
    Field read(T&... out)
    {
        static_assert(wellFormed<F>(), "conversions are %[width]d and %[width]f");
        static constexpr auto convs = conversions<F>();
        static_assert(convs.size() == sizeof...(T), "one output per conversion");
        if (p_ == nullptr) {
            return Field::Missing;
        }
        if (fieldEnd(*p_)) {
            advance(p_);
            ++seen_;
            return Field::Empty;
        }
        const char* q = p_;
        bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (convert<convs[I]>(q, out) && ...);
        }(std::index_sequence_for<T...>{});
        if (!ok || !fieldEnd(*q)) {
            malformed_ = true;
            p_ = nullptr;
            return Field::Malformed;
        }
        advance(q);
        ++seen_;
        return Field::Read;
    }

    // The first character of the next field; the rest of the field is not looked at.
    Field letter(char& out)
    {
        if (p_ == nullptr) {
            return Field::Missing;
        }
        if (fieldEnd(*p_)) {
            advance(p_);
            ++seen_;
            return Field::Empty;
        }
        out = *p_;
        skipRest();
        ++seen_;
        return Field::Read;
    }

    Field skip()
    {
        if (p_ == nullptr) {
            return Field::Missing;
        }
        bool empty = fieldEnd(*p_);
        skipRest();
        ++seen_;
        return empty ? Field::Empty : Field::Read;
    }

    // Characters in the next field (0 when it is missing or empty).
    int nextLength() const
    {
        int n = 0;
        if (p_ != nullptr) {
            while (!fieldEnd(p_[n])) {
                ++n;
            }
        }
        return n;
    }

    bool malformed() const { return malformed_; }

    // Nothing malformed so far and at least the type's minimum of fields seen.
    bool complete() const { return !malformed_ && seen_ >= minimum_; }

private:
    void skipRest()
    {
        const char* q = p_;
        while (!fieldEnd(*q)) {
            ++q;
        }
        advance(q);
    }
    // q is at the end of the current field.
    void advance(const char* q) { p_ = *q == ',' ? q + 1 : nullptr; }

    const char* p_;
    int minimum_;
    int seen_ = 0;
    bool malformed_ = false;
};

constexpr bool present(Field f) { return f != Field::Missing; }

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
    PendingFix& p = nmeaState.pending;
    p.hour = utc.hour;
    p.minute = utc.minute;
    p.second = utc.second;
    p.position = at;
}

// ---------------------------------------------------------------------------
// Sentence handlers. Each gets the text after the type and its comma, and
// the fields a sentence of its type must have.

void parseGGA(const char* text, int minFields)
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

    PendingFix& p = nmeaState.pending;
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

void parseRMC(const char* text, int minFields)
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

    PendingFix& p = nmeaState.pending;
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

void parseGSA(const char* text, int minFields)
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
    PendingFix& p = nmeaState.pending;
    if (mode != 1 && !p.gsa && (p.gga || p.rmc)) {
        p.pdop = pdop;
        p.hdop = hdop;
        p.vdop = vdop;
        p.satsUsed = used;
        p.gsa = true;
        p.changed = true;
    }
}

void resetGsv()
{
    nmeaState.gsvLastMessage = 0;
    nmeaState.gsvTotal = 0;
}

void parseGSV(const char* text, int minFields)
{
    Fields f(text, minFields);
    constexpr int SATELLITES_PER_MESSAGE = 4;
    NmeaState& s = nmeaState;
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

// ---------------------------------------------------------------------------
// Dispatch by sentence type, whatever the talker.

struct SentenceType {
    char name[4];
    int minFields; // fewer and the sentence is not taken (a GSV also ends its sequence)
    void (*handler)(const char* fields, int minFields);
};

constexpr std::array<SentenceType, 4> SENTENCE_TYPES = {{
    {"GGA", 13, parseGGA}, // up to the age of the correction; the station may be left off
    {"RMC", 10, parseRMC}, // up to the magnetic variation; its letter may be left off
    {"GSA", 16, parseGSA}, // up to the HDOP; the VDOP may be left off
    {"GSV", 2, parseGSV},  // the message count and number
}};

// text: from the '$' to before the '*', terminated; length at least 6.
void dispatchSentence(const char* text, int length)
{
    const char* type = text + 3;
    for (const SentenceType& entry : SENTENCE_TYPES) {
        if (type[0] == entry.name[0] && type[1] == entry.name[1] && type[2] == entry.name[2]) {
            entry.handler(length > 6 ? text + 7 : text + 6, entry.minFields);
            return;
        }
    }
}

// A line ended by CR LF: take it when it ends in '*' and the matching checksum.
void finishSentence(char* line, int length, std::uint8_t runningXor)
{
    constexpr int SHORTEST_SENTENCE = 9; // "$" + five characters + "*hh"
    if (length < SHORTEST_SENTENCE || line[length - 3] != '*') {
        return;
    }
    int high = hexDigit(line[length - 2]);
    int low = hexDigit(line[length - 1]);
    if (high < 0 || low < 0) {
        return;
    }
    // The running XOR took in the '*' and the two digits as well.
    unsigned sum = runningXor ^ static_cast<unsigned char>('*') ^ static_cast<unsigned char>(line[length - 2])
        ^ static_cast<unsigned char>(line[length - 1]);
    if (sum != static_cast<unsigned>(high * 16 + low)) {
        return;
    }
    line[length - 3] = '\0';
    dispatchSentence(line, length - 3);
}

} // namespace

namespace {

// True when one of the eight bytes of w is below limit (limit at most 128).
// Bytes from 128 up count as text.
constexpr bool hasByteBelow(std::uint64_t w, unsigned limit)
{
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    return ((w - ONES * limit) & ~w & HIGHS) != 0;
}

std::uint8_t foldXor(std::uint64_t w)
{
    w ^= w >> 32;
    w ^= w >> 16;
    w ^= w >> 8;
    return static_cast<std::uint8_t>(w);
}

} // namespace

const NmeaState& nmeaParserState() { return nmeaState; }

void resetNmeaParser() { nmeaState = NmeaState {}; }

void parseNmeaBuffer(const char* bytes, long count)
{
    if (bytes == nullptr || count <= 0) {
        return;
    }
    NmeaState& s = nmeaState;
    char* line = s.line;
    int length = s.lineLength;
    bool crSeen = s.crSeen != 0;
    std::uint8_t sum = s.lineChecksum;
    const char* p = bytes;
    const char* const end = bytes + count;
    while (p < end) {
        // Inside a sentence, runs of text go eight bytes at a time until a
        // control byte or '$' (all of them at most '$') comes near.
        if (length > 0) {
            std::uint64_t wide = 0;
            while (end - p >= 8 && length <= NMEA_MAX_SENTENCE - 8) {
                std::uint64_t w = 0;
                std::memcpy(&w, p, sizeof w);
                if (hasByteBelow(w, '$' + 1)) {
                    break;
                }
                std::memcpy(line + length, &w, sizeof w);
                wide ^= w;
                length += 8;
                p += 8;
            }
            sum ^= foldXor(wide);
        }
        // Then byte by byte through the next eight.
        for (const char* stop = p + std::min<long>(8, end - p); p < stop; ++p) {
            char c = *p;
            if (static_cast<unsigned char>(c) <= '$') {
                if (c == '$') {
                    line[0] = '$';
                    length = 1;
                    crSeen = false;
                    sum = 0;
                    continue;
                }
                if (c == '\r') {
                    crSeen = crSeen || length > 0;
                    continue;
                }
                if (c == '\n') {
                    if (crSeen && length > 3) {
                        finishSentence(line, length, sum);
                        length = 0;
                        crSeen = false;
                    }
                    continue;
                }
            }
            if (length > 0) {
                if (length < NMEA_MAX_SENTENCE) {
                    line[length++] = c;
                    sum = static_cast<std::uint8_t>(sum ^ static_cast<unsigned char>(c));
                } else {
                    length = 0;
                    crSeen = false;
                }
            }
        }
    }
    s.lineLength = length;
    s.crSeen = crSeen ? 1 : 0;
    s.lineChecksum = sum;
    applyPendingBatch();
}

void setNmeaBatchDoneHook(void (*hook)()) { batchDoneHook = hook; }
