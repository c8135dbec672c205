// SPDX-License-Identifier: GPL-2.0-or-later
// A reader of IGC flight logs for the tests: checks the grammar of every
// line (lengths and field ranges of the A, H, I, B and L records, CR LF line
// ends, the order of the records) and hands back the B records.
#pragma once

#include <string>
#include <vector>

namespace testutil {

struct IgcBPoint {
    int seconds = 0;     // UTC seconds of the day
    double latDeg = 0;   // north positive
    double lonDeg = 0;   // east positive
    char validity = 0;   // 'A' or 'V'
    int pressureAlt = 0; // metres
    int gnssAlt = 0;     // metres
    int satsUsed = -1;   // from the SIU extension, -1 without
};

struct IgcLog {
    std::vector<std::string> errors; // one line per fault, naming the line
    std::vector<std::string> headers; // H records without CR LF
    std::vector<std::string> comments; // L records without CR LF
    std::vector<IgcBPoint> points;
};

IgcLog readIgc(const std::string& text);

} // namespace testutil
