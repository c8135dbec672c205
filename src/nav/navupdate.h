// The navigator's per-fix state machine. Callers hold the gps lock.
#pragma once

void NavUpdatePosition(double latitude, double longitude, double altitude, double groundSpeed, float time);
void NavUpdateEstimates(double alongTrack, float time, double distToGo);
