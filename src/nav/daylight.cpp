// PLACEHOLDER: replaced by the module's implementation.
#include "nav/daylight.h"

void sunriseSunset(double, double, int, int, int, double, int, double& sunrise, double& sunset) { sunrise = sunset = -1.0; }
void checkDaylight(int) {}
