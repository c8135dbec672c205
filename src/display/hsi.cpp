// PLACEHOLDER: replaced by the module's implementation.
#include "display/hsi.h"

void HsiDraw(double, double, double, bool, bool, double) {}
void HsiUpdateTrack(double) {}
void HsiUpdateNav(double, double, bool, double) {}
void HsiDrawAltitude(double) {}
void HsiDrawTargetAlt(double) {}
