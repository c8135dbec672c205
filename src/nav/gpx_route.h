// SPDX-License-Identifier: GPL-2.0-or-later
// The GPX flight-plan reader: the points of the first route of a GPX file.
#pragma once

#include "nav/navigator.h"

#include <cstddef>
#include <string>
#include <vector>

// The size of the pieces in which a plan is looked through before it is read
// whole, to count its route points.
inline constexpr std::size_t GPX_SCAN_CHUNK_BYTES = 4096;

// Reads the "rtept" children of the first "rte" of the root, in order, into
// points, ending at the first point without a usable position. Returns
// NAV_LOAD_READ when the route has element children (points may still be
// empty), else NAV_LOAD_NO_FILE, NAV_LOAD_NO_ROUTE, NAV_LOAD_NO_WAYPOINTS,
// NAV_LOAD_TOO_BIG (more than NAV_MAX_PLAN_POINTS route points, found before
// the file is read whole) or NAV_LOAD_NO_MEMORY, having logged why. problem
// is then what the pilot is told, with the file's name; also when the route
// was read but no point in it has a position. Throws std::bad_alloc when the
// points do not fit in memory.
int readGpxRoute(const char* path, std::vector<PlanPoint>& points, std::string& problem);
