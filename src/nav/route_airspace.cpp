// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/route_airspace.h"

#include "config/config.h"
#include "nav/airspace.h"
#include "nav/navigator.h"
#include "nav/route.h"

#include <cmath>
#include <vector>

namespace {

// A leg and what lies along it.
struct LegAirspace {
    // Both points belong to the navigator's list and are only borrowed while the section is
    // written.
    const WayPoint* from;
    const WayPoint* to;
    std::vector<AirspaceLegHit> hits;
};

AirspaceLegPoint legPoint(const WayPoint& w) { return {w.latitude, w.longitude, w.altitude}; }

bool isWord(int word, const char* text) { return word == airspaceWordIndex(text); }

bool prohibitedOrRestricted(const Airspace& a)
{
    // The letter may stand in the class or in the type, so both are looked at.
    return isWord(a.classWord, "P") || isWord(a.classWord, "R") || isWord(a.typeWord, "P") || isWord(a.typeWord, "R");
}

bool aboveGround(const AirspaceLimit& limit) { return limit.ref == ASP_REF_AGL; }

// The hits are in metres and the conversion starts from kilometres: 12500 m goes in as 12.5.
DistanceInUnit distance(double metres) { return distanceInUnit(metres / 1000, config.distUnit); }

void logHit(const AirspaceLegHit& hit, const Airspace& a)
{
    char floor[32];
    char ceiling[32];
    airspaceLimitText(a.floor, floor, sizeof floor);
    airspaceLimitText(a.ceiling, ceiling, sizeof ceiling);
    const DistanceInUnit entry = distance(hit.entryM);
    const DistanceInUnit exit = distance(hit.exitM);
    // The sign is dropped because the relation already chooses between "below" and "above" in the
    // text.
    const double separation = std::fabs(hit.verticalM);
    switch (hit.relation) {
    case ASP_LEG_CROSSES:
        routeLogPrintf("crosses %s (class %s, %s to %s): enters at %.1f %s, leaves at %.1f %s\n", a.name,
                       airspaceWordText(a.classWord), floor, ceiling, entry.value, entry.name, exit.value, exit.name);
        break;
    case ASP_LEG_BELOW:
        routeLogPrintf("passes %.0f m below %s (floor %s) from %.1f to %.1f %s\n", separation, a.name, floor,
                       entry.value, exit.value, exit.name);
        break;
    case ASP_LEG_ABOVE:
        routeLogPrintf("passes %.0f m above %s (ceiling %s) from %.1f to %.1f %s\n", separation, a.name, ceiling,
                       entry.value, exit.value, exit.name);
        break;
    }
}

} // namespace

void NavLogAirspaceAlongRoute()
{
    // The legs are walked twice. The first pass gathers the hits and settles the two flags,
    // because the warning and the sea level note stand ahead of the legs in the log; the second
    // pass writes the legs.
    if (AirspaceCount() == 0 || Navigator.departure == nullptr) {
        return;
    }
    std::vector<LegAirspace> legs;
    bool forbidden = false;
    bool fromSeaLevel = false;
    for (const WayPoint* w = Navigator.departure->next; w != nullptr; w = w->next) {
        const WayPoint* p = w->prev;
        // Before the flight no field elevation has been measured: heights
        // above ground count from sea level, as the log says.
        LegAirspace leg {p, w, AirspaceAlongLeg(legPoint(*p), legPoint(*w), -1000, config.airspace)};
        for (const AirspaceLegHit& hit : leg.hits) {
            Airspace a;
            // A hit whose airspace cannot be fetched counts towards neither flag, and the second
            // pass writes no line for it.
            if (!AirspaceGet(hit.id, a)) {
                continue;
            }
            // Only a crossing raises the warning; passing above or below a prohibited area does
            // not.
            forbidden = forbidden || (hit.relation == ASP_LEG_CROSSES && prohibitedOrRestricted(a));
            // Any hit counts here, passes included, since their lines may print a limit given
            // above ground.
            fromSeaLevel = fromSeaLevel || aboveGround(a.floor) || aboveGround(a.ceiling);
        }
        // Moved to spare a copy of the hits, so leg must not be read after this.
        legs.push_back(std::move(leg));
        // Ends at the destination as planLegs does, so both parts of the log cover the same legs.
        if (w == Navigator.destination) {
            break;
        }
    }
    routeLogPrintf("* Airspace along the route\n");
    if (forbidden) {
        routeLogPrintf("WARNING: the route crosses prohibited or restricted airspace\n");
    }
    if (fromSeaLevel) {
        routeLogPrintf("Heights above ground are counted from sea level.\n");
    }
    for (const LegAirspace& leg : legs) {
        // A leg without hits is completed on this line with "none"; otherwise one line for each
        // hit follows.
        routeLogPrintf("From %s to %s:%s\n", leg.from->name, leg.to->name, leg.hits.empty() ? " none" : "");
        for (const AirspaceLegHit& hit : leg.hits) {
            Airspace a;
            // Fetched again, as the first pass kept only the hits and not the airspaces.
            if (AirspaceGet(hit.id, a)) {
                logHit(hit, a);
            }
        }
    }
    routeLogPrintf("\n");
}
