// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/igc_check.h"

#include <cctype>
#include <map>
#include <string>

namespace testutil {

namespace {

bool digitsAt(const std::string& line, std::size_t at, std::size_t count)
{
    if (at + count > line.size()) {
        return false;
    }
    for (std::size_t i = at; i < at + count; ++i) {
        if (std::isdigit(static_cast<unsigned char>(line[i])) == 0) {
            return false;
        }
    }
    return true;
}

// Callers run digitsAt over the same field first: std::stoi throws on text that starts with no
// number and stops silently at a later non-digit, so "12a4" would pass as 12.
int number(const std::string& line, std::size_t at, std::size_t count) { return std::stoi(line.substr(at, count)); }

bool upperAlnum(const std::string& text)
{
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0 && (c < 'A' || c > 'Z')) {
            return false;
        }
    }
    return true;
}

// An altitude field of five characters: digits, or a minus and four digits.
bool altitude(const std::string& field, int& metres)
{
    if (field.size() != 5) {
        return false;
    }
    // The minus takes one of the five places: "-0012" gives -12 and "00123" gives 123. metres
    // stays untouched when the field is rejected.
    if (field[0] == '-') {
        if (!digitsAt(field, 1, 4)) {
            return false;
        }
        metres = -number(field, 1, 4);
        return true;
    }
    if (!digitsAt(field, 0, 5)) {
        return false;
    }
    metres = number(field, 0, 5);
    return true;
}

} // namespace

IgcLog readIgc(const std::string& text)
{
    IgcLog log;
    std::map<std::string, std::pair<std::size_t, std::size_t>> extensions; // code -> first, last byte (1-based)
    bool seenA = false;
    bool seenB = false;
    std::size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        ++lineNumber;
        std::size_t end = text.find("\r\n", start);
        auto fail = [&](const std::string& why, const std::string& line) {
            log.errors.push_back("line " + std::to_string(lineNumber) + " (" + line + "): " + why);
        };
        if (end == std::string::npos) {
            fail("no CR LF at its end", text.substr(start));
            break;
        }
        const std::string line = text.substr(start, end - start);
        start = end + 2;
        // The search above stops only at a CR LF pair, so a lone CR or LF ends up inside the line.
        // Such a line is reported once and its record is not parsed.
        if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) {
            fail("a bare CR or LF", line);
            continue;
        }
        // The break leaves only this loop: one report per line is enough, and the record is still
        // checked below.
        for (char c : line) {
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
                fail("a character that is not printable ASCII", line);
                break;
            }
        }
        if (line.size() > 76 && line[0] != 'L' && line[0] != 'H') {
            fail("longer than 76 characters", line);
        }
        if (line.empty()) {
            fail("empty line", line);
            continue;
        }
        // Repeats for every line until an A record turns up. An A record found later is reported
        // as misplaced too, but still sets seenA and so ends these reports.
        if (!seenA && line[0] != 'A') {
            fail("the A record must come first", line);
        }
        switch (line[0]) {
        case 'A':
            if (seenA || lineNumber != 1) {
                fail("an A record that is not the first line", line);
            }
            seenA = true;
            if (line.size() < 7 || !upperAlnum(line.substr(1, 6))) {
                fail("A needs a manufacturer code and a unique ID of three letters or digits each", line);
            }
            break;
        case 'H':
            if (seenB) {
                fail("an H record after the first B record", line);
            }
            if (line.size() < 5 || (line[1] != 'F' && line[1] != 'O' && line[1] != 'P') || !upperAlnum(line.substr(2, 3))) {
                fail("H needs a source (F, O or P) and a three-letter subject", line);
            }
            // Both "HFDTE010124" and "HFDTEDATE:010124" leave "010124" to be checked, day 1 to 31
            // and month 1 to 12. Text after the six digits is ignored.
            if (line.compare(0, 5, "HFDTE") == 0) {
                std::string date = line.substr(5);
                if (date.compare(0, 5, "DATE:") == 0) {
                    date = date.substr(5);
                }
                if (!digitsAt(date, 0, 6) || number(date, 0, 2) < 1 || number(date, 0, 2) > 31 ||
                    number(date, 2, 2) < 1 || number(date, 2, 2) > 12) {
                    fail("a date DDMMYY", line);
                }
            }
            log.headers.push_back(line);
            break;
        case 'I': {
            if (seenB || !extensions.empty()) {
                fail("an I record after B records, or a second one", line);
            }
            // The count fixes the length: "I023638FXA3940SIU" announces 2 extensions and has 3 + 7
            // * 2 = 17 characters.
            if (!digitsAt(line, 1, 2) || line.size() != 3 + 7 * static_cast<std::size_t>(number(line, 1, 2))) {
                fail("I needs a count and seven characters per extension", line);
                break;
            }
            // Each extension has to start one byte after the one before. FXA at 36 to 38 moves
            // expected to 39, and SIU at 39 to 40 moves it to 41. A gap is reported, but the
            // extension is still stored.
            std::size_t expected = 36;
            for (std::size_t at = 3; at < line.size(); at += 7) {
                if (!digitsAt(line, at, 4) || !upperAlnum(line.substr(at + 4, 3))) {
                    fail("an extension needs two byte numbers and a three-letter code", line);
                    break;
                }
                const auto first = static_cast<std::size_t>(number(line, at, 2));
                const auto last = static_cast<std::size_t>(number(line, at + 2, 2));
                if (first != expected || last < first) {
                    fail("extensions must follow each other from byte 36", line);
                }
                extensions[line.substr(at + 4, 3)] = {first, last};
                expected = last + 1;
            }
            break;
        }
        case 'B': {
            seenB = true;
            // A B record without extensions has 35 characters; otherwise it reaches to the last
            // byte of the furthest extension, 40 in the example of FXA and SIU.
            std::size_t length = 35;
            for (const auto& [code, bytes] : extensions) {
                length = std::max(length, bytes.second);
            }
            // This must come before the field checks, which index fixed places such as line[24]
            // without testing the length. Each break from here on leaves the switch, so a faulty
            // record adds no point.
            if (line.size() != length) {
                fail("B must be " + std::to_string(length) + " characters", line);
                break;
            }
            IgcBPoint point;
            if (!digitsAt(line, 1, 6) || number(line, 1, 2) > 23 || number(line, 3, 2) > 59 || number(line, 5, 2) > 59) {
                fail("a time HHMMSS", line);
                break;
            }
            point.seconds = number(line, 1, 2) * 3600 + number(line, 3, 2) * 60 + number(line, 5, 2);
            if (!digitsAt(line, 7, 7) || number(line, 7, 2) > 90 || number(line, 9, 5) >= 60000 ||
                (line[14] != 'N' && line[14] != 'S')) {
                fail("a latitude DDMMmmm and N or S", line);
                break;
            }
            // The last five digits are thousandths of a minute, 60000 to the degree: "4730000N"
            // gives 47 + 30000 / 60000 = 47.5, and with S it gives -47.5.
            point.latDeg = (number(line, 7, 2) + number(line, 9, 5) / 60000.0) * (line[14] == 'S' ? -1 : 1);
            if (!digitsAt(line, 15, 8) || number(line, 15, 3) > 180 || number(line, 18, 5) >= 60000 ||
                (line[23] != 'E' && line[23] != 'W')) {
                fail("a longitude DDDMMmmm and E or W", line);
                break;
            }
            point.lonDeg = (number(line, 15, 3) + number(line, 18, 5) / 60000.0) * (line[23] == 'W' ? -1 : 1);
            if (line[24] != 'A' && line[24] != 'V') {
                fail("a validity A or V", line);
                break;
            }
            point.validity = line[24];
            if (!altitude(line.substr(25, 5), point.pressureAlt) || !altitude(line.substr(30, 5), point.gnssAlt)) {
                fail("altitudes of five characters", line);
                break;
            }
            // Extension bytes count from 1 and string positions from 0, hence the - 1: SIU at
            // bytes 39 to 40 is read as 2 digits from position 38.
            if (auto siu = extensions.find("SIU"); siu != extensions.end()) {
                const std::size_t width = siu->second.second - siu->second.first + 1;
                if (!digitsAt(line, siu->second.first - 1, width)) {
                    fail("satellites in use as digits", line);
                    break;
                }
                point.satsUsed = number(line, siu->second.first - 1, width);
            }
            log.points.push_back(point);
            break;
        }
        case 'L':
            if (line.size() < 4 || !upperAlnum(line.substr(1, 3))) {
                fail("L needs a manufacturer code", line);
            }
            log.comments.push_back(line);
            break;
        case 'G':
            fail("a G record from a recorder without a key", line);
            break;
        default:
            fail("an unknown record type", line);
        }
    }
    if (!seenA) {
        log.errors.push_back("no A record");
    }
    return log;
}

} // namespace testutil
