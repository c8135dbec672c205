// Helpers for the GPS tests: sentences with their checksums, a clean GPS
// state between table rows, and feeding text to the parser.
#pragma once

#include "gps/gps.h"
#include "gps/nmea.h"

#include <cstdio>
#include <string>

namespace gpstest {

// "$" + body + "*" + checksum + CR LF, checksum in upper-case hex.
inline std::string sentence(const std::string& body, const char* ending = "\r\n")
{
    unsigned sum = 0;
    for (unsigned char c : body) {
        sum ^= c;
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    return "$" + body + "*" + hex + ending;
}

inline void resetGps()
{
    static_cast<GpsFix&>(gps) = GpsFix {};
    resetNmeaParser();
}

inline void feed(const std::string& text) { parseNmeaBuffer(text.data(), static_cast<long>(text.size())); }

// The input with control bytes made visible, for failure messages.
inline std::string visible(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 32 || c > 126) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

} // namespace gpstest
