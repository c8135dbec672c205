// SPDX-License-Identifier: GPL-2.0-or-later
// Replays an NMEA log into the GPS pipe, one batch (the sentences of one UTC
// time) per write, paced by the log's own UTC times.
#pragma once

#include <string>

// speed: 1 = the log's own pace, 10 = ten times faster, 0 = no pauses.
// Returns false (with a message on standard error) when the file cannot be read.
bool replayNmeaFile(const std::string& path, double speed, int pipeFd);

// Reads a whole NMEA log; false with the path and the reason in error.
bool readNmeaFile(const std::string& path, std::string& content, std::string& error);

// The same for a log already in memory.
bool replayNmeaText(const std::string& log, double speed, int pipeFd);
