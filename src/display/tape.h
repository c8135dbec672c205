// SPDX-License-Identifier: GPL-2.0-or-later
// The altitude tape right of the HSI's square: its spine, ticks every 50 ft
// with labels every 100 ft in a digit font of its own, the pointer of the
// aircraft's altitude and the target-altitude marker left of the spine. It
// keeps what it shows so that an altitude that moves nothing draws nothing.
// Altitudes are feet above mean sea level. Callers hold the drawing lock.
#pragma once

// Nothing shown yet, for a screen of this height.
void TapeInit(int height);
// The spine, on the cleared screen of a full draw: the next altitude draws
// the tape again, also within the same whole foot.
void TapeDrawSpine();
// Ticks, labels and pointer for the altitude, then the target marker.
void TapeDrawAltitude(double altitudeFeet);
// The target-altitude marker, placed against the last altitude.
void TapeDrawTarget(double targetFeet);
