// SPDX-License-Identifier: GPL-2.0-or-later
#include "track/igc.h"

#include "base/translit.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Builds the text of IGC flight-log lines from plain values, keeping no state between calls and
// touching no file. The header comes back as one string, while B and L records are formatted into
// the caller's buffer. Text from outside passes through printable and coordinates through
// splitDegrees, so the values they put into a record keep to its character set and column widths.
constexpr const char* CRLF = "\r\n";
// Room for the record's key: H values are cut so that a line stays short.
constexpr std::size_t VALUE_MAX = 80;
constexpr long long MILLIMINUTES_PER_DEGREE = 60000;

// IGC files are printable ASCII: names from outside (UTF-8) are spelled in
// ASCII letters, and control characters become blanks.
std::string printable(std::string_view text, std::size_t limit)
{
    // The limit counts ASCII characters after transliteration. A line feed inside a name becomes a
    // blank, so a value cannot split its record in two.
    std::string out;
    for (char c : transliterate(text)) {
        if (out.size() == limit) {
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        out += byte >= 0x20 && byte < 0x7F ? c : ' ';
    }
    // The identity files end in a line feed, now a blank.
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// Degrees as whole degrees and thousandths of minutes, rounded to the
// nearest; a value off its range is held at the range's end.
void splitDegrees(double degrees, double limit, long long& whole, long long& milliminutes)
{
    double magnitude = std::fabs(degrees);
    if (!(magnitude <= limit)) { // NaN too
        magnitude = std::isnan(magnitude) ? 0.0 : limit;
    }
    // Rounding the total before splitting carries into the degrees: 11.999999 gives 720000, so 12
    // and 0, never 11 and 60000. 12.58225 gives 754935, so 12 degrees and 34.935 minutes.
    const long long total = std::llround(magnitude * static_cast<double>(MILLIMINUTES_PER_DEGREE));
    whole = total / MILLIMINUTES_PER_DEGREE;
    milliminutes = total % MILLIMINUTES_PER_DEGREE;
}

std::size_t finish(int written, std::size_t size)
{
    // snprintf returns the length it needed, without the terminator, so a result equal to size was
    // already cut short.
    return written > 0 && static_cast<std::size_t>(written) < size ? static_cast<std::size_t>(written) : 0;
}

} // namespace

std::string igcUniqueId(std::string_view serial)
{
    // FNV-1a over the serial's letters and digits, in capitals.
    std::uint32_t hash = 2166136261u;
    for (char c : serial) {
        // The character functions are undefined for negative values, which a plain char above 0x7F
        // can have.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) == 0) {
            continue;
        }
        hash ^= static_cast<std::uint32_t>(std::toupper(byte));
        hash *= 16777619u;
    }
    constexpr std::string_view DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string id(3, '0');
    // Base 36, lowest digit first. Three digits give 46656 IDs, so two serials can share one.
    for (char& c : id) {
        c = DIGITS[hash % DIGITS.size()];
        hash /= static_cast<std::uint32_t>(DIGITS.size());
    }
    return id;
}

std::string igcFileName(int year, int month, int day, std::string_view uniqueId, int flightOfDay)
{
    char name[64];
    // IgcWriter::create cuts the last six characters to get the day's prefix, so the two-digit
    // flight and ".igc" must stay at the end.
    std::snprintf(name, sizeof name, "%04d-%02d-%02d-%.*s-%.*s-%02d.igc", year, month, day,
                  static_cast<int>(IGC_MANUFACTURER.size()), IGC_MANUFACTURER.data(),
                  static_cast<int>(uniqueId.size()), uniqueId.data(), flightOfDay);
    return name;
}

std::string igcHeaderText(const IgcHeader& header)
{
    std::string text;
    auto line = [&text](std::string_view key, std::string_view value) {
        text += key;
        text += printable(value, VALUE_MAX);
        text += CRLF;
    };
    line("A", std::string(IGC_MANUFACTURER) + header.uniqueId);
    char date[32];
    // 7 March 2031, second flight, gives "070331,02".
    std::snprintf(date, sizeof date, "%02d%02d%02d,%02d", header.day, header.month, header.year % 100,
                  header.flightOfDay);
    line("HFDTEDATE:", date);
    line("HFPLTPILOTINCHARGE:", header.pilot);
    line("HFGTYGLIDERTYPE:", header.aircraftType);
    line("HFGIDGLIDERID:", header.registration);
    line("HFDTMGPSDATUM:", "WGS84");
    line("HFRFWFIRMWAREVERSION:", header.firmware);
    line("HFRHWHARDWAREVERSION:", header.hardware);
    line("HFFTYFRTYPE:", "Pelmarindove,Pelmarindove " + header.firmware);
    line("HFGPSRECEIVER:", "NMEA 0183 receiver of the device");
    // No pressure sensor: every pressure altitude is 00000.
    line("HFPRSPRESSALTSENSOR:", "NONE,NO PRESSURE SENSOR,PRESSURE ALTITUDE 00000");
    line("HFALGALTGPS:", "GEO");
    line("HFALPALTPRESSURE:", "NIL");
    // Passed as the key, so it is written unchanged, with nothing after it but the line end.
    line(IGC_EXTENSIONS, "");
    line("L", std::string(IGC_MANUFACTURER) + "NOT SIGNED: NO G RECORD, THE RECORDER HAS NO APPROVED KEY");
    return text;
}

std::size_t igcBRecord(const IgcFix& fix, char* out, std::size_t size)
{
    long long latDeg = 0, latMilli = 0, lonDeg = 0, lonMilli = 0;
    splitDegrees(fix.latDeg, 90.0, latDeg, latMilli);
    splitDegrees(fix.lonDeg, 180.0, lonDeg, lonMilli);
    // NaN would slip through both comparisons below; infinities also become 0 here rather than a
    // limit.
    double altitude = std::isfinite(fix.altMeters) ? fix.altMeters : 0.0;
    altitude = altitude < -9999.0 ? -9999.0 : (altitude > 99999.0 ? 99999.0 : altitude);
    // Rounded before the sign is tested, so -0.4 gives "00000". The limits keep both forms five
    // characters wide: -12 gives "-0012".
    const long altMeters = std::lround(altitude);
    char gnss[24];
    if (altMeters < 0) {
        std::snprintf(gnss, sizeof gnss, "-%04ld", -altMeters);
    } else {
        std::snprintf(gnss, sizeof gnss, "%05ld", altMeters);
    }
    const int sats = fix.satsUsed < 0 ? 0 : (fix.satsUsed > 99 ? 99 : fix.satsUsed);
    // The widths are fixed because readers find fields by column; time fields are not limited here
    // and must arrive in range. 09:05:07, latitude -12.58225, longitude 0.5, 3D, 152.6 m and 8
    // satellites give "B0905071234935S00030000EA000000015308".
    return finish(std::snprintf(out, size, "B%02d%02d%02d%02lld%05lld%c%03lld%05lld%c%c00000%s%02d%s", fix.hour,
                                fix.minute, fix.second, latDeg, latMilli, fix.latDeg < 0 ? 'S' : 'N', lonDeg,
                                lonMilli, fix.lonDeg < 0 ? 'W' : 'E', fix.fix3d ? 'A' : 'V', gnss, sats, CRLF),
                  size);
}

std::size_t igcLRecord(std::string_view text, char* out, std::size_t size)
{
    const std::string body = printable(text, VALUE_MAX);
    return finish(std::snprintf(out, size, "L%.*s%s%s", static_cast<int>(IGC_MANUFACTURER.size()),
                                IGC_MANUFACTURER.data(), body.c_str(), CRLF),
                  size);
}
