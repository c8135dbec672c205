// SPDX-License-Identifier: GPL-2.0-or-later
// Sunrise and sunset (Almanac for Computers) and the route log's daylight check.
#pragma once

// Sunrise and sunset in decimal hours of UTC + offset, -1.0 without a solution.
void sunriseSunset(double latitude, double longitude, int day, int month, int year, double zenith, int offset,
                   double& sunrise, double& sunset);
// Writes the check into the open route log, in UTC with the local times of a
// known zone beside it; arrivalOnly for one-waypoint routes.
void checkDaylight(int arrivalOnly);
