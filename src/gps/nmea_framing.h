// SPDX-License-Identifier: GPL-2.0-or-later
// NMEA framing: sentences assembled from the bytes as the device gives them,
// from the '$' to CR LF, however the reads split them, and taken only with
// a matching checksum. A template, so that the scan and what takes each
// sentence compile into one loop over the bytes. Runs on the GPS reading
// thread only.
#pragma once

#include "base/hex.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Longest sentence taken, from the '$' to the last checksum digit.
inline constexpr int NMEA_MAX_SENTENCE = 255;

// The sentence being assembled, kept from one read to the next.
struct NmeaFrameState {
    int lineLength = 0;
    char line[NMEA_MAX_SENTENCE + 1] = {}; // the sentence being assembled, from its '$'
    std::uint8_t crSeen = 0;
    std::uint8_t lineChecksum = 0;         // running XOR of everything after the '$'
};

namespace nmeaframing {

// True when one of the eight bytes of w is below limit (limit at most 128).
// Bytes from 128 up count as text.
constexpr bool hasByteBelow(std::uint64_t w, unsigned limit)
{
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    return ((w - ONES * limit) & ~w & HIGHS) != 0;
}

constexpr std::uint8_t foldXor(std::uint64_t w)
{
    w ^= w >> 32;
    w ^= w >> 16;
    w ^= w >> 8;
    return static_cast<std::uint8_t>(w);
}

// A line ended by CR LF: take it when it ends in '*' and the matching checksum.
template <class Taken>
[[gnu::always_inline]] inline void finishSentence(char* line, int length, std::uint8_t runningXor, Taken& taken)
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
    taken(line, length - 3);
}

} // namespace nmeaframing

// Scans count bytes on from where the last read left the sentence; each one
// that ends in CR LF after its checksum goes to taken(text, length): text
// from the '$' to before the '*', terminated, length at least 6.
template <class Taken>
void scanNmeaBytes(NmeaFrameState& s, const char* bytes, long count, Taken taken)
{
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
                if (nmeaframing::hasByteBelow(w, '$' + 1)) {
                    break;
                }
                std::memcpy(line + length, &w, sizeof w);
                wide ^= w;
                length += 8;
                p += 8;
            }
            sum ^= nmeaframing::foldXor(wide);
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
                        nmeaframing::finishSentence(line, length, sum, taken);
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
}
