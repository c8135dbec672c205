// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_script.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Reads a touch script into a list of ScriptCommand, one for each line that is neither blank nor a
// comment. loadScript trims and numbers the lines, and parseLine splits off the verb and checks
// what follows it. parseLine returns the problem as text, to which loadScript adds the file and
// line. Nothing is carried out here.
constexpr int MAX_TOUCH_COORDINATE = 65535; // the records carry unsigned 16-bit positions

std::string trim(const std::string& text)
{
    // The \r lets scripts with Windows line ends load as well.
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool readCoordinate(const std::string& word, int& value)
{
    // Digits only and at most five of them, so stoi can neither throw nor overflow; "70000" gets
    // this far and fails the limit below.
    if (word.empty() || word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoi(word);
    return value <= MAX_TOUCH_COORDINATE;
}

bool readSeconds(const std::string& word, double& seconds)
{
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(word.c_str(), &end);
    if (word.empty() || errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0.0) {
        return false;
    }
    seconds = value;
    return true;
}

// One line without its comment or blanks; "" on success, otherwise what is wrong.
std::string parseLine(const std::string& text, ScriptCommand& command)
{
    std::istringstream words(text);
    std::string verb;
    words >> verb;
    std::string rest;
    // Takes the remainder of the line in one piece, so a file name may contain blanks.
    std::getline(words, rest);
    rest = trim(rest);
    if (verb == "tap") {
        std::istringstream args(rest);
        std::string xWord;
        std::string yWord;
        std::string extra;
        args >> xWord >> yWord >> extra;
        command.kind = ScriptCommand::Kind::Tap;
        // A missing position leaves its word empty, which readCoordinate refuses; a third word, as
        // in "tap 10 20 30", lands in extra.
        if (!extra.empty() || !readCoordinate(xWord, command.x) || !readCoordinate(yWord, command.y)) {
            return "tap wants two pixel positions X Y (0 to 65535)";
        }
    } else if (verb == "wait") {
        command.kind = ScriptCommand::Kind::Wait;
        if (!readSeconds(rest, command.seconds)) {
            return "wait wants a number of seconds, 0 or more";
        }
    } else if (verb == "fly") {
        command.kind = ScriptCommand::Kind::Fly;
        if (!rest.empty()) {
            return "fly takes nothing after it (the flight is the one of --fly)";
        }
    } else if (verb == "nmea" || verb == "snapshot") {
        command.kind = verb == "nmea" ? ScriptCommand::Kind::Nmea : ScriptCommand::Kind::Snapshot;
        // A # in the middle of a line starts no comment and becomes part of the name.
        command.file = rest;
        if (rest.empty()) {
            return verb + " wants a file name";
        }
    } else {
        return "unknown command: " + verb;
    }
    return {};
}

} // namespace

// Commands are appended as they are read, so those before a bad line stay in commands when this
// returns false.
bool loadScript(const std::string& path, std::vector<ScriptCommand>& commands, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the script " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    // Blank and comment lines are counted too, so the number in a message is the one an editor
    // shows.
    for (int line = 1; std::getline(in, text); ++line) {
        text = trim(text);
        if (text.empty() || text[0] == '#') {
            continue;
        }
        ScriptCommand command {};
        command.line = line;
        std::string problem = parseLine(text, command);
        if (!problem.empty()) {
            error = path + ":" + std::to_string(line) + ": " + problem;
            return false;
        }
        commands.push_back(std::move(command));
    }
    // getline stops in the same way at the end of the file and on a read error; without this test
    // a script cut short by an error would pass as complete.
    if (in.bad()) {
        error = "cannot read the script " + path;
        return false;
    }
    return true;
}
