// PLACEHOLDER: replaced by the module's implementation.
#include "nav/navstart.h"

void NavStartNavigation() {}
void NavSelectWayPoint(double, double) {}
