// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/airspace.h"

#include "base/fixed_format.h"
#include "base/log.h"
#include "base/text_file.h"
#include "geo/geodesy.h"
#include "geo/units.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string_view>

namespace {

// Coordinates are whole millionths of a degree in 32 bits. 180 degrees is 180,000,000, and even
// the difference of two longitudes, at most 360,000,000, fits an int32. The product of two such
// differences does not, so the geometry below widens to 64 bits before it multiplies.
constexpr double E6_PER_DEG = 1e6;
// Metres of one millionth of a degree of latitude on the program's sphere.
constexpr double M_PER_E6 = EARTH_RADIUS_M * RAD_PER_DEG / E6_PER_DEG;
// Arcs and circles become points at most this far apart along the arc, degrees.
constexpr double ARC_STEP_DEG = 2;
// Arcs and circles are drawn in a plane tangent at their centre: fine for
// the radii of airspaces, and refused beyond this radius.
constexpr double MAX_RADIUS_NM = 500;
// Limits beyond any altitude an aircraft flies, in decimetres.
constexpr std::int32_t LOW_DM = -100000000;
// Serves as the height of UNL and has to stay above what a file can state: parseLimit takes at
// most six digits, so the highest limit in metres is 999999 m or 9,999,990 dm, a tenth of this.
constexpr std::int32_t HIGH_DM = 100000000;
// Heights are compared in decimetres. Altitudes and margins arrive in metres and are multiplied by
// this; figures handed back to callers are divided by it again.
constexpr double DM_PER_M = 10;
// A fix's path is checked at most this far ahead (keeps the coordinates in range).
constexpr double MAX_LOOKAHEAD_S = 1800;
// The pieces a planned leg is split into: a straight line in degrees lies
// within a few metres of the great circle over this length.
constexpr double LEG_PIECE_M = 20000;
// The index's cells: a quarter of a degree, larger when the files cover so
// much of the earth that the cells would be too many.
constexpr std::int32_t CELL_E6 = 250000;
// cellStart has an entry for each cell whether an area lies there or not, so this bounds its
// memory: 65536 entries of 4 bytes are 256 KB.
constexpr std::int64_t MAX_CELLS = 65536;
// A bad line is quoted in the log up to this many characters.
constexpr std::size_t QUOTE_CHARS = 60;
// Longer lines are not airspace records.
constexpr std::size_t MAX_LINE = 4096;

// An area owns no memory. Its outline is the run of pointCount entries of store.points from
// firstPoint, and its texts are offsets into store.pool. Offsets stay right when those containers
// grow and move, where pointers would dangle. Points and texts may therefore be cut off at the
// end, as a dropped area or a failed load does, but not taken out of the middle.
struct Area {
    std::uint32_t firstPoint = 0;
    std::uint32_t pointCount = 0;
    // The south-west and north-east corners of the outline's box. Latitude and longitude are taken
    // separately, so a corner need not be a point of the outline.
    AirspacePoint min;
    AirspacePoint max;
    std::uint32_t name = 0; // offsets into the text pool
    std::uint32_t frequency = 0;
    std::uint32_t station = 0;
    AirspaceLimit floor;
    AirspaceLimit ceiling;
    std::int32_t floorDm = 0; // the limits in decimetres: above sea level, or above ground for AGL
    std::int32_t ceilDm = 0;
    std::int8_t classWord = AIRSPACE_WORD_OTHER;
    // -1 while the area has no type record; AirspaceWarns then goes by the class alone.
    std::int8_t typeWord = -1;
};

// The state of one airspace's warning between fixes.
struct Held {
    int status = 0;          // 0 none, else an AirspaceProximity
    double clearSince = -1;  // time since which the path has been lower than status; -1 not
    AirspaceWarning last;    // the figures of the last fix at status
    std::uint32_t checked = 0; // the check (stamp) that last looked at it
    bool acknowledged = false; // silent until clear for AIRSPACE_ACK_CLEAR_S
    double ackClearSince = -1; // time since which an acknowledged one has been clear; -1 not
};

// Holds all that is loaded and the state of the warnings. The Reader appends to areas, points and
// pool; the index, stamp and held are derived from areas and have to be made anew when areas
// changes, as AirspaceLoadFile does. stamp and held are indexed by area id without a range check.
struct Store {
    std::vector<Area> areas;
    std::vector<AirspacePoint> points;
    std::string pool = std::string(1, '\0'); // every text ends with a zero; offset 0 is ""
    // The index: cell (row, col) lists the areas whose box overlaps it.
    std::int32_t gridLat0 = 0;
    std::int32_t gridLon0 = 0;
    std::int32_t cellE6 = CELL_E6;
    int rows = 0;
    int cols = 0;
    // The ids of cell i are cellIds[cellStart[i]] up to, not including, cellIds[cellStart[i + 1]].
    // That is why there is one entry more than there are cells.
    std::vector<std::uint32_t> cellStart;
    std::vector<std::uint32_t> cellIds;
    std::string status;
    // The per-fix check's own (its thread only).
    std::vector<std::uint32_t> stamp;
    // The number of the current check. An area whose stamp equals it has been looked at already,
    // so nothing has to be cleared between fixes.
    std::uint32_t stampNow = 0;
    std::vector<Held> held;
    // Ids of the areas whose warning state is not settled: a status above 0, or acknowledged and
    // not yet clear for long enough. An id stands here once; AirspaceCheckFix adds it only when
    // neither was true before.
    std::vector<int> active;
    Held ceilingHeld;
    // Scratch room of insideParts, kept from fix to fix so that its memory is used again.
    std::vector<double> crossings;
};

Store store;

// ---- texts ---------------------------------------------------------------

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The result is a view into the same characters, so it lives no longer than the text it was given.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\r' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// Compares without regard to case, for the letters A to Z only; other bytes have to be equal.
bool sameWord(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

std::uint32_t poolText(std::string_view text)
{
    // An absent text shares offset 0, the zero the pool starts with, and takes no room. The first
    // real text starts at offset 1: with "CTR" there, four bytes with its zero, the next one
    // starts at 5.
    if (text.empty()) {
        return 0;
    }
    auto at = static_cast<std::uint32_t>(store.pool.size());
    store.pool.append(text);
    store.pool.push_back('\0');
    return at;
}

// 1611 as "1,611".
std::string grouped(long long n)
{
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits still to come are a multiple of three: in 1611 at i = 1,
        // with three left. Testing i > 0 keeps 611 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out.push_back(',');
        }
        out.push_back(digits[i]);
    }
    return n < 0 ? "-" + out : out;
}

// A line of the file as the log may quote it: printable ASCII, shortened.
std::string quotable(std::string_view line)
{
    std::string out;
    for (char c : line.substr(0, QUOTE_CHARS)) {
        // Replaced byte by byte, so a letter that UTF-8 writes in two bytes shows as two question
        // marks. Where char is signed, bytes from 0x80 are negative and fail the first comparison;
        // where it is unsigned, they fail the second.
        out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    if (line.size() > QUOTE_CHARS) {
        out += "...";
    }
    return out;
}

// The first date written as YYYY-MM-DD or YYYY/MM/DD in text, as YYYY-MM-DD.
std::string dateIn(std::string_view text)
{
    for (std::size_t i = 0; i + 10 <= text.size(); ++i) {
        std::string_view d = text.substr(i, 10);
        const char sep = d[4];
        // The characters before and after the ten must not be digits, so that a piece of a longer
        // number is not taken for a date.
        if ((sep == '-' || sep == '/') && d[7] == sep && isDigit(d[0]) && isDigit(d[1]) && isDigit(d[2]) &&
            isDigit(d[3]) && isDigit(d[5]) && isDigit(d[6]) && isDigit(d[8]) && isDigit(d[9]) &&
            (i == 0 || !isDigit(text[i - 1])) && (i + 10 == text.size() || !isDigit(text[i + 10]))) {
            int month = (d[5] - '0') * 10 + (d[6] - '0');
            int day = (d[8] - '0') * 10 + (d[9] - '0');
            // Checks the ranges, not the length of the month. When it fails, the search goes on
            // further along the text.
            if (month >= 1 && month <= 12 && day >= 1 && day <= 31) {
                std::string out(d);
                out[4] = out[7] = '-';
                return out;
            }
        }
    }
    return {};
}

// ---- field readers -------------------------------------------------------

// Reads the text of an OpenAir record a field at a time; each read skips the
// blanks before its field and fails without moving when the field is not there.
class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}

    bool atEnd()
    {
        skipBlanks();
        return s_.empty();
    }

    bool literal(char c)
    {
        skipBlanks();
        if (!s_.empty() && upper(s_.front()) == upper(c)) {
            s_.remove_prefix(1);
            return true;
        }
        return false;
    }

    // A decimal number, optionally signed and with a fraction.
    bool number(double& out)
    {
        skipBlanks();
        std::size_t i = 0;
        bool negative = false;
        if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) {
            negative = s_[i] == '-';
            ++i;
        }
        // The digits are gathered as one whole number with a count of those after the point, and
        // divided once at the end: "12.5" gives 125 and 1, so 125 / 10. With at most 15 digits the
        // number is below 2^53 and a double holds it exactly, which digit by digit sums of tenths
        // would not give.
        std::int64_t mantissa = 0;
        int digits = 0;
        int fraction = 0;
        bool seenPoint = false;
        for (; i < s_.size(); ++i) {
            char c = s_[i];
            if (c == '.' && !seenPoint) {
                seenPoint = true;
                continue;
            }
            if (!isDigit(c)) {
                break;
            }
            // From the sixteenth digit on, decimals are dropped, as they no longer matter, but a
            // digit before the point refuses the number. Leading zeros count as digits too.
            if (digits < 15) {
                mantissa = mantissa * 10 + (c - '0');
                fraction += seenPoint ? 1 : 0;
            } else if (!seenPoint) {
                return false; // too big for any airspace value
            }
            ++digits;
        }
        // Catches a text with no number at all, also a lone sign or point.
        if (digits == 0) {
            return false;
        }
        constexpr double POW10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        out = static_cast<double>(mantissa) / POW10[fraction];
        if (negative) {
            out = -out;
        }
        s_.remove_prefix(i);
        return true;
    }

    // One coordinate, D:M[:S] with decimals on the last part, then its
    // hemisphere letter; in millionths of a degree, positive for positive.
    bool coordinate(int maxDegrees, char positive, char negative, std::int32_t& out)
    {
        // Works on a copy and stores it back only after the hemisphere letter and the range are
        // accepted, so a coordinate that fails half-way leaves the scanner where it was.
        Scanner at = *this;
        at.skipBlanks();
        std::int32_t degrees = 0;
        std::int32_t minutes = 0;
        std::int32_t tenThousandthSeconds = 0;
        if (!at.whole(degrees, 3) || !at.take(':')) {
            return false;
        }
        std::int32_t minutePart = 0;
        if (!at.whole(minutePart, 2)) {
            return false;
        }
        minutes = minutePart;
        if (at.peek('.')) {
            // decimal minutes, no seconds
            at.take('.');
            std::int32_t millionths = 0;
            if (!at.fraction(millionths, 6)) {
                return false;
            }
            // A millionth of a minute is 0.6 ten-thousandths of a second, and the 5 rounds to the
            // nearest. For 30.5 minutes the fraction is 500000, giving 300000, which is 30
            // seconds.
            tenThousandthSeconds = (millionths * 6 + 5) / 10;
        } else if (at.take(':')) {
            std::int32_t seconds = 0;
            if (!at.whole(seconds, 2) || seconds >= 60) {
                return false;
            }
            std::int32_t tenThousandths = 0;
            if (at.take('.') && !at.fraction(tenThousandths, 4)) {
                return false;
            }
            tenThousandthSeconds = seconds * 10000 + tenThousandths;
        }
        if (minutes >= 60) {
            return false;
        }
        at.skipBlanks();
        if (at.s_.empty()) {
            return false;
        }
        char hemisphere = upper(at.s_.front());
        if (hemisphere != positive && hemisphere != negative) {
            return false;
        }
        at.s_.remove_prefix(1);
        // Below the degree in ten-thousandths of an arc second, 36 of them a
        // millionth of a degree: 32 bits, whose division by a constant needs
        // no library call on the device.
        const auto below = static_cast<std::uint32_t>(minutes * 600000 + tenThousandthSeconds);
        // Exactly 90 or 180 degrees is accepted, anything beyond is not. The later box and index
        // arithmetic counts on this range.
        if (degrees > maxDegrees || (degrees == maxDegrees && below > 0)) {
            return false;
        }
        // For 47:30:00 the part below the degree is 30 * 600000 = 18,000,000, and divided by 36
        // that is 500,000, so the result is 47,500,000. The 18 rounds to the nearest, before the
        // sign is set, so that north and south round alike. A part that rounds up to 1,000,000
        // simply carries into the next degree.
        const auto e6 = static_cast<std::int32_t>(degrees * 1000000 + (below + 18) / 36);
        out = hemisphere == positive ? e6 : -e6;
        *this = at;
        return true;
    }

    bool point(AirspacePoint& out)
    {
        AirspacePoint p;
        // Both coordinates or nothing: if the longitude fails, neither out nor the scanner has
        // changed.
        Scanner at = *this;
        if (!at.coordinate(90, 'N', 'S', p.latE6) || !at.coordinate(180, 'E', 'W', p.lonE6)) {
            return false;
        }
        *this = at;
        out = p;
        return true;
    }

    std::string_view rest() const { return s_; }

private:
    void skipBlanks()
    {
        while (!s_.empty() && isBlank(s_.front())) {
            s_.remove_prefix(1);
        }
    }
    bool peek(char c) const { return !s_.empty() && s_.front() == c; }
    bool take(char c)
    {
        if (peek(c)) {
            s_.remove_prefix(1);
            return true;
        }
        return false;
    }
    // 1 to maxDigits digits, no blanks before.
    bool whole(std::int32_t& out, int maxDigits)
    {
        int n = 0;
        std::int32_t v = 0;
        while (n < static_cast<int>(s_.size()) && isDigit(s_[static_cast<std::size_t>(n)])) {
            // One digit too many fails the read; stopping there would leave the rest of the number
            // to be taken for something else.
            if (n == maxDigits) {
                return false;
            }
            v = v * 10 + (s_[static_cast<std::size_t>(n)] - '0');
            ++n;
        }
        if (n == 0) {
            return false;
        }
        s_.remove_prefix(static_cast<std::size_t>(n));
        out = v;
        return true;
    }
    // The digits after a decimal point in units of 10^-places (more digits are dropped).
    bool fraction(std::int32_t& out, int places)
    {
        int n = 0;
        std::int32_t v = 0;
        while (n < static_cast<int>(s_.size()) && isDigit(s_[static_cast<std::size_t>(n)])) {
            if (n < places) {
                v = v * 10 + (s_[static_cast<std::size_t>(n)] - '0');
            }
            ++n;
        }
        if (n == 0) {
            return false;
        }
        // Fills up with zeros to the full number of places: ".5" read to six places is 500000.
        for (int k = n; k < places; ++k) {
            v *= 10;
        }
        s_.remove_prefix(static_cast<std::size_t>(n));
        out = v;
        return true;
    }

    // The part not read yet, a view into the caller's text. Copying a Scanner copies just this
    // view, which makes the trial reads above cheap.
    std::string_view s_;
};

// A floor or ceiling: GND, SFC, UNL, UNLIM, FL65, FL 65, 1500, 1500 ft,
// 1500FT AMSL, 450 m MSL, 1000 ft AGL, 300 m ASFC, 2000 ALT, in any case.
bool parseLimit(std::string_view text, AirspaceLimit& out)
{
    // The text as words and whole numbers ("5000FT" is 5000 and FT).
    struct Token {
        std::string_view text;
        bool numeric;
    };
    // The longest form accepted below has three tokens, such as 1500 FT AMSL; six leave room, and
    // a text with more is refused at once.
    Token tokens[6];
    int count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (isBlank(text[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        // The first character decides whether the token runs over digits or letters, which splits
        // "5000FT" without a blank. Any other character, such as a point or a minus sign, refuses
        // the limit, so 1500.5 is not read as 1500.
        bool numeric = isDigit(text[i]);
        if (!numeric && !isLetter(text[i])) {
            return false;
        }
        while (i < text.size() && (numeric ? isDigit(text[i]) : isLetter(text[i]))) {
            ++i;
        }
        if (count == 6) {
            return false;
        }
        tokens[count++] = {text.substr(start, i - start), numeric};
    }
    if (count == 0) {
        return false;
    }
    auto word = [&](int k, std::initializer_list<const char*> words) {
        if (k >= count || tokens[k].numeric) {
            return false;
        }
        for (const char* w : words) {
            if (sameWord(tokens[k].text, w)) {
                return true;
            }
        }
        return false;
    };
    auto value = [&](int k, std::int32_t& v) {
        // Six digits at most keep v within 32 bits and the limit below HIGH_DM.
        if (k >= count || !tokens[k].numeric || tokens[k].text.size() > 6) {
            return false;
        }
        v = 0;
        for (char c : tokens[k].text) {
            v = v * 10 + (c - '0');
        }
        return true;
    };
    AirspaceLimit limit;
    // GND and SFC mean the ground itself only when they stand alone. After a number they are a
    // reference like AGL, which is handled further down: "1000 ft GND" is 1000 ft above ground.
    if (count == 1 && word(0, {"GND", "SFC"})) {
        limit.ref = ASP_REF_GND;
    } else if (count == 1 && word(0, {"UNL", "UNLIM", "UNLIMITED"})) {
        limit.ref = ASP_REF_UNL;
    } else if (count == 2 && word(0, {"FL"}) && tokens[1].text.size() <= 3 && value(1, limit.value)) {
        limit.ref = ASP_REF_FL;
    } else if (value(0, limit.value)) {
        int k = 1;
        if (word(k, {"FT", "F", "FEET"})) {
            ++k;
        } else if (word(k, {"M", "MTR", "METERS", "METRES"})) {
            limit.metres = true;
            ++k;
        }
        // A number with no reference counts from sea level, and one with no unit is in feet:
        // "1500" is 1500 ft MSL.
        limit.ref = ASP_REF_MSL;
        if (word(k, {"MSL", "AMSL", "ALT"})) {
            ++k;
        } else if (word(k, {"AGL", "ASFC", "GND", "SFC"})) {
            limit.ref = ASP_REF_AGL;
            ++k;
        }
        // A word left over refuses the whole limit instead of being ignored, as it might change
        // what the number means.
        if (k != count) {
            return false;
        }
    } else {
        return false;
    }
    out = limit;
    return true;
}

// The limit's decimetres above sea level (MSL, FL) or above ground (AGL).
std::int32_t limitDm(const AirspaceLimit& limit)
{
    switch (limit.ref) {
    case ASP_REF_MSL:
    case ASP_REF_AGL:
        // 1500 ft is 1500 * 0.3048 * 10 = 4572 dm. The value is the same for MSL and AGL; adding
        // the ground's height for AGL is left to the caller.
        return static_cast<std::int32_t>(std::lround(limit.value * (limit.metres ? 1.0 : M_PER_FT) * DM_PER_M));
    case ASP_REF_FL:
        // A flight level counts as hundreds of feet above sea level, whatever the air pressure:
        // FL65 is 6500 ft, 19812 dm. marginDm gives such limits a margin of their own.
        return static_cast<std::int32_t>(std::lround(limit.value * 100 * M_PER_FT * DM_PER_M));
    case ASP_REF_GND:
        return 0;
    case ASP_REF_UNL:
        break;
    }
    return HIGH_DM;
}

// ---- reading a file ------------------------------------------------------

// A record's one or two letters (upper case; a blank for none) as one number.
constexpr int recordKey(char first, char second) { return first << 8 | second; }

// Turns the bytes of one file into areas of the store. feed cuts them into lines, endLine counts
// these, and handle passes each record to its handler. Points go straight to store.points, while
// the rest of an area gathers in area_ until the next AC or finish closes it. Without finish, the
// last area and a last line without a line end would be lost. The report is held by reference and
// has to outlive the reader.
class Reader {
public:
    explicit Reader(AirspaceFileReport& report) : report_(report) { line_.reserve(256); }

    // The bytes of the file in order, a piece at a time.
    // A line that lies whole in a piece is read where it lies; only one
    // that a piece's end cuts is gathered in line_.
    void feed(std::string_view piece)
    {
        const char* at = piece.data();
        const char* const end = at + piece.size();
        // A CR that ended the last piece has already closed its line. An LF that opens this one
        // belongs to it and is skipped, or it would count as an empty line and shift the line
        // numbers in the report. An empty piece leaves the flag set.
        if (afterCr_ && at < end) {
            afterCr_ = false;
            if (*at == '\n') {
                ++at;
            }
        }
        while (at < end) {
            const char* eol = at;
            while (eol < end && *eol != '\n' && *eol != '\r') {
                ++eol;
            }
            const auto length = static_cast<std::size_t>(eol - at);
            // The rest of the piece has no line end yet, so it is kept until a later piece or
            // finish completes it.
            if (eol == end) {
                gather(at, length);
                return;
            }
            if (line_.empty() && !tooLong_) {
                endLine(std::string_view(at, std::min(length, MAX_LINE)), length > MAX_LINE);
            } else {
                gather(at, length);
                endLine(line_, tooLong_);
                line_.clear();
                tooLong_ = false;
            }
            at = eol + 1;
            if (*eol == '\r') {
                if (at == end) {
                    afterCr_ = true;
                } else if (*at == '\n') {
                    ++at;
                }
            }
        }
    }

    void finish()
    {
        if (!line_.empty() || tooLong_) {
            endLine(line_, tooLong_);
        }
        closeArea();
    }

private:
    void gather(const char* text, std::size_t length)
    {
        // line_ never grows beyond MAX_LINE, however long the line in the file is; tooLong_
        // remembers that something was left out.
        const std::size_t room = MAX_LINE - line_.size();
        line_.append(text, std::min(length, room));
        tooLong_ = tooLong_ || length > room;
    }

    void endLine(std::string_view text, bool tooLong)
    {
        ++lineNumber_;
        if (tooLong) {
            badLine(text);
        } else {
            handle(text);
        }
    }

    void badLine(std::string_view text)
    {
        ++report_.badLines;
        if (report_.firstBadLine == 0) {
            report_.firstBadLine = lineNumber_;
            report_.firstBadText = quotable(trim(text));
        }
        // One bad line condemns the whole airspace: an outline lacking a point, or a limit not
        // understood, would warn in the wrong place. The reader goes on through its other lines,
        // so that they are counted too.
        if (open_) {
            areaBad_ = true;
        }
    }

    void handle(std::string_view raw)
    {
        std::string_view text = trim(raw);
        if (text.empty()) {
            return;
        }
        if (text.front() == '*') {
            // Comments after the first AC are not searched, as a date there may belong to a single
            // airspace and not to the file.
            if (!seenArea_ && report_.date.empty()) {
                report_.date = dateIn(text);
            }
            return;
        }
        // The record: one or two letters, then a blank, '=' or the end.
        std::size_t n = 0;
        // Looks at up to three letters, so that a longer word gives n = 3 and is refused below
        // instead of being taken for its first two letters.
        while (n < text.size() && n < 3 && isLetter(text[n])) {
            ++n;
        }
        if (n == 0 || n > 2 || (n < text.size() && !isBlank(text[n]) && text[n] != '=')) {
            badLine(text);
            return;
        }
        const int key = recordKey(upper(text[0]), n == 2 ? upper(text[1]) : ' ');
        std::string_view rest = trim(text.substr(n));
        if (key == recordKey('A', 'C')) {
            // The order matters: closeArea still needs the finished area in area_, openArea then
            // empties it, and the class can be set only after that.
            closeArea();
            openArea();
            area_.classWord = static_cast<std::int8_t>(airspaceWordIndex(firstWord(rest)));
            return;
        }
        struct Rule {
            int key;
            bool text; // kept whole; the other records may end in a comment
            bool (Reader::*handler)(std::string_view);
        };
        static constexpr Rule RULES[] = {
            {recordKey('D', 'P'), false, &Reader::polygonPoint}, {recordKey('V', ' '), false, &Reader::variable},
            {recordKey('D', 'B'), false, &Reader::arcByPoints},  {recordKey('D', 'A'), false, &Reader::arcByAngles},
            {recordKey('D', 'C'), false, &Reader::circle},       {recordKey('A', 'N'), true, &Reader::name},
            {recordKey('A', 'Y'), true, &Reader::type},          {recordKey('A', 'L'), false, &Reader::floor},
            {recordKey('A', 'H'), false, &Reader::ceiling},      {recordKey('A', 'F'), true, &Reader::frequency},
            {recordKey('A', 'R'), true, &Reader::frequency},     {recordKey('A', 'G'), true, &Reader::station},
        };
        for (const Rule& rule : RULES) {
            if (rule.key != key) {
                continue;
            }
            // Cuts a comment from the end of the line. Names, types, frequencies and stations keep
            // their '*', as it may be part of the text.
            if (!rule.text) {
                if (std::size_t star = rest.find('*'); star != std::string_view::npos) {
                    rest = trim(rest.substr(0, star));
                }
            }
            // A known record before the first AC is a bad line as well. The test of open_ comes
            // first, so that no handler runs without an area to fill.
            if (!open_ || !(this->*rule.handler)(rest)) {
                badLine(text);
            }
            return;
        }
        // Other records (labels, styles, activation times, airways) are not needed.
    }


    static std::string_view firstWord(std::string_view s)
    {
        s = trim(s);
        std::size_t end = 0;
        while (end < s.size() && !isBlank(s[end])) {
            ++end;
        }
        return s.substr(0, end);
    }

    void openArea()
    {
        open_ = true;
        seenArea_ = true;
        areaBad_ = false;
        haveFloor_ = haveCeiling_ = false;
        // Neither the centre nor the direction carries over to the next airspace: each one that
        // has arcs or circles needs its own V X=, and turns clockwise until told otherwise.
        haveCentre_ = false;
        clockwise_ = true;
        areaLine_ = lineNumber_;
        area_ = Area {};
        // Points from here to the end of store.points belong to the open area, so dropping it is a
        // matter of cutting the vector back to this size.
        area_.firstPoint = static_cast<std::uint32_t>(store.points.size());
        name_.clear();
        frequency_.clear();
        station_.clear();
    }

    void closeArea()
    {
        if (!open_) {
            return;
        }
        open_ = false;
        // A closing point repeating the first is dropped.
        auto count = static_cast<std::uint32_t>(store.points.size()) - area_.firstPoint;
        if (count > 1) {
            const AirspacePoint& first = store.points[area_.firstPoint];
            const AirspacePoint& last = store.points.back();
            // The geometry joins the last point to the first by itself, so a repeated one would
            // only add an edge without length. It goes before the count is tested: a triangle
            // written with four points keeps three, while a line there and back is left with two
            // and is refused.
            if (first.latE6 == last.latE6 && first.lonE6 == last.lonE6) {
                store.points.pop_back();
                --count;
            }
        }
        if (areaBad_ || !haveFloor_ || !haveCeiling_ || count < 3) {
            ++report_.skipped;
            // An area with a bad line was counted when that line was read. Here no line was wrong,
            // so the AC line stands for the missing limit or points.
            if (!areaBad_) {
                // Nothing wrong with a line, something missing: point at the airspace.
                ++report_.badLines;
                if (report_.firstBadLine == 0) {
                    report_.firstBadLine = areaLine_;
                    report_.firstBadText = quotable(name_.empty() ? std::string_view("AC") : name_);
                }
            }
            store.points.resize(area_.firstPoint);
            return;
        }
        area_.pointCount = count;
        area_.min = area_.max = store.points[area_.firstPoint];
        for (std::uint32_t i = area_.firstPoint; i < area_.firstPoint + count; ++i) {
            const AirspacePoint& p = store.points[i];
            area_.min.latE6 = std::min(area_.min.latE6, p.latE6);
            area_.min.lonE6 = std::min(area_.min.lonE6, p.lonE6);
            area_.max.latE6 = std::max(area_.max.latE6, p.latE6);
            area_.max.lonE6 = std::max(area_.max.lonE6, p.lonE6);
        }
        // The texts enter the pool only now that the area is accepted, so a dropped one leaves
        // nothing behind.
        area_.name = poolText(name_);
        area_.frequency = poolText(frequency_);
        area_.station = poolText(station_);
        // A floor on the ground is put far below everything, so that an altitude somewhat under
        // the assumed ground height still counts as above the floor. A ceiling at ground level is
        // dealt with in verticalOf, where the ground's height is known.
        area_.floorDm = area_.floor.ref == ASP_REF_GND ? LOW_DM : limitDm(area_.floor);
        area_.ceilDm = limitDm(area_.ceiling);
        store.areas.push_back(area_);
        ++report_.loaded;
    }

    bool name(std::string_view rest)
    {
        name_.assign(rest);
        return true;
    }
    bool type(std::string_view rest)
    {
        area_.typeWord = static_cast<std::int8_t>(airspaceWordIndex(firstWord(rest)));
        return true;
    }
    bool frequency(std::string_view rest)
    {
        // The first frequency that is not empty stays, whichever of the two records brings it. For
        // the name and the station the last record counts.
        if (frequency_.empty()) {
            frequency_.assign(rest);
        }
        return true;
    }
    bool station(std::string_view rest)
    {
        station_.assign(rest);
        return true;
    }
    bool floor(std::string_view rest)
    {
        haveFloor_ = parseLimit(rest, area_.floor);
        return haveFloor_;
    }
    bool ceiling(std::string_view rest)
    {
        haveCeiling_ = parseLimit(rest, area_.ceiling);
        return haveCeiling_;
    }

    void addPoint(AirspacePoint p)
    {
        // Looks only at points of this area; without the size test the first point would be
        // compared with the last one of the area before. Repeats arise where an arc begins at the
        // point just written.
        if (store.points.size() > area_.firstPoint) {
            const AirspacePoint& last = store.points.back();
            if (last.latE6 == p.latE6 && last.lonE6 == p.lonE6) {
                return;
            }
        }
        store.points.push_back(p);
    }

    bool polygonPoint(std::string_view rest)
    {
        Scanner s(rest);
        AirspacePoint p;
        if (!s.point(p) || !s.atEnd()) {
            return false;
        }
        addPoint(p);
        return true;
    }

    // V X=<point> (the centre of the arcs and circles that follow) and
    // V D=+ or - (their direction: clockwise, anticlockwise). Other
    // variables (airway width, zoom) are not needed.
    bool variable(std::string_view rest)
    {
        Scanner s(rest);
        if (s.literal('X')) {
            AirspacePoint c;
            if (!s.literal('=') || !s.point(c) || !s.atEnd()) {
                return false;
            }
            centre_ = c;
            haveCentre_ = true;
            return true;
        }
        if (s.literal('D')) {
            if (!s.literal('=')) {
                return false;
            }
            if (s.literal('+')) {
                clockwise_ = true;
            } else if (s.literal('-')) {
                clockwise_ = false;
            } else {
                return false;
            }
            // The direction has been changed already if something follows the sign, but the line
            // is then bad and the area will be dropped.
            return s.atEnd();
        }
        return true;
    }

    static bool goodRadius(double nm) { return nm > 0 && nm <= MAX_RADIUS_NM; }

    // The plane tangent at the centre: metres east and north of it.
    struct Plane {
        AirspacePoint centre;
        double tanLat = 0;
        double e6PerMLon = 1 / M_PER_E6; // at the centre's latitude
        double secondOrder = 0.5;        // 1/2 + tan^2 of it
        // Millionths of a degree of longitude per metre east on the way from
        // the centre to a point dNorthM north of it: at the latitude half-way,
        // the secant to the second order, with multiplications only (a
        // division costs a library call on the device). A circle of 6 NM
        // comes out round within millimetres, one of 27 NM within 0.2 m.
        double e6PerMEast(double dNorthM) const
        {
            constexpr double HALF_PER_RADIUS = 0.5 / EARTH_RADIUS_M;
            const double d = dNorthM * HALF_PER_RADIUS;
            return e6PerMLon * (1 + tanLat * d + secondOrder * d * d);
        }
    };
    bool plane(Plane& out) const
    {
        // Near the poles the cosine of the latitude goes to zero and its inverse without bound, so
        // arcs centred beyond 89 degrees are refused.
        if (!haveCentre_ || centre_.latE6 > 89000000 || centre_.latE6 < -89000000) {
            return false;
        }
        const double lat = deg2rad(centre_.latE6 / E6_PER_DEG);
        const double cosLat = std::cos(lat);
        out.centre = centre_;
        out.tanLat = std::sin(lat) / cosLat;
        out.e6PerMLon = 1 / (M_PER_E6 * cosLat);
        out.secondOrder = 0.5 + out.tanLat * out.tanLat;
        return true;
    }

    // Points from startDeg over sweepDeg (clockwise positive) at radii going
    // from r1M to r2M, at most ARC_STEP_DEG apart: the first point when
    // first, the last one when last, every one between.
    void arcPoints(const Plane& pl, double r1M, double r2M, double startDeg, double sweepDeg, bool first, bool last)
    {
        // The tiny subtraction keeps a rounding error from adding a step: 90 degrees gives 45
        // steps even if the quotient comes out a hair above. A sweep of 5 degrees gives 3 steps of
        // 1.67 degrees.
        int steps = static_cast<int>(std::ceil(std::fabs(sweepDeg) / ARC_STEP_DEG - 1e-9));
        steps = std::max(steps, 1);
        const double stepRad = deg2rad(sweepDeg / steps);
        // The direction turned step by step: one sine and cosine for the whole arc.
        double c = std::cos(deg2rad(startDeg));
        double s = std::sin(deg2rad(startDeg));
        const double cs = std::cos(stepRad);
        const double ss = std::sin(stepRad);
        // For a circle the last point would repeat the first, so its 180 steps give the points 0
        // to 179.
        const int end = last ? steps : steps - 1;
        // The radius moves evenly from r1M to r2M, so that an arc between two points whose
        // distances from the centre differ a little still meets both without a jump.
        const double dr = (r2M - r1M) / steps;
        constexpr double E6_PER_M = 1 / M_PER_E6;
        double r = r1M;
        for (int i = 0; i <= end; ++i) {
            if (i > 0 || first) {
                AirspacePoint p;
                const double north = r * c;
                p.latE6 = pl.centre.latE6 + roundToInt(north * E6_PER_M);
                p.lonE6 = pl.centre.lonE6 + roundToInt(r * s * pl.e6PerMEast(north));
                addPoint(p);
            }
            // The sum formulas for sine and cosine turn the direction by one step. nc waits in a
            // variable because the new sine still needs the old cosine.
            const double nc = c * cs - s * ss;
            s = s * cs + c * ss;
            c = nc;
            r += dr;
        }
    }

    // The sweep from a to b in the arc's direction, degrees: (0, 360] when
    // full may be asked for, else [0, 360).
    double sweep(double a, double b, bool fullWhenSame) const
    {
        // From 350 to 10 degrees clockwise: 10 - 350 = -340, and adding 360 gives 20.
        // Anticlockwise it is 350 - 10 = 340, returned as -340.
        double d = clockwise_ ? b - a : a - b;
        d = std::fmod(d, 360.0);
        if (d < 0) {
            d += 360;
        }
        // Equal start and end angles mean a full circle for DA. For DB they mean two points in the
        // same direction from the centre, with no arc between them.
        if (d < 1e-9 && fullWhenSame) {
            d = 360;
        }
        return clockwise_ ? d : -d;
    }

    // DA radius, start, end: an arc about the centre, radius in NM, angles
    // true degrees from the centre.
    bool arcByAngles(std::string_view rest)
    {
        Scanner s(rest);
        double radiusNm = 0;
        double a = 0;
        double b = 0;
        Plane pl;
        if (!s.number(radiusNm) || !s.literal(',') || !s.number(a) || !s.literal(',') || !s.number(b) ||
            !s.atEnd() || !goodRadius(radiusNm) || !plane(pl)) {
            return false;
        }
        const double r = radiusNm * M_PER_NM;
        // The plane's directions turn from the true bearings as the meridians
        // converge: by half the convergence between the centre and the point.
        auto planeAngle = [&](double trueDeg) {
            return trueDeg + rad2deg(r / EARTH_RADIUS_M * pl.tanLat * std::sin(deg2rad(trueDeg)) / 2);
        };
        const double from = planeAngle(a);
        arcPoints(pl, r, r, from, sweep(from, planeAngle(b), true), true, true);
        return true;
    }

    // DB point1, point2: an arc about the centre from one point to the other.
    bool arcByPoints(std::string_view rest)
    {
        Scanner s(rest);
        AirspacePoint p1;
        AirspacePoint p2;
        Plane pl;
        if (!s.point(p1) || !s.literal(',') || !s.point(p2) || !s.atEnd() || !plane(pl)) {
            return false;
        }
        auto polar = [&](const AirspacePoint& p, double& r, double& angleDeg) {
            const double north = (p.latE6 - pl.centre.latE6) * M_PER_E6;
            // north has to be known first, as the scale of the longitude depends on it. atan2
            // takes east before north, which makes the angle a bearing: 0 is north, 90 is east.
            const double east = (p.lonE6 - pl.centre.lonE6) / pl.e6PerMEast(north);
            r = std::sqrt(north * north + east * east);
            angleDeg = rad2deg(std::atan2(east, north));
        };
        double r1 = 0;
        double r2 = 0;
        double a = 0;
        double b = 0;
        polar(p1, r1, a);
        polar(p2, r2, b);
        // A point at the centre has no direction to start an arc from. Written with a negation,
        // the test refuses a NaN as well.
        if (!(r1 > 0) || !(r2 > 0) || r1 > MAX_RADIUS_NM * M_PER_NM || r2 > MAX_RADIUS_NM * M_PER_NM) {
            return false;
        }
        // The ends exactly as written, the points between on the arc.
        addPoint(p1);
        arcPoints(pl, r1, r2, a, sweep(a, b, false), false, false);
        addPoint(p2);
        return true;
    }

    // DC radius: a circle about the centre, radius in NM.
    bool circle(std::string_view rest)
    {
        Scanner s(rest);
        double radiusNm = 0;
        Plane pl;
        if (!s.number(radiusNm) || !s.atEnd() || !goodRadius(radiusNm) || !plane(pl)) {
            return false;
        }
        const double r = radiusNm * M_PER_NM;
        arcPoints(pl, r, r, 0, 360, true, false);
        return true;
    }

    AirspaceFileReport& report_;
    std::string line_;
    bool afterCr_ = false;
    bool tooLong_ = false;
    int lineNumber_ = 0;
    bool seenArea_ = false;
    bool open_ = false;
    bool areaBad_ = false;
    bool haveFloor_ = false;
    bool haveCeiling_ = false;
    bool haveCentre_ = false;
    bool clockwise_ = true;
    int areaLine_ = 0;
    AirspacePoint centre_;
    Area area_;
    std::string name_;
    std::string frequency_;
    std::string station_;
};

// ---- the index -----------------------------------------------------------

int cellCol(std::int32_t lonE6)
{
    // With the grid starting at 5,000,000 and cells of 250,000, longitude 5,600,000 falls in
    // column 2. Clamping puts whatever lies outside in the edge cells, so callers have to rule out
    // boxes wholly off the grid first. There must be at least one column.
    return std::clamp(static_cast<int>((std::int64_t {lonE6} - store.gridLon0) / store.cellE6), 0, store.cols - 1);
}
int cellRow(std::int32_t latE6)
{
    return std::clamp(static_cast<int>((std::int64_t {latE6} - store.gridLat0) / store.cellE6), 0, store.rows - 1);
}

void buildIndex()
{
    store.cellStart.clear();
    store.cellIds.clear();
    store.rows = store.cols = 0;
    if (store.areas.empty()) {
        return;
    }
    AirspacePoint lo = store.areas.front().min;
    AirspacePoint hi = store.areas.front().max;
    for (const Area& a : store.areas) {
        lo.latE6 = std::min(lo.latE6, a.min.latE6);
        lo.lonE6 = std::min(lo.lonE6, a.min.lonE6);
        hi.latE6 = std::max(hi.latE6, a.max.latE6);
        hi.lonE6 = std::max(hi.lonE6, a.max.lonE6);
    }
    store.gridLat0 = lo.latE6;
    store.gridLon0 = lo.lonE6;
    store.cellE6 = CELL_E6;
    // Cells double in size until the grid fits. Areas spread over the whole earth need 721 by 1441
    // cells at a quarter of a degree, 361 by 721 at a half, both too many; at one degree 181 by
    // 361 makes 65341, which fits.
    for (;;) {
        std::int64_t rows = (std::int64_t {hi.latE6} - lo.latE6) / store.cellE6 + 1;
        std::int64_t cols = (std::int64_t {hi.lonE6} - lo.lonE6) / store.cellE6 + 1;
        if (rows * cols <= MAX_CELLS) {
            store.rows = static_cast<int>(rows);
            store.cols = static_cast<int>(cols);
            break;
        }
        store.cellE6 *= 2;
    }
    const auto cells = static_cast<std::size_t>(store.rows) * static_cast<std::size_t>(store.cols);
    store.cellStart.assign(cells + 1, 0);
    for (const Area& a : store.areas) {
        for (int r = cellRow(a.min.latE6); r <= cellRow(a.max.latE6); ++r) {
            for (int c = cellCol(a.min.lonE6); c <= cellCol(a.max.lonE6); ++c) {
                // Counts one place to the right, so that the running sum below turns the counts
                // into starts: cells with 2, 0 and 3 areas give 0, 2, 2, 5.
                ++store.cellStart[static_cast<std::size_t>(r * store.cols + c) + 1];
            }
        }
    }
    for (std::size_t i = 1; i <= cells; ++i) {
        store.cellStart[i] += store.cellStart[i - 1];
    }
    store.cellIds.resize(store.cellStart[cells]);
    // The next free place of each cell, advanced as the ids are written, while cellStart itself
    // stays as it is. Its last entry is the total and belongs to no cell.
    std::vector<std::uint32_t> fill(store.cellStart.begin(), store.cellStart.end() - 1);
    for (std::size_t id = 0; id < store.areas.size(); ++id) {
        const Area& a = store.areas[id];
        // Has to walk the same cells as the counting loop above, or ids would run into the places
        // of the next cell.
        for (int r = cellRow(a.min.latE6); r <= cellRow(a.max.latE6); ++r) {
            for (int c = cellCol(a.min.lonE6); c <= cellCol(a.max.lonE6); ++c) {
                store.cellIds[fill[static_cast<std::size_t>(r * store.cols + c)]++] = static_cast<std::uint32_t>(id);
            }
        }
    }
}

// Calls visit(id) once for each area whose box may overlap the box lo-hi.
template <typename Visit>
void forCandidates(AirspacePoint lo, AirspacePoint hi, std::vector<std::uint32_t>& stamp, std::uint32_t now,
                   Visit visit)
{
    // A box wholly off the grid ends here. Past this point the clamping of cellRow and cellCol
    // would lead it to the edge cells. With no rows there is no cell to clamp to.
    if (store.rows == 0 || hi.latE6 < store.gridLat0 || hi.lonE6 < store.gridLon0 ||
        std::int64_t {lo.latE6} >= std::int64_t {store.gridLat0} + std::int64_t {store.rows} * store.cellE6 ||
        std::int64_t {lo.lonE6} >= std::int64_t {store.gridLon0} + std::int64_t {store.cols} * store.cellE6) {
        return;
    }
    const int r1 = cellRow(hi.latE6);
    const int c0 = cellCol(lo.lonE6);
    const int c1 = cellCol(hi.lonE6);
    for (int r = cellRow(lo.latE6); r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const auto cell = static_cast<std::size_t>(r * store.cols + c);
            for (std::uint32_t k = store.cellStart[cell]; k < store.cellStart[cell + 1]; ++k) {
                const std::uint32_t id = store.cellIds[k];
                // An area listed in several cells is handled at the first one. This works only if
                // now differs from what earlier calls left in stamp.
                if (stamp[id] == now) {
                    continue;
                }
                stamp[id] = now;
                const Area& a = store.areas[id];
                // Sharing a cell does not mean that the boxes touch: at a quarter of a degree it
                // still allows some 28 km of latitude between them.
                if (a.max.latE6 < lo.latE6 || a.min.latE6 > hi.latE6 || a.max.lonE6 < lo.lonE6 ||
                    a.min.lonE6 > hi.lonE6) {
                    continue;
                }
                visit(id);
            }
        }
    }
}

// ---- geometry ------------------------------------------------------------

bool pointInside(const Area& a, std::int32_t x, std::int32_t y)
{
    const AirspacePoint* pts = store.points.data() + a.firstPoint;
    bool inside = false;
    const AirspacePoint* prev = pts + a.pointCount - 1;
    for (std::uint32_t i = 0; i < a.pointCount; ++i) {
        const AirspacePoint* cur = pts + i;
        // Counts the edges that cross the point's latitude to the east of it; an odd number means
        // inside. An edge counts when one end is above the latitude and the other at or below it,
        // so a corner exactly on it is not counted twice, and level edges drop out, which would
        // have no crossing point.
        if ((cur->latE6 > y) != (prev->latE6 > y)) {
            // The sign tells on which side of the edge the point lies, in whole numbers and
            // without a division. For an edge going north a positive value means that the edge
            // passes east of the point; for one going south the sign is turned round.
            const std::int64_t cross = std::int64_t {cur->lonE6 - prev->lonE6} * (y - prev->latE6) -
                                       std::int64_t {x - prev->lonE6} * (cur->latE6 - prev->latE6);
            if (cur->latE6 > prev->latE6 ? cross > 0 : cross < 0) {
                inside = !inside;
            }
        }
        prev = cur;
    }
    return inside;
}

struct Interval {
    double from = 0;
    double to = 0;
};

// The parts (as fractions 0 to 1) of the straight segment p-q that lie over
// or under the area's outline; at most max of them, in order. crossings is
// scratch room.
int insideParts(const Area& a, AirspacePoint p, AirspacePoint q, std::vector<double>& crossings, Interval* out,
                int max)
{
    const AirspacePoint* pts = store.points.data() + a.firstPoint;
    const std::int64_t dx = std::int64_t {q.lonE6} - p.lonE6;
    const std::int64_t dy = std::int64_t {q.latE6} - p.latE6;
    const bool moving = dx != 0 || dy != 0;
    const std::int32_t minX = std::min(p.lonE6, q.lonE6);
    const std::int32_t maxX = std::max(p.lonE6, q.lonE6);
    const std::int32_t minY = std::min(p.latE6, q.latE6);
    const std::int32_t maxY = std::max(p.latE6, q.latE6);
    crossings.clear();
    bool inside = false;
    const AirspacePoint* prev = pts + a.pointCount - 1;
    for (std::uint32_t i = 0; i < a.pointCount; ++i) {
        const AirspacePoint* cur = pts + i;
        // The same test as in pointInside, for the start p, done here to go through the outline
        // only once.
        if ((cur->latE6 > p.latE6) != (prev->latE6 > p.latE6)) {
            const std::int64_t cross = std::int64_t {cur->lonE6 - prev->lonE6} * (p.latE6 - prev->latE6) -
                                       std::int64_t {p.lonE6 - prev->lonE6} * (cur->latE6 - prev->latE6);
            if (cur->latE6 > prev->latE6 ? cross > 0 : cross < 0) {
                inside = !inside;
            }
        }
        // Most edges lie far from the path, and comparing the boxes spares them the
        // multiplications. A path that does not move has no crossings.
        if (moving && std::max(cur->lonE6, prev->lonE6) >= minX && std::min(cur->lonE6, prev->lonE6) <= maxX &&
            std::max(cur->latE6, prev->latE6) >= minY && std::min(cur->latE6, prev->latE6) <= maxY) {
            const std::int64_t ex = std::int64_t {cur->lonE6} - prev->lonE6;
            const std::int64_t ey = std::int64_t {cur->latE6} - prev->latE6;
            std::int64_t denom = dx * ey - dy * ex;
            // Zero means that the edge is parallel to the path. An edge the path runs along adds
            // nothing itself, but its end points are found through the neighbouring edges that
            // meet it at an angle.
            if (denom != 0) {
                const std::int64_t wx = std::int64_t {prev->lonE6} - p.lonE6;
                const std::int64_t wy = std::int64_t {prev->latE6} - p.latE6;
                std::int64_t tn = wx * ey - wy * ex;
                std::int64_t un = wx * dy - wy * dx;
                // With a positive denominator both fractions can be compared with 0 and 1 as whole
                // numbers, so that a meeting at the very end of an edge or of the path is not lost
                // to rounding.
                if (denom < 0) {
                    denom = -denom;
                    tn = -tn;
                    un = -un;
                }
                if (tn >= 0 && tn <= denom && un >= 0 && un <= denom) {
                    crossings.push_back(static_cast<double>(tn) / static_cast<double>(denom));
                }
            }
        }
        prev = cur;
    }
    // Without a meeting the path lies wholly in or wholly out, as its start does.
    if (crossings.empty()) {
        if (!inside || max < 1) {
            return 0;
        }
        out[0] = {0, 1};
        return 1;
    }
    // Where the path meets the outline it may go in or out, or only touch it:
    // each stretch between two meetings is in or out as its middle is.
    std::sort(crossings.begin(), crossings.end());
    int n = 0;
    double from = 0;
    const std::size_t count = crossings.size();
    for (std::size_t k = 0; k <= count; ++k) {
        const double to = k < count ? crossings[k] : 1.0;
        // A path through a corner meets both edges there and finds the same fraction twice; the
        // empty stretch between them is skipped.
        if (to <= from) {
            continue;
        }
        bool in = false;
        if (from == 0) {
            in = inside;
        } else {
            const double mid = (from + to) / 2;
            in = pointInside(a, p.lonE6 + roundToInt(mid * static_cast<double>(dx)),
                             p.latE6 + roundToInt(mid * static_cast<double>(dy)));
        }
        if (in) {
            // A path that only touches the outline from inside stays one part. When max parts are
            // in use, further ones are left out, but the last can still grow.
            if (n > 0 && out[n - 1].to == from) {
                out[n - 1].to = to;
            } else if (n < max) {
                out[n++] = {from, to};
            }
        }
        from = to;
    }
    return n;
}

// The part of [0, 1] where h0 + (h1 - h0) t lies within [lo, hi]; false when none.
bool withinBand(double h0, double h1, double lo, double hi, Interval& out)
{
    // Level flight is in the band all the way or not at all, and would divide by zero below.
    if (h1 == h0) {
        if (h0 < lo || h0 > hi) {
            return false;
        }
        out = {0, 1};
        return true;
    }
    // Climbing from 10000 to 20000 through a band of 14000 to 16000 gives 0.4 and 0.6. In a
    // descent the upper edge is met first, hence the swap. A band left behind or not reached in
    // time gives from above to after the clipping.
    double ta = (lo - h0) / (h1 - h0);
    double tb = (hi - h0) / (h1 - h0);
    if (ta > tb) {
        std::swap(ta, tb);
    }
    out.from = std::max(ta, 0.0);
    out.to = std::min(tb, 1.0);
    return out.from <= out.to;
}

// The first t of the parts that lies in band; -1 when none.
double firstIn(const Interval* parts, int n, const Interval& band)
{
    for (int i = 0; i < n; ++i) {
        // Over the area from 0.2 to 0.7 and in the band from 0.4 to 0.6, the two first hold
        // together at 0.4. The parts are in order, so the first match is the earliest.
        const double from = std::max(parts[i].from, band.from);
        if (from <= std::min(parts[i].to, band.to)) {
            return from;
        }
    }
    return -1;
}

// An area's limits for one known ground height. The margins widen the band for a warning of
// nearness and play no part in being inside.
struct Vertical {
    double lo = 0; // decimetres above sea level
    double hi = 0;
    double marginLo = 0;
    double marginHi = 0;
};

double marginDm(const AirspaceLimit& limit, const AirspaceSettings& settings)
{
    switch (limit.ref) {
    case ASP_REF_FL:
        return settings.flMarginM * DM_PER_M;
    case ASP_REF_MSL:
    case ASP_REF_AGL:
        return settings.marginM * DM_PER_M;
    // The ground and an unlimited top have no margin, as there is nothing to pass just above or
    // below.
    default:
        return 0;
    }
}

Vertical verticalOf(const Area& a, double groundDm, const AirspaceSettings& settings)
{
    Vertical v;
    v.lo = a.floorDm + (a.floor.ref == ASP_REF_AGL ? groundDm : 0);
    v.hi = a.ceilDm + (a.ceiling.ref == ASP_REF_AGL ? groundDm : 0);
    // floorDm and ceilDm hold no ground height, so a ceiling at ground level takes it here.
    if (a.ceiling.ref == ASP_REF_GND) {
        v.hi = groundDm;
    }
    v.marginLo = marginDm(a.floor, settings);
    v.marginHi = marginDm(a.ceiling, settings);
    return v;
}

// ---- the per-fix check ---------------------------------------------------

constexpr int MAX_PARTS = 16;

// The straight look-ahead of one fix. Position and height both run evenly from its start to its
// end, so one fraction from 0 to 1 serves for place, height, time and distance.
struct Path {
    AirspacePoint p;
    AirspacePoint q;
    double h0 = 0; // decimetres above sea level, now and at the end of the look-ahead
    double h1 = 0;
    double seconds = 0;
    double lengthM = 0;
};

// The warning the path gives for one airspace now (status 0: none).
int evaluate(const Vertical& v, const Interval* parts, int n, const Path& path, AirspaceWarning& w)
{
    if (n == 0) {
        return 0;
    }
    const double h0 = path.h0;
    // The first part begins exactly at 0 only when the aircraft is over or under the area now.
    const bool overOrUnder = parts[0].from == 0;
    w.held = false;
    // Positive above the ceiling, negative below the floor, 0 between them.
    w.verticalM = h0 > v.hi ? (h0 - v.hi) / DM_PER_M : h0 < v.lo ? (h0 - v.lo) / DM_PER_M : 0;
    if (overOrUnder && h0 >= v.lo && h0 <= v.hi) {
        w.proximity = AIRSPACE_INSIDE;
        w.entryS = 0;
        w.nearS = 0;
        w.distanceM = 0;
        return AIRSPACE_INSIDE;
    }
    Interval band;
    double nearT = -1;
    // Climbing from 10000 to 20000 dm in 60 s towards a floor at 15000 with a margin of 1000, over
    // the area from 0.2 on and with the ceiling out of reach: near at 0.4, after 24 s, and in at
    // 0.5, after 30 s. The distance is 0.2 of the path's length.
    if (withinBand(h0, path.h1, v.lo - v.marginLo, v.hi + v.marginHi, band)) {
        nearT = firstIn(parts, n, band);
    }
    if (nearT < 0) {
        return 0;
    }
    double entryT = -1;
    if (withinBand(h0, path.h1, v.lo, v.hi, band)) {
        entryT = firstIn(parts, n, band);
    }
    w.proximity = AIRSPACE_NEAR;
    w.nearS = nearT * path.seconds;
    // -1 when the path passes within the margin but does not enter; moreUrgent ranks such a
    // warning behind one that enters.
    w.entryS = entryT < 0 ? -1 : entryT * path.seconds;
    w.distanceM = overOrUnder ? 0 : parts[0].from * path.lengthM;
    return AIRSPACE_NEAR;
}

double elapsed(double now, double since)
{
    // Times are seconds of the day. From 86390 to 10 the difference is -86380, and adding a day
    // gives 20. A small step back stays negative, and the callers then start their wait again.
    double d = now - since;
    if (d < -43200) {
        d += 86400; // past midnight
    }
    return d;
}

// Takes what this fix says of one airspace into its held state.
void apply(Held& h, int status, const AirspaceWarning& w, double now)
{
    // A warning as high as before or higher counts at once; a lower one has to last
    // AIRSPACE_HOLD_S first, so that a path along a border does not make it flicker. The statuses
    // are compared as numbers, so a greater AirspaceProximity has to be the graver one.
    if (status >= h.status) {
        h.status = status;
        h.clearSince = -1;
        if (status > 0) {
            h.last = w;
        }
        return;
    }
    if (h.clearSince < 0 || elapsed(now, h.clearSince) < 0) {
        h.clearSince = now;
    }
    if (elapsed(now, h.clearSince) >= AIRSPACE_HOLD_S) {
        // Falls to what this fix says, which may be near instead of none after having been inside.
        h.status = status;
        h.clearSince = -1;
        if (status > 0) {
            h.last = w;
        }
        return;
    }
    // The old figures stay on show during the wait, marked as held.
    h.last.held = true;
}

// Whether an acknowledged warning is still to be kept silent: until the
// airspace has been clear for AIRSPACE_ACK_CLEAR_S.
bool silenced(Held& h, double now)
{
    if (!h.acknowledged) {
        return false;
    }
    // Any return of the warning starts the wait for clear again, so a short gap does not bring
    // back one that was acknowledged.
    if (h.status > 0) {
        h.ackClearSince = -1;
        return true;
    }
    if (h.ackClearSince < 0 || elapsed(now, h.ackClearSince) < 0) {
        h.ackClearSince = now;
    }
    if (elapsed(now, h.ackClearSince) >= AIRSPACE_ACK_CLEAR_S) {
        h.acknowledged = false;
        h.ackClearSince = -1;
        return false;
    }
    return true;
}

// Whether warning a is more urgent than b.
bool moreUrgent(const AirspaceWarning& a, const AirspaceWarning& b)
{
    if (a.proximity != b.proximity) {
        return a.proximity > b.proximity;
    }
    const bool aEnters = a.entryS >= 0;
    const bool bEnters = b.entryS >= 0;
    // A path that will enter goes before one that only comes near, even if the other comes near
    // sooner.
    if (aEnters != bEnters) {
        return aEnters;
    }
    const double ta = aEnters ? a.entryS : a.nearS;
    const double tb = bEnters ? b.entryS : b.nearS;
    if (ta != tb) {
        return ta < tb;
    }
    // The id settles a tie, so equal warnings keep their order from fix to fix.
    return a.id < b.id;
}

void offer(AirspaceWarnings& out, const AirspaceWarning& w)
{
    // Counts the warnings that find no place too, so total may exceed count.
    ++out.total;
    int at = out.count;
    while (at > 0 && moreUrgent(w, out.items[at - 1])) {
        --at;
    }
    if (at >= AIRSPACE_MAX_WARNINGS) {
        return;
    }
    // Moves the less urgent ones down by one; in a full list the last of them falls out.
    const int last = std::min(out.count, AIRSPACE_MAX_WARNINGS - 1);
    for (int k = last; k > at; --k) {
        out.items[k] = out.items[k - 1];
    }
    out.items[at] = w;
    out.count = std::min(out.count + 1, AIRSPACE_MAX_WARNINGS);
}

// A latitude and longitude (radians) that the outlines' coordinates can meet.
bool onEarth(double lat, double lonWest) { return std::fabs(lat) <= PI / 2 && std::fabs(lonWest) <= PI; }

AirspacePoint pointOfRadians(double lat, double lonWest)
{
    // The program's longitudes are positive to the west, the outlines' to the east, hence the
    // minus.
    return {roundToInt(rad2deg(lat) * E6_PER_DEG), roundToInt(-rad2deg(lonWest) * E6_PER_DEG)};
}

} // namespace

// ---- exported ------------------------------------------------------------

double airspaceLimitMetres(const AirspaceLimit& limit, double groundM)
{
    switch (limit.ref) {
    case ASP_REF_MSL:
    case ASP_REF_FL:
        return limitDm(limit) / DM_PER_M;
    case ASP_REF_AGL:
        return limitDm(limit) / DM_PER_M + groundM;
    case ASP_REF_GND:
        return groundM;
    case ASP_REF_UNL:
        break;
    }
    return HIGH_DM / DM_PER_M;
}

int airspaceLimitText(const AirspaceLimit& limit, char* out, std::size_t size)
{
    const char* unit = limit.metres ? "m" : "ft";
    int n = 0;
    switch (limit.ref) {
    case ASP_REF_MSL:
        n = std::snprintf(out, size, "%d %s", static_cast<int>(limit.value), unit);
        break;
    case ASP_REF_AGL:
        n = std::snprintf(out, size, "%d %s AGL", static_cast<int>(limit.value), unit);
        break;
    case ASP_REF_FL:
        n = std::snprintf(out, size, "FL%d", static_cast<int>(limit.value));
        break;
    case ASP_REF_GND:
        n = std::snprintf(out, size, "GND");
        break;
    case ASP_REF_UNL:
        n = std::snprintf(out, size, "UNL");
        break;
    }
    if (n < 0) {
        n = 0;
    }
    // snprintf returns the length the whole text would have had. Cut to size - 1, the result is
    // the number of characters really in out.
    return size == 0 ? 0 : std::min(n, static_cast<int>(size) - 1);
}

void AirspaceClear()
{
    store = Store {};
}

AirspaceFileReport AirspaceLoadFile(const char* path)
{
    AirspaceFileReport report;
    // Sizes to go back to if the file cannot be read to its end; the areas of files loaded earlier
    // stay.
    const std::size_t areasBefore = store.areas.size();
    const std::size_t pointsBefore = store.points.size();
    const std::size_t poolBefore = store.pool.size();
    Reader reader(report);
    char buffer[16384];
    report.error = readFileChunks(path, buffer, sizeof buffer, [&](std::string_view piece) {
        reader.feed(piece);
        return true;
    });
    // Comes before the look at the error: it closes the area still open, whose points and texts
    // the cut below then removes with the rest.
    reader.finish();
    if (report.error != 0) {
        // What a file that broke off gave is not trusted.
        report.loaded = 0;
        store.areas.resize(areasBefore);
        store.points.resize(pointsBefore);
        store.pool.resize(poolBefore);
    }
    store.points.shrink_to_fit();
    store.areas.shrink_to_fit();
    store.pool.shrink_to_fit();
    // The index covers all files loaded so far, so it is made anew after each one, also after a
    // failed one. The per-area vectors follow the new number of areas, and warnings in progress
    // are forgotten.
    buildIndex();
    store.stamp.assign(store.areas.size(), 0);
    store.stampNow = 0;
    store.held.assign(store.areas.size(), Held {});
    store.active.clear();
    store.active.reserve(store.areas.size());
    store.ceilingHeld = Held {};
    store.crossings.reserve(64);
    return report;
}

int AirspaceLoadCard()
{
    AirspaceClear();
    const ColorSchema& colors = config.colors;
    std::string folder = std::string(platformBaseDir()) + "Airspace";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        // A card without the folder is a normal case and is only logged; other errors are shown to
        // the pilot.
        if (errno == ENOENT || errno == ENOTDIR) {
            logWrite("Airspace: no Airspace folder on the card, no airspace warnings.\n");
        } else {
            store.status = formatString("ERROR: could not open the Airspace folder: %s", std::strerror(errno));
            showStatusAlert(STATUS_ERROR, colors.caution, true, "%s", store.status.c_str());
        }
        return 0;
    }
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            break;
        }
        std::string_view name = entry->d_name;
        auto endsWith = [&](std::string_view ext) {
            // Asks for more than the extension itself, so a file named just ".txt" is passed over.
            return name.size() > ext.size() && sameWord(name.substr(name.size() - ext.size()), ext);
        };
        if (endsWith(".txt") || endsWith(".openair")) {
            names.emplace_back(name);
        }
    }
    closedir(dir);
    // readdir gives no particular order. Sorted by name, the files and with them the area ids come
    // out the same at each start.
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        logWrite("Airspace: no OpenAir file (.txt, .openair) in the Airspace folder.\n");
        return 0;
    }
    int skipped = 0;
    std::string firstProblem;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        const AirspaceFileReport r = AirspaceLoadFile(path.c_str());
        if (r.error != 0) {
            logWrite("ERROR: Airspace file %s: %s\n", name.c_str(), readFileErrorText(r.error));
            // Only the first problem goes into the status line; the log has them all.
            if (firstProblem.empty()) {
                firstProblem = formatString("%s: %s", name.c_str(), readFileErrorText(r.error));
            }
            continue;
        }
        logWrite("Airspace file %s%s%s%s: %s areas read\n", name.c_str(), r.date.empty() ? "" : " (dated ",
                 r.date.c_str(), r.date.empty() ? "" : ")", grouped(r.loaded).c_str());
        if (r.badLines > 0) {
            logWrite("WARNING: Airspace file %s: %s areas skipped, %s lines not read, the first at line %d: \"%s\"\n",
                     name.c_str(), grouped(r.skipped).c_str(), grouped(r.badLines).c_str(), r.firstBadLine,
                     r.firstBadText.c_str());
            if (firstProblem.empty()) {
                firstProblem = formatString("%s line %d", name.c_str(), r.firstBadLine);
            }
        } else if (r.loaded == 0) {
            logWrite("WARNING: Airspace file %s holds no airspace.\n", name.c_str());
            if (firstProblem.empty()) {
                firstProblem = formatString("%s holds none", name.c_str());
            }
        }
        skipped += r.skipped;
    }
    // Asks the store and does not add up the reports; as it was cleared above, these are the areas
    // of this card.
    const int loaded = AirspaceCount();
    if (loaded == 0) {
        store.status = formatString("ERROR: Airspace: no area could be read (%s)", firstProblem.c_str());
        showStatusAlert(STATUS_ERROR, colors.caution, true, "%s", store.status.c_str());
    } else if (!firstProblem.empty()) {
        store.status = formatString("WARNING: Airspace: %s areas loaded, %s skipped (%s)", grouped(loaded).c_str(),
                                    grouped(skipped).c_str(), firstProblem.c_str());
        showStatusAlert(STATUS_WARNING, colors.warning, true, "%s", store.status.c_str());
    } else {
        store.status = formatString("Airspace: %s areas loaded", grouped(loaded).c_str());
        showStatusMessage(colors.ok, true, "%s", store.status.c_str());
    }
    return loaded;
}

int AirspaceCount() { return static_cast<int>(store.areas.size()); }

bool AirspaceGet(int id, Airspace& out)
{
    if (id < 0 || id >= AirspaceCount()) {
        return false;
    }
    const Area& a = store.areas[static_cast<std::size_t>(id)];
    // The texts and the points are pointers into the store, good until the next load or clear,
    // which may move or free them.
    out.name = store.pool.c_str() + a.name;
    out.frequency = store.pool.c_str() + a.frequency;
    out.station = store.pool.c_str() + a.station;
    out.classWord = a.classWord;
    out.typeWord = a.typeWord;
    out.floor = a.floor;
    out.ceiling = a.ceiling;
    out.points = store.points.data() + a.firstPoint;
    out.pointCount = static_cast<int>(a.pointCount);
    return true;
}

bool AirspaceWarns(int id, std::uint32_t warnWords)
{
    if (id < 0 || id >= AirspaceCount()) {
        return false;
    }
    const Area& a = store.areas[static_cast<std::size_t>(id)];
    // The class or the type is enough, so an area whose class is not chosen still warns through
    // its type.
    return (warnWords & airspaceWordBit(a.classWord)) != 0 ||
           (a.typeWord >= 0 && (warnWords & airspaceWordBit(a.typeWord)) != 0);
}

const char* AirspaceStatusText() { return store.status.c_str(); }

std::size_t AirspaceMemoryBytes()
{
    // Goes by capacity, so that memory set aside but not filled counts as well. The status text is
    // left out.
    return store.areas.capacity() * sizeof(Area) + store.points.capacity() * sizeof(AirspacePoint) +
           store.pool.capacity() + store.cellStart.capacity() * sizeof(std::uint32_t) +
           store.cellIds.capacity() * sizeof(std::uint32_t) + store.stamp.capacity() * sizeof(std::uint32_t) +
           store.held.capacity() * sizeof(Held) + store.active.capacity() * sizeof(int) +
           store.crossings.capacity() * sizeof(double);
}

void AirspaceAcknowledge(const AirspaceWarnings& shown)
{
    // Works on what was shown to the pilot, so warnings that had no place in the list stay
    // unacknowledged.
    for (int i = 0; i < shown.count && i < AIRSPACE_MAX_WARNINGS; ++i) {
        const int id = shown.items[i].id;
        Held* h = id == AIRSPACE_CEILING_ID ? &store.ceilingHeld
                  : id >= 0 && id < AirspaceCount() ? &store.held[static_cast<std::size_t>(id)]
                                                    : nullptr;
        // A warning that has ended since it was shown is left alone; acknowledging it now would
        // silence a new one.
        if (h != nullptr && h->status > 0) {
            h->acknowledged = true;
            h->ackClearSince = -1;
        }
    }
}

void AirspaceResetWarnings()
{
    // active names each area whose state may differ from the default, so the others need no reset.
    for (int id : store.active) {
        store.held[static_cast<std::size_t>(id)] = Held {};
    }
    store.active.clear();
    store.ceilingHeld = Held {};
}

void AirspaceCheckFix(const AirspaceFix& fix, const AirspaceSettings& settings, AirspaceWarnings& out)
{
    out.count = 0;
    out.total = 0;
    // A ground height of -1000 m or lower, or a NaN, means that it is not known. Heights above
    // ground then count from sea level, and out says so.
    const bool groundKnown = fix.groundM > -1000;
    out.groundFromSeaLevel = !groundKnown;
    if (store.areas.empty() && settings.ceilingFt < 0) {
        return; // nothing to warn of: a fix costs what it did without airspace
    }
    const double groundDm = groundKnown ? fix.groundM * DM_PER_M : 0;

    Path path;
    path.seconds = std::clamp(settings.lookaheadS, 0.0, MAX_LOOKAHEAD_S);
    // clamp passes a NaN through, hence the test of seconds too. A fix refused here gives no
    // warnings, but leaves the held states as they were for the next one.
    if (!onEarth(fix.lat, fix.lon) || !std::isfinite(fix.speedMs) || !std::isfinite(fix.altitudeM) ||
        !std::isfinite(path.seconds)) {
        return;
    }
    path.p = pointOfRadians(fix.lat, fix.lon);
    const double speed = std::clamp(fix.speedMs, 0.0, 1000.0);
    path.lengthM = speed * path.seconds;
    // The track's and the latitude's sines from the table: the library's
    // would cost more than the rest of the check on the device.
    const Turn track = turnInIntegers(fix.trackRad);
    const Turn latitude = turnInIntegers(fix.lat);
    constexpr double SCALE = 1.0 / static_cast<double>(std::int64_t {1} << TURN_BITS);
    // The lower bound keeps the division for the eastward distance from growing without limit near
    // the poles.
    const double cosLat = std::max(latitude.cosScaled * SCALE, 0.1);
    const double northE6 = path.lengthM * (track.cosScaled * SCALE) / M_PER_E6;
    const double eastE6 = path.lengthM * (track.sinScaled * SCALE) / (M_PER_E6 * cosLat);
    path.q = {path.p.latE6 + roundToInt(northE6), path.p.lonE6 + roundToInt(eastE6)};
    path.h0 = fix.altitudeM * DM_PER_M;
    // A climb of 5 m/s over 60 s from 1000 m gives 10000 + 3000 = 13000 dm. Without a usable
    // vertical speed the flight counts as level.
    path.h1 = path.h0 + (std::isfinite(fix.verticalMs) ? fix.verticalMs : 0.0) * path.seconds * DM_PER_M;
    const double altLo = std::min(path.h0, path.h1);
    const double altHi = std::max(path.h0, path.h1);

    if (!store.areas.empty()) {
        // When the counter comes round to 0, old stamps could equal a new number. They are
        // cleared, and counting starts at 1 because 0 means not yet seen.
        if (++store.stampNow == 0) {
            std::fill(store.stamp.begin(), store.stamp.end(), 0);
            store.stampNow = 1;
        }
        const AirspacePoint lo {std::min(path.p.latE6, path.q.latE6), std::min(path.p.lonE6, path.q.lonE6)};
        const AirspacePoint hi {std::max(path.p.latE6, path.q.latE6), std::max(path.p.lonE6, path.q.lonE6)};
        Interval parts[MAX_PARTS];
        forCandidates(lo, hi, store.stamp, store.stampNow, [&](std::uint32_t id) {
            if (!AirspaceWarns(static_cast<int>(id), settings.warnWords)) {
                return;
            }
            const Area& a = store.areas[id];
            const Vertical v = verticalOf(a, groundDm, settings);
            Held& h = store.held[id];
            int status = 0;
            AirspaceWarning w;
            w.id = static_cast<int>(id);
            // The heights are compared before the outline is walked, as that costs far less and
            // rules out areas well above or below.
            if (altHi >= v.lo - v.marginLo && altLo <= v.hi + v.marginHi) {
                const int n = insideParts(a, path.p, path.q, store.crossings, parts, MAX_PARTS);
                status = evaluate(v, parts, n, path, w);
            }
            if (status == 0 && h.status == 0) {
                return;
            }
            // An acknowledged area is in active even at status 0, while it waits to be clear, and
            // must not be added a second time.
            if (h.status == 0 && !h.acknowledged) {
                store.active.push_back(static_cast<int>(id));
            }
            apply(h, status, w, fix.timeS);
            h.checked = store.stampNow;
        });
    }
    // Those warned of before that the path no longer comes near (their
    // boxes apart, or not looked at).
    std::size_t keep = 0;
    for (int id : store.active) {
        Held& h = store.held[static_cast<std::size_t>(id)];
        // Areas looked at above have had this fix applied already. The others count as clear now
        // and still go through the hold, so they do not vanish at once.
        if (h.checked != store.stampNow) {
            apply(h, 0, h.last, fix.timeS);
        }
        if (silenced(h, fix.timeS)) {
            // The list is closed up in place. Silenced areas stay in it without being offered, so
            // that their wait for clear goes on; one neither silenced nor warned of drops out.
            store.active[keep++] = id;
        } else if (h.status > 0) {
            store.active[keep++] = id;
            AirspaceWarning w = h.last;
            w.proximity = static_cast<AirspaceProximity>(h.status);
            offer(out, w);
        }
    }
    store.active.resize(keep);

    // The ceiling setting: the whole sky above it, out of bounds.
    if (settings.ceilingFt >= 0) {
        Vertical v;
        v.lo = settings.ceilingFt * M_PER_FT * DM_PER_M;
        v.hi = HIGH_DM;
        v.marginLo = settings.marginM * DM_PER_M;
        // The sky has no outline, so the whole path lies under it and the height alone decides.
        const Interval everywhere {0, 1};
        AirspaceWarning w;
        w.id = AIRSPACE_CEILING_ID;
        const int status = evaluate(v, &everywhere, 1, path, w);
        apply(store.ceilingHeld, status, w, fix.timeS);
        if (!silenced(store.ceilingHeld, fix.timeS) && store.ceilingHeld.status > 0) {
            AirspaceWarning held = store.ceilingHeld.last;
            held.proximity = static_cast<AirspaceProximity>(store.ceilingHeld.status);
            offer(out, held);
        }
    } else {
        // Forgets the state while the setting is off, so that an old acknowledgement does not
        // silence it when it is switched on again.
        store.ceilingHeld = Held {};
    }
}

std::vector<AirspaceLegHit> AirspaceAlongLeg(const AirspaceLegPoint& from, const AirspaceLegPoint& to,
                                             double groundM, const AirspaceSettings& settings)
{
    std::vector<AirspaceLegHit> hits;
    if (store.areas.empty() || !onEarth(from.lat, from.lon) || !onEarth(to.lat, to.lon) ||
        !std::isfinite(from.altitudeM) || !std::isfinite(to.altitudeM)) {
        return hits;
    }
    const double groundDm = groundM > -1000 ? groundM * DM_PER_M : 0;
    const double total = gcDistance(from.lat, from.lon, to.lat, to.lon);
    const double lengthM = std::isfinite(total) ? rad2m(total) : 0;
    // A leg of 50 km gives 3 pieces of 16.7 km each; a leg without length still gives one, so that
    // the areas at its place are found.
    const int pieces = std::max(1, static_cast<int>(std::ceil(lengthM / LEG_PIECE_M)));

    // The stretches of the leg over or under each area, in metres from its start.
    struct Stretch {
        std::uint32_t id;
        double from;
        double to;
    };
    std::vector<Stretch> stretches;
    // Has its own stamps and crossings, as those in the store belong to the per-fix check. The
    // pieces are numbered from 1, so the zeros here mean not yet seen.
    std::vector<std::uint32_t> stamp(store.areas.size(), 0);
    std::vector<double> crossings;
    Interval parts[MAX_PARTS];
    double lat0 = from.lat;
    double lon0 = from.lon;
    for (int k = 1; k <= pieces; ++k) {
        double lat1 = to.lat;
        double lon1 = to.lon;
        if (k < pieces) {
            gcIntermediatePoint(from.lat, from.lon, to.lat, to.lon, total * k / pieces, total, lat1, lon1);
        }
        const AirspacePoint p = pointOfRadians(lat0, lon0);
        const AirspacePoint q = pointOfRadians(lat1, lon1);
        const double start = lengthM * (k - 1) / pieces;
        const double span = lengthM / pieces;
        const AirspacePoint lo {std::min(p.latE6, q.latE6), std::min(p.lonE6, q.lonE6)};
        const AirspacePoint hi {std::max(p.latE6, q.latE6), std::max(p.lonE6, q.lonE6)};
        forCandidates(lo, hi, stamp, static_cast<std::uint32_t>(k), [&](std::uint32_t id) {
            const int n = insideParts(store.areas[id], p, q, crossings, parts, MAX_PARTS);
            for (int i = 0; i < n; ++i) {
                // Turns fractions of the piece into metres from the start of the leg: a half of
                // the second 16.7 km piece is at 25 km.
                stretches.push_back({id, start + parts[i].from * span, start + parts[i].to * span});
            }
        });
        lat0 = lat1;
        lon0 = lon1;
    }
    std::sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) {
        return a.id != b.id ? a.id < b.id : a.from < b.from;
    });
    // One stretch where the pieces meet.
    std::vector<Stretch> merged;
    for (const Stretch& s : stretches) {
        // The small tolerance takes up the rounding where one piece ends and the next begins. A
        // leg that leaves an area and enters it again keeps two stretches, each with a hit of its
        // own.
        if (!merged.empty() && merged.back().id == s.id && s.from <= merged.back().to + 1e-6) {
            merged.back().to = std::max(merged.back().to, s.to);
        } else {
            merged.push_back(s);
        }
    }
    const double h0 = from.altitudeM * DM_PER_M;
    const double h1 = to.altitudeM * DM_PER_M;
    // The altitude changes evenly along the leg; one without length stays at the start's.
    auto altitudeAt = [&](double m) { return lengthM > 0 ? h0 + (h1 - h0) * m / lengthM : h0; };
    for (const Stretch& s : merged) {
        const Vertical v = verticalOf(store.areas[s.id], groundDm, settings);
        const double a = altitudeAt(s.from);
        const double b = altitudeAt(s.to);
        AirspaceLegHit hit;
        hit.id = static_cast<int>(s.id);
        Interval band;
        if (withinBand(a, b, v.lo, v.hi, band)) {
            hit.relation = ASP_LEG_CROSSES;
            // Inside a stretch from 1000 to 5000 m, a band from 0.25 to 1 gives an entry at 2000 m
            // and an exit at 5000 m: the leg may climb into the area well after passing its
            // border.
            hit.entryM = s.from + band.from * (s.to - s.from);
            hit.exitM = s.from + band.to * (s.to - s.from);
            hits.push_back(hit);
            continue;
        }
        hit.entryM = s.from;
        hit.exitM = s.to;
        const double highest = std::max(a, b);
        const double lowest = std::min(a, b);
        // The leg misses the area here, and is reported only if its closest height comes within
        // the margin. verticalM is negative below the floor and positive above the ceiling, as in
        // evaluate.
        if (highest < v.lo && v.lo - highest <= v.marginLo) {
            hit.relation = ASP_LEG_BELOW;
            hit.verticalM = (highest - v.lo) / DM_PER_M;
            hits.push_back(hit);
        } else if (lowest > v.hi && lowest - v.hi <= v.marginHi) {
            hit.relation = ASP_LEG_ABOVE;
            hit.verticalM = (lowest - v.hi) / DM_PER_M;
            hits.push_back(hit);
        }
    }
    // Hits come in the order they are met along the leg; the id settles a tie.
    std::sort(hits.begin(), hits.end(), [](const AirspaceLegHit& a, const AirspaceLegHit& b) {
        return a.entryM != b.entryM ? a.entryM < b.entryM : a.id < b.id;
    });
    return hits;
}
