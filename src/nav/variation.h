// SPDX-License-Identifier: GPL-2.0-or-later
// The magnetic variation the courses are shown and planned with. With true
// courses (the setting's default) every course stays as it is. With magnetic
// courses a course shown is the true one less the east variation, which comes
// from the receiver when its RMC sentences carry one and otherwise from the
// magnetic model (geo/magnetic.h) at the aircraft's place and date.
// Degrees throughout; latitudes and longitudes as in the navigator (radians,
// longitude positive west).
#pragma once

// The model's warning, logged once per run when the date is past its end.
inline constexpr const char* MAGNETIC_MODEL_OUT_OF_DATE =
    "WARNING: the magnetic model WMM2025 is out of date (valid to 2029); courses may be off by a degree or more.";

// The course as the pilot reads it, in [0, 360) for magnetic courses; a true
// course is given back untouched.
double NavShownCourse(double trueDeg);
// The variation NavShownCourse takes off (degrees east; 0 with true courses).
double NavShownVariation();
// With each new position, under the gps lock: the receiver's variation, or
// the model's worked out again when the last is a minute old by the fix's
// time. True when the variation in use changed. Does nothing with true
// courses.
bool NavUpdateVariation();
// The decimal year of planning, for the model: the receiver's date when it
// has sent one (taken under the gps lock), the unit's clock otherwise.
double NavModelYear();
// The model's variation at a point (radians) and altitude (metres) in that
// year (NavModelYear, asked once per plan). Logs the out-of-date warning once.
double NavPlanningVariation(double lat, double lonWest, double altitudeM, double year);
// The variation forgotten and the warning not yet given, as at start-up.
void NavResetVariation();
