// SPDX-License-Identifier: GPL-2.0-or-later
// IGC flight-log records, the gliding world's flight record: the file's
// long name, its header, the B record of each fix and the L records of
// comments. Each function writes one whole line, CR LF included, into a
// buffer of the caller's and returns its length (0 when it does not fit).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A recorder without an approved manufacturer code uses XXX.
inline constexpr std::string_view IGC_MANUFACTURER = "XXX";
// The extensions of the B records: satellites in use, bytes 36 to 37.
inline constexpr std::string_view IGC_EXTENSIONS = "I013637SIU";
// Longest line we write, CR LF included.
inline constexpr std::size_t IGC_LINE_MAX = 128;

// Three characters 0-9, A-Z that stand for the device's serial number:
// its letters and digits (the line feed and spaces of the identity file do
// not count), hashed. The same serial always gives the same ID.
std::string igcUniqueId(std::string_view serial);

// "YYYY-MM-DD-XXX-UUU-NN.igc": the UTC date of the first fix, the
// manufacturer, the unique ID and the flight of that day (1 to 99).
std::string igcFileName(int year, int month, int day, std::string_view uniqueId, int flightOfDay);

// What the header says of the flight and the recorder.
struct IgcHeader {
    int year = 0; // UTC date of the first fix
    int month = 0;
    int day = 0;
    int flightOfDay = 1;
    std::string uniqueId;
    std::string pilot;        // empty when not configured
    std::string aircraftType;
    std::string registration;
    std::string firmware;     // the program's version
    std::string hardware;     // the device model
};

// The A, H and I records, then the L record that says the file is unsigned.
std::string igcHeaderText(const IgcHeader& header);

// One fix: UTC time, degrees (north and east positive), whether it is a 3D
// fix, the altitude above mean sea level in metres, satellites in use.
struct IgcFix {
    int hour = 0;
    int minute = 0;
    int second = 0;
    double latDeg = 0;
    double lonDeg = 0;
    bool fix3d = false;
    double altMeters = 0;
    int satsUsed = 0;
};

std::size_t igcBRecord(const IgcFix& fix, char* out, std::size_t size);

// An L record of ours: "LXXX" and the text (printable ASCII only: letters
// outside ASCII are transliterated, control characters become blanks). The
// header's values are written the same way.
std::size_t igcLRecord(std::string_view text, char* out, std::size_t size);
