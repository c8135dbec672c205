// SPDX-License-Identifier: GPL-2.0-or-later
// Command line of the simulator.
#pragma once

#include <string>

struct SimOptions {
    std::string root = "./sim-root";
    int width = 480;
    int height = 272;
    std::string nmeaFile;     // empty: no replay at start
    double replaySpeed = 1.0; // 1 = the log's own pace, 0 = no pauses
    std::string scriptFile;   // empty: no script
    std::string snapshotFile; // empty: no picture at the end
    std::string flyFile;      // empty: no generated flight
    double cruiseKmh = 180.0; // the generated flight's airspeed
    double climbMps = 3.0;    // its rate of climb and descent
    double windFromDeg = 0.0; // its wind: from degrees true ...
    double windKnots = 0.0;   // ... at knots
    bool window = false;      // a live window of the screen
    int scale = 2;            // window pixels per screen pixel
    bool help = false;
    bool version = false;
};

// Fills options from argv; false with a message in error on bad usage.
bool parseSimOptions(int argc, char** argv, SimOptions& options, std::string& error);
const char* simUsage();
