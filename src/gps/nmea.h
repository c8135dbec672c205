// SPDX-License-Identifier: GPL-2.0-or-later
// NMEA 0183 sentence parser: framing, checksum, GGA/RMC/GSA/GSV fields and
// the batches of one UTC time. Runs on the GPS reading thread only.
//
// Its parts: nmea_framing.h (the sentences in the bytes and their
// checksums), nmea_sentences (the handler of each type and the batches),
// nmea_fields.h (the field reader and number conversion the handlers use).
#pragma once

#include "gps/nmea_framing.h"
#include "gps/nmea_sentences.h"

// The parser's state between reads: the batch in progress, the GSV sequence
// and the sentence being assembled.
struct NmeaState : NmeaSentenceState, NmeaFrameState {};

// The parser's state as it stands, to look at (tests, benchmarks); only the
// parser changes it.
NmeaState nmeaParserState();
// Forgets every partial sentence and batch: the parser as at start-up.
void resetNmeaParser();

// Parses one chunk as read from the device; a count of 0 or less changes nothing.
void parseNmeaBuffer(const char* bytes, long count);

// setNmeaBatchDoneHook (nmea_sentences.h) lets tests look at each batch.
