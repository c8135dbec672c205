// SPDX-License-Identifier: GPL-2.0-or-later
// The HSI's course part on the rose's inner disc: the course arrow and its
// tail, the deviation needle and its scale, the bearing pointer, then the
// airplane on top. It is turned by the exact track, relative to the rose's
// whole degrees, and keeps what the disc shows so that new values redraw
// only the lines that move. Tracks, desired tracks (dtk) and bearings (brg)
// are degrees true, 0 to 360; the cross-track error (xtk) is metres,
// positive to the right of the course. Callers hold the drawing lock.
#pragma once

// The navigation values the course part was last worked out for: the
// desired track whenever it was one, the error and bearing while a leg was
// shown.
struct CourseValues {
    double dtk = 0; // degrees
    double xtk = 0; // metres
    double brg = 0; // degrees
};

// Forgets every value and what the disc showed, for a screen of this
// height; after RoseInit.
void CourseInit(int height);
const CourseValues& CourseLast();

// The rose turned by rotation drawn anew (RoseDraw): the course part it
// showed is gone with the old one.
void CourseNewRose(int rotation, bool withAirplane);

// The course part of these values on the rose just drawn by CourseNewRose;
// drawn at once unless draw is false, when it waits for CourseDrawWaiting
// or the next CourseUpdate. cdiActive: a leg is followed, with a needle
// off the centre, its scale and the bearing pointer.
void CourseOnNewRose(double track, double dtk, double xtk, double brg, bool cdiActive, bool draw);

// Draws the course part of these values, as little of it as gives the
// picture of a full draw. Returns true when the disc's picture was not
// known (the screen cleared since, or the airplane to be taken off) and the
// whole rose was drawn again with it: the texts it met are the caller's.
bool CourseUpdate(double track, double dtk, double xtk, double brg, bool cdiActive);

// Whether a course part is kept for the rose shown, and whether its lines
// are drawn on it (not waiting).
bool CourseKept();
bool CourseDrawn();
// The course part waiting on its rose since CourseOnNewRose, drawn now; one
// whose rose is gone is forgotten.
void CourseDrawWaiting();
