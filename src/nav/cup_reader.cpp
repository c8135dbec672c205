// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/cup_reader.h"

#include "geo/units.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The columns a header may name; a column further right is never read.
constexpr int MAX_COLUMNS = 32;

struct Field {
    std::string_view text; // without the quotes of a quoted field
    bool quoted = false;
    bool doubledQuotes = false; // text holds "" pairs standing for one quote each
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Splits the line into its first fields, at most max; the number found, or
// -1 when one of them opens a quote that the line does not close (or has
// something other than blanks between its closing quote and the comma).
int splitFields(std::string_view line, Field* fields, int max)
{
    int n = 0;
    std::size_t i = 0;
    while (n < max) {
        while (i < line.size() && isBlank(line[i])) {
            ++i;
        }
        Field& f = fields[n++];
        f = Field {};
        if (i < line.size() && line[i] == '"') {
            const std::size_t start = ++i;
            for (;;) {
                const void* q = std::memchr(line.data() + i, '"', line.size() - i);
                if (q == nullptr) {
                    return -1;
                }
                i = static_cast<std::size_t>(static_cast<const char*>(q) - line.data());
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    f.doubledQuotes = true;
                    i += 2;
                    continue;
                }
                break;
            }
            f.text = line.substr(start, i - start);
            f.quoted = true;
            ++i;
            while (i < line.size() && isBlank(line[i])) {
                ++i;
            }
            if (i < line.size() && line[i] != ',') {
                return -1;
            }
        } else {
            const std::size_t start = i;
            const void* comma = std::memchr(line.data() + i, ',', line.size() - i);
            i = comma == nullptr ? line.size() : static_cast<std::size_t>(static_cast<const char*>(comma) - line.data());
            f.text = trimmed(line.substr(start, i - start));
        }
        if (i >= line.size()) {
            break;
        }
        ++i; // the comma
    }
    return n;
}

// Exact powers of ten up to those a fraction keeps.
constexpr int MAX_FRACTION_DIGITS = 9;
constexpr std::array<std::uint64_t, MAX_FRACTION_DIGITS + 1> POW10 = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
constexpr std::array<double, MAX_FRACTION_DIGITS + 1> INVERSE_POW10 = {1,    1e-1, 1e-2, 1e-3, 1e-4,
                                                                       1e-5, 1e-6, 1e-7, 1e-8, 1e-9};

// Digits with at most one decimal point, at least one digit: the whole part
// (at most 9 digits) and the fraction (digits past the ninth dropped).
struct Decimal {
    std::uint32_t whole = 0;
    int wholeDigits = 0;
    std::uint64_t fraction = 0;
    int fractionDigits = 0;

    double value() const
    {
        // Without a fraction, one conversion: on a CPU without floating
        // point every double operation is a library call.
        if (fraction == 0) {
            return static_cast<double>(whole);
        }
        return static_cast<double>(whole) + static_cast<double>(fraction) * INVERSE_POW10[static_cast<std::size_t>(fractionDigits)];
    }
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a Decimal from s at i; i then stands after it.
bool readDecimal(std::string_view s, std::size_t& i, Decimal& d)
{
    d = Decimal {};
    while (i < s.size() && isDigit(s[i])) {
        if (d.wholeDigits == 9) {
            return false;
        }
        d.whole = d.whole * 10 + static_cast<std::uint32_t>(s[i] - '0');
        ++d.wholeDigits;
        ++i;
    }
    int digits = d.wholeDigits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            if (d.fractionDigits < MAX_FRACTION_DIGITS) {
                d.fraction = d.fraction * 10 + static_cast<std::uint64_t>(s[i] - '0');
                ++d.fractionDigits;
            }
            ++digits;
            ++i;
        }
    }
    return digits > 0;
}

// The field is exactly a Decimal.
bool readPlainDecimal(std::string_view s, Decimal& d)
{
    std::size_t i = 0;
    return readDecimal(s, i, d) && i == s.size();
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsLower(std::string_view s, std::string_view lowerWord)
{
    return s.size() == lowerWord.size()
           && std::equal(s.begin(), s.end(), lowerWord.begin(), [](char a, char b) { return lower(a) == b; });
}

// Radians per minute of arc scaled down by 10^digits.
constexpr std::array<double, MAX_FRACTION_DIGITS + 1> RAD_PER_SCALED_MINUTE = [] {
    std::array<double, MAX_FRACTION_DIGITS + 1> t {};
    for (std::size_t k = 0; k < t.size(); ++k) {
        t[k] = RAD_PER_DEG / 60 / static_cast<double>(POW10[k]);
    }
    return t;
}();

// DDMM.mmm followed by the hemisphere letter (DDDMM.mmm for a longitude):
// the degrees, then two digits of whole minutes below 60 and their decimals.
// positive/negative are the letters of the two hemispheres. The result is
// radians, negative for the second letter.
bool readCoordinate(std::string_view s, int maxDegrees, int maxWholeDigits, char positive, char negative, double& out)
{
    if (s.size() < 2) {
        return false;
    }
    const char hemisphere = static_cast<char>(s.back() & ~0x20); // upper case
    if (hemisphere != positive && hemisphere != negative) {
        return false;
    }
    Decimal d;
    if (!readPlainDecimal(trimmed(s.substr(0, s.size() - 1)), d) || d.wholeDigits < 3 || d.wholeDigits > maxWholeDigits) {
        return false;
    }
    const std::uint32_t degrees = d.whole / 100;
    const std::uint32_t minutes = d.whole % 100;
    if (minutes >= 60) {
        return false;
    }
    const auto scale = POW10[static_cast<std::size_t>(d.fractionDigits)];
    const std::uint64_t scaledMinutes = (std::uint64_t {degrees} * 60 + minutes) * scale + d.fraction;
    if (scaledMinutes > static_cast<std::uint64_t>(maxDegrees) * 60 * scale) {
        return false;
    }
    const double radians = static_cast<double>(scaledMinutes) * RAD_PER_SCALED_MINUTE[static_cast<std::size_t>(d.fractionDigits)];
    out = hemisphere == positive ? radians : -radians;
    return true;
}

struct Unit {
    std::string_view name;
    double metres;
};

// A number and its unit (blanks between them allowed), in metres; no unit
// means metres. Values as large as maxMetres or larger are no real ones.
bool readLength(std::string_view s, bool signAllowed, const Unit* units, std::size_t unitCount, double maxMetres,
                float& out)
{
    std::size_t i = 0;
    bool minus = false;
    if (signAllowed && i < s.size() && (s[i] == '-' || s[i] == '+')) {
        minus = s[i] == '-';
        ++i;
    }
    Decimal d;
    if (!readDecimal(s, i, d)) {
        return false;
    }
    const std::string_view unit = trimmed(s.substr(i));
    double metres = d.value();
    if (!unit.empty()) {
        const Unit* found = std::find_if(units, units + unitCount, [&](const Unit& u) { return equalsLower(unit, u.name); });
        if (found == units + unitCount) {
            return false;
        }
        if (found->metres != 1.0) {
            metres *= found->metres;
        }
    }
    if (!(metres < maxMetres)) {
        return false;
    }
    out = static_cast<float>(minus ? -metres : metres);
    return true;
}

constexpr Unit ELEVATION_UNITS[] = {{"m", 1.0}, {"ft", M_PER_FT}};
constexpr Unit RUNWAY_UNITS[] = {{"m", 1.0}, {"ft", M_PER_FT}, {"km", 1000.0}, {"nm", M_PER_NM}, {"ml", 1000 * KM_PER_MI}};
constexpr double MAX_ELEVATION_M = 100000;
constexpr double MAX_RUNWAY_M = 100000;

// The name with each doubled quote made one.
void unquotedName(const Field& f, std::string& name)
{
    name.clear();
    if (f.doubledQuotes) {
        for (std::size_t i = 0; i < f.text.size(); ++i) {
            name.push_back(f.text[i]);
            if (f.text[i] == '"') {
                ++i; // its twin
            }
        }
    } else {
        name.assign(f.text);
    }
}

} // namespace

bool cupReadHeader(std::string_view line, CupColumns& columns)
{
    std::array<Field, MAX_COLUMNS> fields;
    const int n = splitFields(line, fields.data(), MAX_COLUMNS);
    CupColumns found;
    bool latitude = false;
    bool longitude = false;
    for (int k = 0; k < n; ++k) {
        const std::string_view word = trimmed(fields[static_cast<std::size_t>(k)].text);
        if (equalsLower(word, "name")) {
            found.name = k;
        } else if (equalsLower(word, "lat") || equalsLower(word, "latitude")) {
            found.latitude = k;
            latitude = true;
        } else if (equalsLower(word, "lon") || equalsLower(word, "longitude")) {
            found.longitude = k;
            longitude = true;
        } else if (equalsLower(word, "elev") || equalsLower(word, "elevation")) {
            found.elevation = k;
        } else if (equalsLower(word, "style")) {
            found.style = k;
        } else if (equalsLower(word, "rwdir")) {
            found.runwayDirection = k;
        } else if (equalsLower(word, "rwlen")) {
            found.runwayLength = k;
        }
    }
    if (!latitude || !longitude) {
        return false;
    }
    columns = found;
    return true;
}

bool cupTasksBegin(std::string_view line) { return trimmed(line).starts_with("-----Related Tasks-----"); }

bool cupReadWaypoint(std::string_view line, const CupColumns& columns, CardWaypoint& out, std::string& name)
{
    const int needed = 1 + std::max({columns.name, columns.latitude, columns.longitude, columns.elevation, columns.style,
                                     columns.runwayDirection, columns.runwayLength});
    std::array<Field, MAX_COLUMNS> fields;
    // The columns after the position may be left out of a short line.
    const int n = splitFields(line, fields.data(), needed);
    if (n <= std::max({columns.name, columns.latitude, columns.longitude})) {
        return false;
    }
    auto field = [&](int column) { return column < n ? fields[static_cast<std::size_t>(column)].text : std::string_view {}; };

    CardWaypoint w;
    if (!readCoordinate(field(columns.latitude), 90, 4, 'N', 'S', w.latitude)) {
        return false;
    }
    double east = 0;
    if (!readCoordinate(field(columns.longitude), 180, 5, 'E', 'W', east)) {
        return false;
    }
    w.longitude = -east; // west positive
    if (std::string_view elevation = field(columns.elevation); !elevation.empty()) {
        float metres = 0;
        if (!readLength(elevation, true, ELEVATION_UNITS, std::size(ELEVATION_UNITS), MAX_ELEVATION_M, metres)) {
            return false;
        }
        w.elevationM = metres;
    }
    if (std::string_view style = field(columns.style); !style.empty()) {
        Decimal d;
        if (!readPlainDecimal(style, d) || d.fractionDigits > 0 || d.whole > 255) {
            return false;
        }
        w.style = static_cast<std::uint8_t>(d.whole);
    }
    if (std::string_view direction = field(columns.runwayDirection); !direction.empty()) {
        Decimal d;
        if (!readPlainDecimal(direction, d) || d.whole > 360) {
            return false;
        }
        const int degrees = d.fraction == 0 ? static_cast<int>(d.whole) : roundToInt(d.value());
        if (degrees > 360) {
            return false;
        }
        w.runwayDirectionDeg = static_cast<std::int16_t>(degrees);
    }
    if (std::string_view length = field(columns.runwayLength); !length.empty()) {
        float metres = 0;
        if (!readLength(length, false, RUNWAY_UNITS, std::size(RUNWAY_UNITS), MAX_RUNWAY_M, metres)) {
            return false;
        }
        w.runwayLengthM = metres;
    }
    unquotedName(fields[static_cast<std::size_t>(columns.name)], name);
    if (name.empty()) {
        return false;
    }
    w.landable = w.style >= WPT_STYLE_FIRST_LANDABLE && w.style <= WPT_STYLE_LAST_LANDABLE;
    w.name = out.name;
    out = w;
    return true;
}
