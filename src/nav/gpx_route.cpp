#include "nav/gpx_route.h"

#include "base/fixed_format.h"
#include "base/log.h"
#include "base/text_file.h"
#include "geo/units.h"
#include "nav/navigator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <string>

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

int countChildren(const pugi::xml_node& node, const char* name)
{
    int count = 0;
    for (pugi::xml_node child = node.child(name); child; child = child.next_sibling(name)) {
        count++;
    }
    return count;
}

const char* plural(int count) { return count == 1 ? "" : "s"; }

// The file's name without its folder, as the pilot chose it.
const char* fileName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

} // namespace

int readGpxRoute(const char* path, std::vector<PlanPoint>& points, std::string& problem)
{
    const char* name = fileName(path);
    std::string content;
    if (int error = readWholeFile(path, content); error != 0) {
        logWrite("ERROR no such file '%s': %s\n", path, readFileErrorText(error));
        problem = formatString("ERROR: %s: %s", name, readFileErrorText(error));
        return NAV_LOAD_NO_FILE;
    }
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(content.data(), content.size());
    if (!parsed) {
        int line = lineAtOffset(content, parsed.offset);
        logWrite("ERROR GPX file not well-formed: '%s' line %d: %s\n", path, line, parsed.description());
        problem = formatString("ERROR: %s line %d: %s", name, line, parsed.description());
        return NAV_LOAD_NO_FILE;
    }
    pugi::xml_node gpx = doc.document_element();
    pugi::xml_node rte = gpx.child("rte");
    if (!rte) {
        logWrite("ERROR no route found in GPX file: '%s'\n", path);
        int waypoints = countChildren(gpx, "wpt");
        int tracks = countChildren(gpx, "trk");
        problem = formatString("No route in %s: %d waypoint%s, %d track%s", name, waypoints, plural(waypoints), tracks,
                               plural(tracks));
        return NAV_LOAD_NO_ROUTE;
    }
    if (!hasElementChild(rte)) {
        logWrite("ERROR no waypoints found in route in GPX file: '%s'\n", path);
        problem = formatString("ERROR: the route in %s has no points", name);
        return NAV_LOAD_NO_WAYPOINTS;
    }
    readRoutePoints(rte, points);
    if (points.empty()) {
        problem = formatString("ERROR: the route in %s has no point with a position", name);
    }
    return NAV_LOAD_READ;
}
