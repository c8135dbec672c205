// PLACEHOLDER: replaced by the module's implementation.
#include "display/fields.h"

void ShowLatLon(int, int, double, std::uint16_t, int, int, double, std::uint16_t) {}
void ShowGroundSpeed(double, double) {}
void ShowNavStatus(unsigned int, const char*) {}
void ShowLegInfo(double, double, double) {}
void ShowDtg(double) {}
void ShowAtd(double) {}
void ShowAltitude(double, double) {}
void ShowRouteInfo(double, double, double) {}
void ShowUtc(int, int, float, int) {}
void ShowSatellites(int, int) {}
void ShowFix(int) {}
