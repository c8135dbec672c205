// SPDX-License-Identifier: GPL-2.0-or-later
// The World Magnetic Model 2025: the declination (magnetic variation) of the
// earth's main field at a place and date. Unlike geodesy.h this module speaks
// the model's own units: degrees, longitude positive EAST, height above the
// WGS84 ellipsoid in metres, dates as decimal years (2025.5 is the start of
// 2 July 2025).
#pragma once

// The model's epoch and the first instant it no longer covers.
inline constexpr double MAGNETIC_MODEL_EPOCH = 2025.0;
inline constexpr double MAGNETIC_MODEL_END = 2030.0;
inline constexpr const char* MAGNETIC_MODEL_NAME = "WMM2025";

// The declination in degrees, east positive, in (-180, 180]: the angle from
// true north to magnetic north. Dates outside the model's years are
// extrapolated with its yearly rates (the caller says that the model is out of
// date). Latitudes beyond +-89.999 are taken as +-89.999: at a pole the
// declination has no meaning. A NaN argument gives NaN.
double magneticDeclination(double latDeg, double lonDegEast, double heightM, double year);

// The decimal year of a civil date and UTC time of day in hours: the year plus
// the part of it gone by, as the model's makers count it (the days before the
// date over the days of the year). A date outside 1..12 / 1..31 gives NaN.
double decimalYear(int year, int month, int day, double hours);
