// SPDX-License-Identifier: GPL-2.0-or-later
// The lines of a SeeYou CUP waypoint file: a header naming the columns, then
// one waypoint a line (name, code, country, latitude DDMM.mmmN, longitude
// DDDMM.mmmE, elevation with m or ft, style, runway direction, runway length
// with its unit, in newer files the runway width, frequency, description and
// further columns). Fields are separated by commas; a field in double quotes
// may hold commas, and a doubled quote stands for one. A line
// "-----Related Tasks-----" ends the waypoints: what follows is tasks.
#pragma once

#include "nav/waypoints.h"

#include <string>
#include <string_view>

// Where the columns this program reads stand in a line, counted from 0. The
// defaults are those of every SeeYou version so far.
struct CupColumns {
    int name = 0;
    int latitude = 3;
    int longitude = 4;
    int elevation = 5;
    int style = 6;
    int runwayDirection = 7;
    int runwayLength = 8;
};

// Whether the line is a header (it names the latitude and longitude
// columns); columns then says where the named ones stand.
bool cupReadHeader(std::string_view line, CupColumns& columns);

// Whether the line begins the tasks section.
bool cupTasksBegin(std::string_view line);

// Reads one waypoint line (without its line end) into out, its name unquoted
// into name; out.name is left alone. False when
// the line is no waypoint: a column missing, no name, a position, an
// elevation, a style or a runway that does not read (an empty elevation or
// runway field is none, an empty style 0).
bool cupReadWaypoint(std::string_view line, const CupColumns& columns, CardWaypoint& out, std::string& name);
