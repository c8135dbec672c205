// PLACEHOLDER: replaced by the module's implementation.
#include "gps/geoid.h"

void loadEgm96Grid() {}
void freeEgm96Grid() {}
double geoidSeparation(double, double) { return 0.0; }
