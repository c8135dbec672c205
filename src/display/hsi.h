// The track-up horizontal situation indicator and its altitude tape.
// Callers hold the gps lock.
#pragma once

// Full draw of the instrument; flushes.
void HsiDraw(double track, double dtk, double xtk, bool noRoute, bool cdiActive, double brg);
// Rose and dependent parts for a new ground track; does not flush.
void HsiUpdateTrack(double track);
// Course part for new navigation values; does not flush.
void HsiUpdateNav(double dtk, double xtk, bool cdiActive, double brg);
// Altitude tape and pointer, then the target marker (feet).
void HsiDrawAltitude(double altitudeFeet);
// Target-altitude marker (feet).
void HsiDrawTargetAlt(double targetFeet);
