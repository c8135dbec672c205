#include "sim_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int MAX_SCREEN_SIDE = 8192;

bool parseSide(const char* text, const char* end, int& side)
{
    if (text == end || end - text > 5) {
        return false;
    }
    int value = 0;
    for (const char* c = text; c != end; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        value = value * 10 + (*c - '0');
    }
    if (value < 1 || value > MAX_SCREEN_SIDE) {
        return false;
    }
    side = value;
    return true;
}

bool parseSize(const std::string& text, int& width, int& height)
{
    std::size_t cross = text.find('x');
    if (cross == std::string::npos) {
        return false;
    }
    const char* begin = text.c_str();
    return parseSide(begin, begin + cross, width) && parseSide(begin + cross + 1, begin + text.size(), height);
}

bool parseSpeed(const std::string& text, double& speed)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0.0) {
        return false;
    }
    speed = value;
    return true;
}

bool takesValue(const std::string& option)
{
    for (const char* known : {"--root", "--size", "--nmea", "--replay-speed", "--script", "--snapshot"}) {
        if (option == known) {
            return true;
        }
    }
    return false;
}

} // namespace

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
           "  --size WxH        screen size in pixels (default 480x272)\n"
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
           "                      # comment\n"
           "                    a script that ends without EXIT leaves the program running\n"
           "  --snapshot FILE   write the screen as PNG when the program ends\n"
           "  --help            show this text and exit\n"
           "\n"
           "Touch records (8 bytes: pressure, x, y, pad; unsigned 16-bit little-endian;\n"
           "pressure 0 = release) may be written into ROOT/dev/ts and NMEA into\n"
           "ROOT/var/run/gpsfeed at any time. SIGINT and SIGTERM end the program as EXIT does.\n"
           "\n"
           "Exit status: the program's (0 after EXIT, 1 after a failed start-up);\n"
           "2 for bad usage or a root that cannot be prepared.\n";
}

bool parseSimOptions(int argc, char** argv, SimOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        std::string value;
        std::size_t equals = option.find('=');
        if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option.resize(equals);
        } else if (!takesValue(option)) {
            error = "unknown option: " + option;
            return false;
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            error = "option " + option + " needs a value";
            return false;
        }
        if (option == "--root") {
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
        } else if (option == "--nmea") {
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
        } else {
            error = "unknown option: " + option;
            return false;
        }
    }
    return true;
}
