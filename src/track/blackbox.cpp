// PLACEHOLDER: replaced by the module's implementation.
#include "track/blackbox.h"

void BlackBoxStart() {}
void BlackBoxPause() {}
void BlackBoxResume() {}
void BlackBoxStop() {}
bool BlackBoxIsActive() { return false; }
bool BlackBoxIsPaused() { return false; }
void BlackBoxAddPoint(double, double, float, int, int, float, int, int, int, bool) {}
bool BlackBoxAddElevation(double) { return false; }
bool BlackBoxAddSpeed(double) { return false; }
bool BlackBoxAddCourse(double) { return false; }
bool BlackBoxClosePoint() { return false; }
