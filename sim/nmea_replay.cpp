// PLACEHOLDER: replaced by the replay implementation.
#include "nmea_replay.h"

bool replayNmeaFile(const std::string&, double, int) { return false; }
