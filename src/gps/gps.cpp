// PLACEHOLDER: replaced by the module's implementation.
#include "gps/gps.h"

GpsState gps;
int setGpsDate(int, int, int) { return 0; }
void setGpsTime(float, int, int, float, int) {}
void setGpsSpeed(float) {}
void setSatsInView(int) {}
void setSatsUsed(int) {}
void setGpsFix(int) {}
int updatePosition(int, float, std::uint8_t, int, float, std::uint8_t, int) { return 0; }
int updateAltitude(float, char, float) { return 0; }
void updateCourse(float, float, std::uint8_t, float) {}
void applyFixBatch() {}
