// SPDX-License-Identifier: GPL-2.0-or-later
#include "gps/nmea.h"

namespace {

NmeaFrameState frameState;

} // namespace

NmeaState nmeaParserState() { return NmeaState {nmeaSentenceState(), frameState}; }

void resetNmeaParser()
{
    resetNmeaSentences();
    frameState = NmeaFrameState {};
}

void parseNmeaBuffer(const char* bytes, long count)
{
    if (bytes == nullptr || count <= 0) {
        return;
    }
    scanNmeaBytes(frameState, bytes, count, [](const char* text, int length) { handleNmeaSentence(text, length); });
    applyNmeaBatch();
}
