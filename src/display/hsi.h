// SPDX-License-Identifier: GPL-2.0-or-later
// The track-up horizontal situation indicator and its altitude tape.
// Callers hold the drawing lock (base/drawing_lock.h, the fix-and-drawing
// lock), which each operation checks in debug builds. Tracks, desired tracks
// (dtk) and bearings (brg) are degrees true, 0 to 360; the cross-track error
// (xtk) is metres, positive to the right of the course (the needle then
// stands left of it).
#pragma once

// Full draw of the instrument; flushes.
void HsiDraw(double track, double dtk, double xtk, bool noRoute, bool cdiActive, double brg);
// Rose and dependent parts for a new ground track; does not flush.
void HsiUpdateTrack(double track);
// Course part for new navigation values; does not flush.
void HsiUpdateNav(double dtk, double xtk, bool cdiActive, double brg);
// The same, drawn also when only the flag or the bearing changed (the
// update above then draws nothing): for a change of what the course part
// can show at all, such as a receiver lost or back.
void HsiShowNav(double dtk, double xtk, bool cdiActive, double brg);
// Between these two a new rose does not draw its course at once: the next
// course update draws the course of its own values on it, or the release
// the one it would have drawn, with the same pixels either way. A fix holds
// the course while it draws, since it updates the course after the rose;
// the release must come before any flush. They come in pairs: a hold while
// held, a release without a hold and a full draw while held stop a debug
// build.
void HsiHoldCourse();
void HsiReleaseCourse();
// Altitude tape and pointer, then the target marker; feet above mean sea level.
void HsiDrawAltitude(double altitudeFeet);
// Target-altitude marker; feet above mean sea level.
void HsiDrawTargetAlt(double targetFeet);
