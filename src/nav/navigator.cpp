// PLACEHOLDER: replaced by the module's implementation.
#include "nav/navigator.h"

NavigatorRecord Navigator;
void NavInit() {}
int NavLoadFlightPlan(const char*) { return -1; }
void NavAddWayPoint(double, double, double, const char*) {}
void NavFreeRoute() {}
void NavRelease() {}
NavStatus NavGetStatus() { return Navigator.status; }
