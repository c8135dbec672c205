#include "nav/gpx_route.h"

#include "base/log.h"
#include "geo/units.h"
#include "nav/navigator.h"
#include "platform/platform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>

namespace {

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

} // namespace

int readGpxRoute(const char* path, std::vector<PlanPoint>& points)
{
    pugi::xml_document doc;
    if (!platformIsRegularFile(path) || !doc.load_file(path)) {
        logWrite("ERROR no such file '%s'\n", path);
        return NAV_LOAD_NO_FILE;
    }
    pugi::xml_node rte = doc.document_element().child("rte");
    if (!rte) {
        logWrite("ERROR no route found in GPX file: '%s'\n", path);
        return NAV_LOAD_NO_ROUTE;
    }
    if (!hasElementChild(rte)) {
        logWrite("ERROR no waypoints found in route in GPX file: '%s'\n", path);
        return NAV_LOAD_NO_WAYPOINTS;
    }
    readRoutePoints(rte, points);
    return NAV_LOAD_READ;
}
