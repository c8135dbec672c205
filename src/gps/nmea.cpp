// PLACEHOLDER: replaced by the module's implementation.
#include "gps/nmea.h"

NmeaState nmeaState;
void parseNmeaBuffer(const char*, long) {}
