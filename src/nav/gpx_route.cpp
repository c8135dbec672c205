// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/gpx_route.h"

#include "base/fixed_format.h"
#include "base/log.h"
#include "base/text_file.h"
#include "geo/units.h"
#include "nav/navigator.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace {

// Counts the "rtept" children of the first "rte" child of the root element
// while the file goes by a piece at a time, without building a document.
// Comments, CDATA sections, processing instructions and the DOCTYPE are
// skipped whole, quoted attribute values too (they may hold '>'), so that
// a point commented out or quoted in a description is not counted. Names
// are compared as the document reader compares them, prefix and all. The
// state is kept from byte to byte, so a piece may end anywhere. A file that
// is not well-formed is counted as far as it goes: the reader that follows
// says what is wrong with it.
class RoutePointCounter {
public:
    // Takes the next piece of the file; false once the route has ended.
    bool feed(std::string_view piece)
    {
        for (std::size_t i = 0; i < piece.size(); ++i) {
            // Most bytes are text between tags or attribute values: skipped
            // to the character that ends them.
            if (state_ == State::Text || state_ == State::Quoted) {
                const char end = state_ == State::Text ? '<' : quote_;
                const void* at = std::memchr(piece.data() + i, end, piece.size() - i);
                if (at == nullptr) {
                    break;
                }
                i = static_cast<std::size_t>(static_cast<const char*>(at) - piece.data());
                state_ = state_ == State::Text ? State::Open : State::Attributes;
                continue;
            }
            if (!step(piece[i])) {
                return false;
            }
        }
        return true;
    }

    // The points of the first route; -1 when the file holds no such route.
    long long points() const { return routeSeen_ ? points_ : -1; }

private:
    enum class State {
        Text,      // outside markup
        Open,      // just after '<'
        Bang,      // after "<!": a comment, a CDATA section or a declaration
        Comment,   // inside "<!-- ... -->"
        Cdata,     // inside "<![CDATA[ ... ]]>"
        Declaration, // inside "<!DOCTYPE ... >" and the like
        Pi,        // inside "<? ... ?>"
        StartName, // the name of a start tag
        Attributes, // the rest of a start tag
        Quoted,    // an attribute value
        EndName,   // the name of an end tag
        EndRest,   // after the name of an end tag
    };

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    void nameChar(char c)
    {
        if (nameLength_ < sizeof name_) {
            name_[nameLength_] = c;
        }
        nameLength_++;
    }

    bool nameIs(std::string_view wanted) const
    {
        return nameLength_ == wanted.size() && std::memcmp(name_, wanted.data(), wanted.size()) == 0;
    }

    void startTag(bool empty)
    {
        if (!routeSeen_ && depth_ == 1 && nameIs("rte")) {
            routeSeen_ = true;
            inRoute_ = true;
        } else if (inRoute_ && depth_ == 2 && nameIs("rtept")) {
            points_++;
        }
        if (empty) {
            routeEnds_ = inRoute_ && depth_ == 1;
        } else {
            depth_++;
        }
        state_ = State::Text;
    }

    // false once the route has ended
    bool step(char c)
    {
        switch (state_) {
        case State::Text:
        case State::Quoted:
            break; // skipped by feed
        case State::Open:
            nameLength_ = 0;
            if (c == '/') {
                state_ = State::EndName;
            } else if (c == '?') {
                state_ = State::Pi;
                match_ = 0;
            } else if (c == '!') {
                state_ = State::Bang;
            } else {
                state_ = State::StartName;
                nameChar(c);
            }
            break;
        case State::Bang:
            // "--" opens a comment, "[CDATA[" a CDATA section, anything
            // else (DOCTYPE, ENTITY) is a declaration.
            nameChar(c);
            if (nameIs("--")) {
                state_ = State::Comment;
                match_ = 0;
            } else if (nameIs("[CDATA[")) {
                state_ = State::Cdata;
                match_ = 0;
            } else if (!std::string_view("[CDATA[").starts_with(std::string_view(name_, nameLength_))
                       && !std::string_view("--").starts_with(std::string_view(name_, nameLength_))) {
                state_ = State::Declaration;
                brackets_ = c == '[' ? 1 : 0;
                if (c == '>') {
                    state_ = State::Text;
                }
            }
            break;
        case State::Comment:
            endAtDoubled(c, '-'); // "-->"
            break;
        case State::Cdata:
            endAtDoubled(c, ']'); // "]]>"
            break;
        case State::Pi:
            if (c == '>' && match_ == 1) {
                state_ = State::Text;
            }
            match_ = c == '?' ? 1 : 0;
            break;
        case State::Declaration:
            // A DOCTYPE's internal subset in brackets holds '>' of its own.
            if (c == '[') {
                brackets_++;
            } else if (c == ']' && brackets_ > 0) {
                brackets_--;
            } else if (c == '>' && brackets_ == 0) {
                state_ = State::Text;
            }
            break;
        case State::StartName:
            if (isSpace(c)) {
                state_ = State::Attributes;
                slash_ = false;
            } else if (c == '>') {
                startTag(false);
            } else if (c == '/') {
                state_ = State::Attributes;
                slash_ = true;
            } else {
                nameChar(c);
            }
            break;
        case State::Attributes:
            if (c == '"' || c == '\'') {
                quote_ = c;
                state_ = State::Quoted;
                slash_ = false;
            } else if (c == '>') {
                startTag(slash_);
            } else {
                slash_ = c == '/';
            }
            break;
        case State::EndName:
            if (c == '>' || isSpace(c)) {
                if (depth_ > 0) {
                    depth_--;
                }
                routeEnds_ = inRoute_ && depth_ == 1;
                state_ = c == '>' ? State::Text : State::EndRest;
            } else {
                nameChar(c);
            }
            break;
        case State::EndRest:
            if (c == '>') {
                state_ = State::Text;
            }
            break;
        }
        return !routeEnds_;
    }

    // A comment or a CDATA section ends at its closer twice and '>'.
    void endAtDoubled(char c, char closer)
    {
        if (c == closer) {
            match_ = match_ < 2 ? match_ + 1 : 2;
        } else {
            if (c == '>' && match_ == 2) {
                state_ = State::Text;
            }
            match_ = 0;
        }
    }

    State state_ = State::Text;
    char name_[8] {};
    std::size_t nameLength_ = 0;
    int match_ = 0;      // characters of a closing "-->", "]]>" or "?>" seen
    int brackets_ = 0;
    char quote_ = '"';
    bool slash_ = false; // the last character of a start tag so far was '/'
    long depth_ = 0;     // of the elements open around the next tag; the root is at 0
    bool routeSeen_ = false;
    bool inRoute_ = false;
    bool routeEnds_ = false;
    long long points_ = 0;
};

// Children of "rte" are walked as siblings, so each point costs the same at
// any route length.
void readRoutePoints(const pugi::xml_node& rte, std::vector<PlanPoint>& points)
{
    int ordinal = 0;
    for (pugi::xml_node child = rte.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || std::strcmp(child.name(), "rtept") != 0) {
            continue;
        }
        ordinal++;
        pugi::xml_attribute lat = child.attribute("lat");
        if (!lat) {
            break;
        }
        pugi::xml_attribute lon = child.attribute("lon");
        if (!lon) {
            break;
        }
        double latitude = std::strtod(lat.value(), nullptr);
        double longitude = std::strtod(lon.value(), nullptr);
        // A place that cannot be ("nan", "400", "1e999") is no place: the
        // route ends there as at a point without coordinates.
        if (!(std::fabs(latitude) <= 90.0) || !(std::fabs(longitude) <= 180.0)) {
            break;
        }
        const char* ele = child.child("ele").child_value();
        double altitude = *ele != '\0' ? std::strtod(ele, nullptr) : 0.0;
        const char* name = child.child("name").child_value();
        char unnamed[32];
        if (*name == '\0') {
            std::snprintf(unnamed, sizeof unnamed, "Unamed WP %d", ordinal);
            name = unnamed;
        }
        points.push_back({deg2rad(latitude), deg2rad(-longitude), altitude, name});
    }
}

bool hasElementChild(const pugi::xml_node& node)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) {
            return true;
        }
    }
    return false;
}

long long countChildren(const pugi::xml_node& node, const char* name)
{
    long long count = 0;
    for (pugi::xml_node child = node.child(name); child; child = child.next_sibling(name)) {
        count++;
    }
    return count;
}

const char* plural(long long count) { return count == 1 ? "" : "s"; }

int cannotRead(const char* path, int error, std::string& problem)
{
    if (error == ENOMEM) {
        logWrite("ERROR not enough memory for the GPX file: '%s'\n", path);
        return NAV_LOAD_NO_MEMORY;
    }
    logWrite("ERROR no such file '%s': %s\n", path, readFileErrorText(error));
    problem = formatString("ERROR: %s: %s", fileNameOf(path), readFileErrorText(error));
    return NAV_LOAD_NO_FILE;
}

int tooBig(const char* path, long long points, std::string& problem)
{
    logWrite("ERROR flight plan too big: '%s' has %lld route points\n", path, points);
    problem = formatString("ERROR: the flight plan has %lld points; at most %d fit the unit.", points,
                           NAV_MAX_PLAN_POINTS);
    return NAV_LOAD_TOO_BIG;
}

} // namespace

int readGpxRoute(const char* path, std::vector<PlanPoint>& points, std::string& problem)
{
    const char* name = fileNameOf(path);
    // A plan too long for the unit is refused before the file is held in
    // memory: whole, with its document, it takes several times its size.
    RoutePointCounter counter;
    char piece[GPX_SCAN_CHUNK_BYTES];
    if (int error = readFileChunks(path, piece, sizeof piece, [&](std::string_view chunk) { return counter.feed(chunk); });
        error != 0) {
        return cannotRead(path, error, problem);
    }
    if (counter.points() > NAV_MAX_PLAN_POINTS) {
        return tooBig(path, counter.points(), problem);
    }

    std::string content;
    if (int error = readWholeFile(path, content); error != 0) {
        return cannotRead(path, error, problem);
    }
    // Parsed in place: the document's texts stay in content, which outlives
    // it. The terminator makes the parse see every character of the file.
    content.push_back('\0');
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer_inplace(content.data(), content.size());
    if (parsed.status == pugi::status_out_of_memory) {
        logWrite("ERROR not enough memory for the GPX file: '%s'\n", path);
        return NAV_LOAD_NO_MEMORY;
    }
    if (!parsed) {
        // The parse has written into content; the file still has the lines.
        int line = lineAtOffsetInFile(path, parsed.offset);
        logWrite("ERROR GPX file not well-formed: '%s' line %d: %s\n", path, line, parsed.description());
        problem = formatString("ERROR: %s line %d: %s", name, line, parsed.description());
        return NAV_LOAD_NO_FILE;
    }
    pugi::xml_node gpx = doc.document_element();
    pugi::xml_node rte = gpx.child("rte");
    if (!rte) {
        logWrite("ERROR no route found in GPX file: '%s'\n", path);
        long long waypoints = countChildren(gpx, "wpt");
        long long tracks = countChildren(gpx, "trk");
        problem = formatString("No route in %s: %lld waypoint%s, %lld track%s", name, waypoints, plural(waypoints),
                               tracks, plural(tracks));
        return NAV_LOAD_NO_ROUTE;
    }
    if (!hasElementChild(rte)) {
        logWrite("ERROR no waypoints found in route in GPX file: '%s'\n", path);
        problem = formatString("ERROR: the route in %s has no points", name);
        return NAV_LOAD_NO_WAYPOINTS;
    }
    // A file in an encoding the first look cannot read (UTF-16) is counted here.
    long long routePoints = countChildren(rte, "rtept");
    if (routePoints > NAV_MAX_PLAN_POINTS) {
        return tooBig(path, routePoints, problem);
    }
    points.reserve(static_cast<std::size_t>(routePoints));
    readRoutePoints(rte, points);
    if (points.empty()) {
        problem = formatString("ERROR: the route in %s has no point with a position", name);
    }
    return NAV_LOAD_READ;
}
