// SPDX-License-Identifier: GPL-2.0-or-later
// Touch scripts: taps, pauses, NMEA replays and screen pictures, one a line.
#pragma once

#include <string>
#include <vector>

struct ScriptCommand {
    enum class Kind { Tap, Wait, Nmea, Snapshot, Fly } kind;
    int x = 0;            // Tap
    int y = 0;            // Tap
    double seconds = 0.0; // Wait
    std::string file;     // Nmea, Snapshot
    int line = 0;         // in the script file, for messages
};

// Reads the whole script; false with "FILE:LINE: ..." in error on the first bad line.
bool loadScript(const std::string& path, std::vector<ScriptCommand>& commands, std::string& error);
