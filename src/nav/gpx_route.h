// The GPX flight-plan reader: the points of the first route of a GPX file.
#pragma once

#include "nav/navigator.h"

#include <string>
#include <vector>

// Reads the "rtept" children of the first "rte" of the root, in order, into
// points, ending at the first point without a usable position. Returns
// NAV_LOAD_READ when the route has element children (points may still be
// empty), else NAV_LOAD_NO_FILE, NAV_LOAD_NO_ROUTE or NAV_LOAD_NO_WAYPOINTS,
// having logged why. problem is then what the pilot is told, with the file's
// name; also when the route was read but no point in it has a position.
int readGpxRoute(const char* path, std::vector<PlanPoint>& points, std::string& problem);
