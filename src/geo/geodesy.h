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
// True when direction x lies in the clockwise arc from a to b, ends included.
bool angleInArc(double a, double x, double b);
// The two directions of the bisector of the turn from inCourse to outCourse.
void turnBisector(double inCourse, double outCourse, double& b1, double& b2);
// True when the bearing to the waypoint lies beyond its turn bisector.
bool bisectorPassed(double finalCourse, double bearing, double b1, double b2);
