// PLACEHOLDER: replaced by the module's implementation.
#include "nav/navupdate.h"

void NavUpdatePosition(double, double, double, double, float) {}
void NavUpdateEstimates(double, float, double) {}
