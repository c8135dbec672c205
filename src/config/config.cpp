// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/config.h"

#include "geo/units.h"

// Defines the shared settings record and converts kilometres for display.
Config config;

DistanceInUnit distanceInUnit(double km, DistanceUnit unit)
{
    switch (unit) {
    case NM:
        return {km2nm(km), "NM"};
    case MI:
        return {km2mi(km), "Mi"};
    // M and FT also land here and stay in kilometres.
    default:
        return {km, "Km"};
    }
}
