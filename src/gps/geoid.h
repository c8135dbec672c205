// SPDX-License-Identifier: GPL-2.0-or-later
// Geoid separation (EGM96): fine grid from "egm96s.dem" or the built-in table.
#pragma once

void loadEgm96Grid();
void freeEgm96Grid();
// N in metres for latitude (degrees, north positive) and longitude (degrees, east positive).
double geoidSeparation(double latitudeDeg, double longitudeDeg);
