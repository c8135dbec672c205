// SPDX-License-Identifier: GPL-2.0-or-later
// Runs pelmarindove-sim as a child process on a root tree and collects what
// it left behind: exit status, standard output and error, the log, the screen.
#pragma once

#include "support/testutil.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testutil {

struct SimExit {
    bool exited = false;    // ended by itself (not killed by a signal)
    int status = -1;        // its exit status when it exited
    int signal = 0;         // the signal that ended it otherwise
    bool timedOut = false;  // killed by the runner after the time limit
    double cpuSeconds = 0;  // user and system time it used
};

class SimRun {
public:
    // root: the tree given to --root (it may not exist yet); program: the
    // words that start the simulator (this build's, by default).
    explicit SimRun(std::string root, std::vector<std::string> program = programWords(PELMARINDOVE_SIM));
    ~SimRun(); // kills a child that is still running
    SimRun(const SimRun&) = delete;
    SimRun& operator=(const SimRun&) = delete;

    // Starts the simulator with --root and the extra arguments.
    void start(const std::vector<std::string>& args = {});
    // Starts it, waits for it and returns how it ended.
    SimExit run(const std::vector<std::string>& args = {}, double timeoutSeconds = 60);
    // Waits until the child ends, killing it after the time limit.
    SimExit wait(double timeoutSeconds = 60);
    // Waits up to the given time without killing; false while it still runs.
    bool tryWait(double seconds, SimExit& result);
    bool running() const { return pid_ > 0; }
    void sendSignal(int signalNumber);

    // Waits until path exists (as a named pipe when fifo); false on timeout or exit.
    bool waitForPath(const std::string& path, double timeoutSeconds = 20, bool fifo = false);
    // Writes one touch record into ROOT/dev/ts as an outside writer (open, write, close).
    void touch(std::uint16_t x, std::uint16_t y, std::uint16_t pressure = 0);
    // Writes NMEA text into ROOT/var/run/gpsfeed as an outside writer.
    void nmea(const std::string& text);

    const std::string& root() const { return root_; }
    std::string card(const std::string& name = "") const; // ROOT/mnt/sdcard/Pelmarindove/name
    std::string stdoutText() const;
    std::string stderrText() const;
    std::string log() const;
    // The screen file as 16-bit pixels (little-endian RGB565), row by row.
    std::vector<std::uint16_t> screen() const;
    // Writes a script file beside the root and returns its path.
    std::string script(const std::string& text);
    // A path for a file beside the root (outside the tree).
    std::string beside(const std::string& name) const { return work_ / name; }

private:
    void writePipe(const char* devicePath, const void* data, std::size_t size);

    std::string root_;
    std::vector<std::string> program_;
    TempDir work_; // standard output and error, scripts
    pid_t pid_ = -1;
    int scripts_ = 0;
};

// The count characters drawn upright from (x, y) of the simulator's screen
// file of width x height in the colour fg; empty while the file is not whole.
std::string screenText(const SimRun& sim, int width, int height, int x, int y, std::size_t count, std::uint16_t fg);
// Polls the screen file until the text stands at (x, y) in fg, or the time is up.
bool waitForScreenText(const SimRun& sim, int width, int height, int x, int y, const std::string& text,
                       std::uint16_t fg, double seconds);

} // namespace testutil
