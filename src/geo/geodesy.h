// SPDX-License-Identifier: GPL-2.0-or-later
// Great-circle formulas on a spherical earth. All arguments and results are
// radians (latitude positive north, longitude positive west); distances are
// central angles, courses true directions clockwise from north in [0, 2pi].
#pragma once

// Central angle between two points (spherical law of cosines).
double gcDistance(double lat1, double lon1, double lat2, double lon2);
// Initial true course from point 1 to point 2; stores the distance first.
double gcDistanceCourse(double lat1, double lon1, double lat2, double lon2, double& distance);
// Initial true course from point 1 to point 2 (atan2 form).
double gcInitialCourse(double lat1, double lon1, double lat2, double lon2);
// True course on arrival at point 2.
double gcFinalCourse(double lat1, double lon1, double lat2, double lon2);
// The point at central angle along from point 1 towards point 2 (total apart);
// 1 when computed, 0 (outputs untouched) when along exceeds total.
int gcIntermediatePoint(double lat1, double lon1, double lat2, double lon2, double along, double total,
                        double& lat, double& lon);
// Cross-track distance of D from the great circle A->B (positive: D right of
// the course); stores the along-track distance, negative when D is behind A
// (the course from A to D more than 90 degrees off crsAB, either side).
double crossTrack(double latA, double lonA, double lonB, double latD, double lonD, double crsAB,
                  double& alongTrack);
// A point with the sine and cosine of its latitude, for the formulas above
// when they meet the same point again and again (a waypoint on every fix,
// the aircraft in several formulas of one fix). The forms below give the
// same doubles as the forms above.
struct GcPoint {
    double lat = 0;
    double lon = 0;
    double sinLat = 0;
    double cosLat = 1;
};
GcPoint gcPoint(double lat, double lon);
// A leg with what the intermediate point needs of its ends and length.
struct GcLeg {
    GcPoint from;
    GcPoint to;
    double sinFromLon = 0;
    double cosFromLon = 1;
    double sinToLon = 0;
    double cosToLon = 1;
    double total = 0;
    double sinTotal = 0;
};
GcLeg gcLeg(const GcPoint& from, const GcPoint& to, double total);
double gcDistance(const GcPoint& p1, const GcPoint& p2);
double gcDistanceCourse(const GcPoint& p1, const GcPoint& p2, double& distance);
double gcInitialCourse(const GcPoint& p1, const GcPoint& p2);
int gcIntermediatePoint(const GcLeg& leg, double along, double& lat, double& lon);
double crossTrack(const GcPoint& a, double lonB, const GcPoint& d, double crsAB, double& alongTrack);
// True when direction x lies in the clockwise arc from a to b, ends included.
bool angleInArc(double a, double x, double b);
// The two directions of the bisector of the turn from inCourse to outCourse.
void turnBisector(double inCourse, double outCourse, double& b1, double& b2);
// True when the bearing to the waypoint lies beyond its turn bisector.
bool bisectorPassed(double finalCourse, double bearing, double b1, double b2);
