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
    bool help = false;
};

// Fills options from argv; false with a message in error on bad usage.
bool parseSimOptions(int argc, char** argv, SimOptions& options, std::string& error);
const char* simUsage();
