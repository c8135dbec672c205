// SPDX-License-Identifier: GPL-2.0-or-later
// The navigation data fields right of the instrument. They never flush.
#pragma once

#include <cstdint>

void ShowLatLon(int latDeg, int latMin, double latSec, std::uint16_t north, int lonDeg, int lonMin,
                double lonSec, std::uint16_t east);
// The same from degrees and decimal minutes, as the receiver gives them.
void ShowLatLonMinutes(int latDeg, double latMinutes, std::uint16_t north, int lonDeg, double lonMinutes,
                       std::uint16_t east);
void ShowGroundSpeed(double speedKmh, double speedKnots);
void ShowNavStatus(unsigned int state, const char* waypointName);
void ShowLegInfo(double distKm, double speedKmh, double timeHours);
void ShowDtg(double distRad);
void ShowAtd(double distRad);
void ShowAltitude(double altitudeMeters, double altitudeFeet);
void ShowRouteInfo(double distKm, double speedKmh, double arrivalHours);
// The rows of the leg (distance to go, speed, time en route), of the
// along-track distance and of the route left blank, for a navigation status
// that shows none of them. A status that shows a field without a value for
// it passes not-a-number instead: dashes in the field's place.
void ShowNoLegInfo();
void ShowNoAtd();
void ShowNoRouteInfo();
void ShowUtc(int hour, int minute, float seconds, int noFix);
// The clock before the receiver has sent any time.
void ShowNoUtc();
void ShowSatellites(int used, int inView);
void ShowFix(int mode);
// The two rows of a receiver that has stopped giving fixes.
void ShowNoSatellites();
void ShowFixLost();
