// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_options.h"

#include "fly.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the command line into a SimOptions. Small parsers check one value each and report success;
// parseSimOptions walks the arguments, splits each into an option and its value, and puts the
// message for a bad one into error. Rules that tie options together are checked after the walk, so
// the order of the options on the command line does not matter. The limits and defaults are also
// written out in the messages and in the usage text, which have to be changed along with the code.
constexpr int MAX_SCREEN_SIDE = 8192;
// The smallest screen the menus and the instrument are laid out for.
constexpr int MIN_SCREEN_WIDTH = 320;
constexpr int MIN_SCREEN_HEIGHT = 240;
constexpr int MAX_SCALE = 8;

// Reads the digits in [text, end) as one screen side from 1 to MAX_SCREEN_SIDE. side is written
// only on success, and signs, blanks and an empty range are refused.
bool parseSide(const char* text, const char* end, int& side)
{
    // Five digits at most keep value at 99999 or less, so the sum below cannot overflow an int;
    // the range check afterwards turns down what is over 8192.
    if (text == end || end - text > 5) {
        return false;
    }
    int value = 0;
    for (const char* c = text; c != end; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        // For "480" value goes 4, 48, 480.
        value = value * 10 + (*c - '0');
    }
    if (value < 1 || value > MAX_SCREEN_SIDE) {
        return false;
    }
    side = value;
    return true;
}

// Splits at the first lower-case x: "640x480" gives 640 and 480. In "640x480x2" the second side is
// "480x2", which parseSide refuses for its letter. The width is stored before the height is read,
// so after a failure width may already hold the new value.
bool parseSize(const std::string& text, int& width, int& height)
{
    std::size_t cross = text.find('x');
    if (cross == std::string::npos) {
        return false;
    }
    const char* begin = text.c_str();
    return parseSide(begin, begin + cross, width) && parseSide(begin + cross + 1, begin + text.size(), height);
}

// Accepts 0, which means no pauses, and sets no upper limit other than being finite.
bool parseSpeed(const std::string& text, double& speed)
{
    // strtod leaves end on the terminator for an empty string, which would pass the test below as
    // a speed of 0.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    // A character left over, as in "10x", makes *end differ from the terminator. strtod also reads
    // "inf" and "nan"; isfinite is needed for them because a NaN would slip through the comparison
    // with 0.
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0.0) {
        return false;
    }
    speed = value;
    return true;
}

// A finite number within [low, high].
bool parseNumber(const std::string& text, double low, double high, double& number)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    // Both bounds are themselves allowed, so a cruise of exactly 60 or 1000 passes.
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < low || value > high) {
        return false;
    }
    number = value;
    return true;
}

// Tells whether the argument after the option belongs to it. A new option with a value needs its
// name here as well as a branch in parseSimOptions: without the name, only the form --name=value
// would work and "--name value" would be reported as unknown.
bool takesValue(const std::string& option)
{
    for (const char* known : {"--root", "--size", "--nmea", "--replay-speed", "--script", "--snapshot", "--fly",
                              "--cruise", "--climb", "--wind", "--scale"}) {
        if (option == known) {
            return true;
        }
    }
    return false;
}

} // namespace

// One string literal, joined from its lines by the compiler, so the caller has nothing to free.
const char* simUsage()
{
    return "Usage: pelmarindove-sim [OPTION]...\n"
           "Runs the Pelmarindove navigator on this computer, with the unit's hardware\n"
           "stood in by files under a root directory.\n"
           "\n"
           "  --root DIR        the card and device tree (default ./sim-root); a missing one\n"
           "                    is created as a fresh unit, an existing one is used as it\n"
           "                    stands and only missing hardware (dev/fb, dev/ts,\n"
           "                    var/run/gpsfeed) is added\n"
           "  --size WxH        screen size in pixels (default 480x272, at least 320x240)\n"
           "  --nmea FILE       replay an NMEA log into the GPS pipe, batch by batch\n"
           "  --replay-speed X  1 = the pace of the log's own UTC times (default),\n"
           "                    10 = ten times faster, 0 = as fast as the pipe takes it\n"
           "  --script FILE     drive the touch screen from a script, one command a line:\n"
           "                      tap X Y            wait until the program waits for a\n"
           "                                         touch, release a touch at X, Y and\n"
           "                                         let the program act on it\n"
           "                      wait SECONDS       pause the script\n"
           "                      nmea FILE          replay an NMEA log (at --replay-speed)\n"
           "                      snapshot FILE.png  write the screen as it is now\n"
           "                      fly                start the --fly flight now; it goes on\n"
           "                                         while the script does (with a fly line\n"
           "                                         in the script, --fly waits for it)\n"
           "                      # comment\n"
           "                    a script that ends without EXIT and its Yes leaves the\n"
           "                    program running\n"
           "  --snapshot FILE   write the screen as PNG when the program ends\n"
           "  --fly PLAN.gpx    fly the first route of a GPX file instead of --nmea: parked\n"
           "                    at the departure for 15 s, take-off roll, climb to each\n"
           "                    point's altitude (at least 300 m above the higher of the\n"
           "                    two fields), legs at cruise speed with standard-rate turns\n"
           "                    over each point, descent, landing and roll-out at the\n"
           "                    destination; one fix a second (RMC, GGA, GSA, GSV) paced\n"
           "                    by --replay-speed, starting 09:00 local mean time on\n"
           "                    2026-06-20; the same options always give the same flight\n"
           "  --cruise KMH      its true airspeed (default 180, 60 to 1000)\n"
           "  --climb MPS       its rate of climb and descent (default 3, 0.5 to 30)\n"
           "  --wind DEG/KT     its wind, from DEG degrees true at KT knots (default 0/0);\n"
           "                    the heading points at the next point, the wind drifts the\n"
           "                    track and changes the ground speed\n"
           "  --window          show the screen in a window (the mouse is the finger:\n"
           "                    button down = pressure, release = lift); closing the\n"
           "                    window ends the program as EXIT's Yes does, unasked\n"
           "  --scale N         window pixels per screen pixel (default 2, 1 to 8)\n"
           "  --version         print the version and exit\n"
           "  --help            show this text and exit\n"
           "\n"
           "Touch records (8 bytes: pressure, x, y, pad; unsigned 16-bit little-endian;\n"
           "pressure 0 = release) may be written into ROOT/dev/ts and NMEA into\n"
           "ROOT/var/run/gpsfeed at any time. SIGINT, SIGTERM and SIGHUP end the program as\n"
           "EXIT's Yes does, unasked. The receiver is lost 5 s after the last fix written.\n"
           "\n"
           "Exit status: the program's (0 after EXIT, 1 after a failed start-up);\n"
           "2 for bad usage, an unreadable --script, --nmea or --fly file, a screen size\n"
           "below 320x240, --window without a display, or a root that cannot be prepared.\n";
}

// Fields whose option is not given keep the value they came with, and a repeated option overwrites
// the earlier one. On failure, options may already hold the values read before the bad one.
bool parseSimOptions(int argc, char** argv, SimOptions& options, std::string& error)
{
    std::string flightSetting; // the last of --cruise, --climb, --wind seen
    bool scaleGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Parsing goes on after --help, --version and --window, so a bad argument later on still
        // makes the whole call fail. They are compared as whole words: "--window=1" is split
        // further down, matches no branch there and ends as an unknown option.
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        if (option == "--version") {
            options.version = true;
            continue;
        }
        if (option == "--window") {
            options.window = true;
            continue;
        }
        std::string value;
        std::size_t equals = option.find('=');
        // "--size=640x480" has its first = at index 6, giving the value "640x480" and the option
        // "--size". Only the first = counts, so a value may contain others. The value must be
        // copied out before resize cuts it off.
        if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        } else if (!takesValue(option)) {
            error = "unknown option: " + option;
            return false;
        } else if (i + 1 < argc) {
            // Advancing i here makes the loop skip the value. It is taken whatever it looks like,
            // even when it begins with dashes.
            value = argv[++i];
        } else {
            error = "option " + option + " needs a value";
            return false;
        }
        if (option == "--root") {
            // An empty value can arrive as "--root=" or as an empty argument.
            if (value.empty()) {
                error = "--root needs a directory";
                return false;
            }
            options.root = value;
        } else if (option == "--size") {
            if (!parseSize(value, options.width, options.height)) {
                error = "--size wants WIDTHxHEIGHT in pixels (1 to 8192 each), not: " + value;
                return false;
            }
            // Kept apart from parseSize so that a well-formed but small size gets its own message:
            // "300x200" parses, then fails here because 300 is below 320.
            if (options.width < MIN_SCREEN_WIDTH || options.height < MIN_SCREEN_HEIGHT) {
                error = "--size " + value + " is too small: the screens are laid out for 320x240 and larger";
                return false;
            }
        } else if (option == "--nmea") {
            // An empty name is let through and counts as not giving the option, since empty means
            // no replay.
            options.nmeaFile = value;
        } else if (option == "--replay-speed") {
            if (!parseSpeed(value, options.replaySpeed)) {
                error = "--replay-speed wants a number of 0 or more, not: " + value;
                return false;
            }
        } else if (option == "--script") {
            options.scriptFile = value;
        } else if (option == "--snapshot") {
            options.snapshotFile = value;
        } else if (option == "--fly") {
            if (value.empty()) {
                error = "--fly needs a GPX file";
                return false;
            }
            options.flyFile = value;
        } else if (option == "--cruise") {
            if (!parseNumber(value, 60, 1000, options.cruiseKmh)) {
                error = "--cruise wants km/h from 60 to 1000, not: " + value;
                return false;
            }
            // Remembered for the check after the loop, which can then name the option that lacks
            // its --fly.
            flightSetting = option;
        } else if (option == "--climb") {
            if (!parseNumber(value, 0.5, 30, options.climbMps)) {
                error = "--climb wants m/s from 0.5 to 30, not: " + value;
                return false;
            }
            flightSetting = option;
        } else if (option == "--wind") {
            if (!parseWind(value, options.windFromDeg, options.windKnots)) {
                error = "--wind wants DEG/KT (from 0 to 360 degrees true, knots 0 or more), not: " + value;
                return false;
            }
            flightSetting = option;
        } else if (option == "--scale") {
            double scale = 0;
            // The number is read as a double, so "2.5" lies within the range and is refused only
            // because its floor is 2. "2.0" is accepted, and the cast below loses nothing.
            if (!parseNumber(value, 1, MAX_SCALE, scale) || scale != std::floor(scale)) {
                error = "--scale wants a whole number from 1 to 8, not: " + value;
                return false;
            }
            options.scale = static_cast<int>(scale);
            // The default scale is 2, so the value alone cannot show whether the option was given;
            // "--scale 2" without --window has to be refused too.
            scaleGiven = true;
        } else {
            error = "unknown option: " + option;
            return false;
        }
    }
    // Both would feed the same GPS pipe.
    if (!options.flyFile.empty() && !options.nmeaFile.empty()) {
        error = "--fly and --nmea exclude each other: give one source of GPS data";
        return false;
    }
    // With "--cruise 200 --wind 270/15" and no --fly, the message names --wind, the last one seen.
    if (!flightSetting.empty() && options.flyFile.empty()) {
        error = flightSetting + " sets the generated flight and needs --fly PLAN.gpx";
        return false;
    }
    if (scaleGiven && !options.window) {
        error = "--scale sets the window and needs --window";
        return false;
    }
    return true;
}
