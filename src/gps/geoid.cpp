// SPDX-License-Identifier: GPL-2.0-or-later
#include "gps/geoid.h"

#include "base/log.h"
#include "geo/units.h"
#include "platform/platform.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace {

// Fine grid: 90 rows from 90N down to 88S by 2 degrees, 180 columns from 0 to
// 358E by 2 degrees, one byte per cell holding N + 127 metres.
constexpr int GRID_ROWS = 90;
constexpr int GRID_COLUMNS = 180;
// 90 * 180 = 16200 bytes. The loader accepts a file of exactly this length and no other, since the
// cells are found by arithmetic alone.
constexpr long GRID_BYTES = GRID_ROWS * GRID_COLUMNS;
constexpr double GRID_STEP_DEG = 2.0;
// A byte of 0 stands for -127 m and 255 for 128 m, so the grid needs no sign bit.
constexpr int GRID_OFFSET_M = 127;

// Built-in table: EGM96 geoid heights in whole metres every 10 degrees, rows
// from 90S to 90N, columns from 180W to 180E (the last repeats the first).
constexpr int TABLE_ROWS = 19;
constexpr int TABLE_COLUMNS = 37;
constexpr double TABLE_STEP_DEG = 10.0;

using GeoidTable = std::array<std::array<std::int16_t, TABLE_COLUMNS>, TABLE_ROWS>;

// Indexed as [row][column]: row 9, column 26 is the equator at 80E, which holds -102 m.
constexpr GeoidTable geoid_data = {{
    {{ // latitude -90
        -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30,
        -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30
    }},
    {{ // latitude -80
        -53, -54, -55, -52, -48, -42, -38, -38, -29, -26, -26, -24, -23, -21, -19, -16, -12, -8, -4, -1, 1, 4, 4, 6,
        5, 4, 2, -6, -15, -24, -33, -40, -48, -50, -53, -52, -53
    }},
    {{ // latitude -70
        -61, -60, -61, -55, -49, -44, -38, -31, -25, -16, -6, 1, 4, 5, 4, 2, 6, 12, 16, 16, 17, 21, 20, 26, 26, 22,
        16, 10, -1, -16, -29, -36, -46, -55, -54, -59, -61
    }},
    {{ // latitude -60
        -45, -43, -37, -32, -30, -26, -23, -22, -16, -10, -2, 10, 20, 20, 21, 24, 22, 17, 16, 19, 25, 30, 35, 35,
        33, 30, 27, 10, -2, -14, -23, -30, -33, -29, -35, -43, -45
    }},
    {{ // latitude -50
        -15, -18, -18, -16, -17, -15, -10, -10, -8, -2, 6, 14, 13, 3, 3, 10, 20, 27, 25, 26, 34, 39, 45, 45, 38, 39,
        28, 13, -1, -15, -22, -22, -18, -15, -14, -10, -15
    }},
    {{ // latitude -40
        21, 6, 1, -7, -12, -12, -12, -10, -7, -1, 8, 23, 15, -2, -6, 6, 21, 24, 18, 26, 31, 33, 39, 41, 30, 24, 13,
        -2, -20, -32, -33, -27, -14, -2, 5, 20, 21
    }},
    {{ // latitude -30
        46, 22, 5, -2, -8, -13, -10, -7, -4, 1, 9, 32, 16, 4, -8, 4, 12, 15, 22, 27, 34, 29, 14, 15, 15, 7, -9, -25,
        -37, -39, -23, -14, 15, 33, 34, 45, 46
    }},
    {{ // latitude -20
        51, 27, 10, 0, -9, -11, -5, -2, -3, -1, 9, 35, 20, -5, -6, -5, 0, 13, 17, 23, 21, 8, -9, -10, -11, -20, -40,
        -47, -45, -25, 5, 23, 45, 58, 57, 63, 51
    }},
    {{ // latitude -10
        36, 22, 11, 6, -1, -8, -10, -8, -11, -9, 1, 32, 4, -18, -13, -9, 4, 14, 12, 13, -2, -14, -25, -32, -38, -60,
        -75, -63, -26, 0, 35, 52, 68, 76, 64, 52, 36
    }},
    {{ // latitude 0
        22, 16, 17, 13, 1, -12, -23, -20, -14, -3, 14, 10, -15, -27, -18, 3, 12, 20, 18, 12, -13, -9, -28, -49, -62,
        -89, -102, -63, -9, 33, 58, 73, 74, 63, 50, 32, 22
    }},
    {{ // latitude 10
        13, 12, 11, 2, -11, -28, -38, -29, -10, 3, 1, -11, -41, -42, -16, 3, 17, 33, 22, 23, 2, -3, -7, -36, -59,
        -90, -95, -63, -24, 12, 53, 60, 58, 46, 36, 26, 13
    }},
    {{ // latitude 20
        5, 10, 7, -7, -23, -39, -47, -34, -9, -10, -20, -45, -48, -32, -9, 17, 25, 31, 31, 26, 15, 6, 1, -29, -44,
        -61, -67, -59, -36, -11, 21, 39, 49, 39, 22, 10, 5
    }},
    {{ // latitude 30
        -7, -5, -8, -15, -28, -40, -42, -29, -22, -26, -32, -51, -40, -17, 17, 31, 34, 44, 36, 28, 29, 17, 12, -20,
        -15, -40, -33, -34, -34, -28, 7, 29, 43, 20, 4, -6, -7
    }},
    {{ // latitude 40
        -12, -10, -13, -20, -31, -34, -21, -16, -26, -34, -33, -35, -26, 2, 33, 59, 52, 51, 52, 48, 35, 40, 33, -9,
        -28, -39, -48, -59, -50, -28, 3, 23, 37, 18, -1, -11, -12
    }},
    {{ // latitude 50
        -8, 8, 8, 1, -11, -19, -16, -18, -22, -35, -40, -26, -12, 24, 45, 63, 62, 59, 47, 48, 42, 28, 12, -10, -19,
        -33, -43, -42, -43, -29, -2, 17, 23, 22, 6, 2, -8
    }},
    {{ // latitude 60
        2, 9, 17, 10, 13, 1, -14, -30, -39, -46, -42, -21, 6, 29, 49, 65, 60, 57, 47, 41, 21, 18, 14, 7, -3, -22,
        -29, -32, -32, -26, -15, -2, 13, 17, 19, 6, 2
    }},
    {{ // latitude 70
        2, 2, 1, -1, -3, -7, -14, -24, -27, -25, -19, 3, 24, 37, 47, 60, 61, 58, 51, 43, 29, 20, 12, 5, -2, -10,
        -14, -12, -10, -14, -12, -6, -2, 3, 6, 4, 2
    }},
    {{ // latitude 80
        3, 1, -2, -3, -3, -3, -1, 3, 1, 5, 9, 11, 19, 27, 31, 34, 33, 34, 33, 34, 28, 23, 17, 13, 9, 4, 4, 1, -2,
        -2, 0, 2, 3, 2, 1, 1, 3
    }},
    {{ // latitude 90
        13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
        13, 13, 13, 13, 13, 13, 13, 13, 13, 13
    }},
}};

// The pointer is also the loaded flag: geoidSeparation picks its source by testing it.
struct GeoidState {
    std::unique_ptr<std::uint8_t[]> egm96data; // the fine grid, none when not loaded
};

// Loading and freeing take no lock here, so neither may overlap a lookup that is still reading the
// grid.
GeoidState geoid;

// Checks nothing: the grid must be loaded, row within 0..89 and column within 0..179. A byte of
// 100 gives -27 m.
double gridCell(int row, int column)
{
    return static_cast<double>(geoid.egm96data[static_cast<std::size_t>(row * GRID_COLUMNS + column)]) - GRID_OFFSET_M;
}

// Bilinear interpolation between the four cells around the point. For 45N 10.5E, i is 22 and j is
// 5, with x = 0.25 and y = 0.5, so the two western cells weigh 0.375 each and the two eastern ones
// 0.125 each.
double fineGridSeparation(double latitudeDeg, double longitudeDeg)
{
    int i = truncToInt((90.0 - latitudeDeg) / GRID_STEP_DEG);
    // The columns run eastward from 0, so western longitudes move up a turn: 10W becomes 350,
    // column 175.
    if (longitudeDeg < 0) {
        longitudeDeg += 360.0;
    }
    // Besides a plain 360, a tiny negative longitude can round to exactly 360 in the addition
    // above; both mean column 0.
    if (longitudeDeg == 360.0) {
        longitudeDeg = 0.0;
    }
    int j = truncToInt(longitudeDeg / GRID_STEP_DEG);
    // Column 180 would be the next row's first cell: outside the grid like any beyond it.
    if (i < 0 || j < 0 || i > GRID_ROWS || j >= GRID_COLUMNS) {
        return 0.0;
    }
    // The row index is 89 from 88S southward and 90 at the pole itself, which is why the range
    // test lets GRID_ROWS through. The last row's cell is used as it stands, without interpolating
    // in longitude either.
    if (i >= GRID_ROWS - 1) {
        return gridCell(GRID_ROWS - 1, j); // 88S and beyond: no row further south
    }
    // East of 358E the neighbour is the column at 0E, which closes the circle.
    int j2 = j == GRID_COLUMNS - 1 ? 0 : j + 1;
    // x is the fraction of a cell eastward and y the fraction southward, because the rows count
    // down from the north pole.
    double x = longitudeDeg / GRID_STEP_DEG - j;
    double y = (90.0 - latitudeDeg) / GRID_STEP_DEG - i;
    return gridCell(i, j) * (1 - x) * (1 - y) + gridCell(i, j2) * x * (1 - y) + gridCell(i + 1, j) * (1 - x) * y
        + gridCell(i + 1, j2) * x * y;
}

// The same interpolation on the coarse table, but with rows counted northward from 90S and columns
// eastward from 180W. For 45N 5E, r is 13, c is 18 and both fractions are 0.5, so the result is
// the mean of 52, 48, 47 and 48: 48.75 m.
double tableSeparation(double latitudeDeg, double longitudeDeg)
{
    int r = truncToInt((latitudeDeg + 90.0) / TABLE_STEP_DEG);
    int c = truncToInt((longitudeDeg + 180.0) / TABLE_STEP_DEG);
    if (c > TABLE_COLUMNS || r > TABLE_ROWS || r < 0 || c < 0) {
        return 0.0;
    }
    if (c == TABLE_COLUMNS) {
        c = 0;
    }
    if (r == TABLE_ROWS) {
        return geoid_data[TABLE_ROWS - 1][static_cast<std::size_t>(c)];
    }
    // 18 and 9 are 180 and 90 degrees in table steps, the same origin as the indices above; they
    // must change together with TABLE_STEP_DEG.
    double x = longitudeDeg / TABLE_STEP_DEG + 18 - c;
    double y = latitudeDeg / TABLE_STEP_DEG + 9 - r;
    // At exactly 90N or 180E the far corner has no weight; it is read from
    // the last row or column so that it stays inside the table.
    auto r2 = static_cast<std::size_t>(r + 1 < TABLE_ROWS ? r + 1 : r);
    auto c2 = static_cast<std::size_t>(c + 1 < TABLE_COLUMNS ? c + 1 : c);
    auto r1 = static_cast<std::size_t>(r);
    auto c1 = static_cast<std::size_t>(c);
    return geoid_data[r1][c1] * (1 - x) * (1 - y) + geoid_data[r1][c2] * x * (1 - y)
        + geoid_data[r2][c1] * (1 - x) * y + geoid_data[r2][c2] * x * y;
}

} // namespace

// Every failure leaves the pointer empty, so lookups go on with the built-in table and a later
// call tries the file again.
void loadEgm96Grid()
{
    // A loaded grid is kept; reading the file anew takes a freeEgm96Grid first.
    if (geoid.egm96data) {
        return;
    }
    // The name is appended without a separator, so the base directory has to end in one.
    std::string path = std::string(platformBaseDir()) + "egm96s.dem";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        logWrite("ERROR: Unable to open the egm96 geoidal separation data file.\n");
        return;
    }
    // Stays -1 when the seek fails, and ftell reports its own failure as -1 too, so both are
    // caught by the size test.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        size = std::ftell(file);
    }
    // The second seek also rewinds the file for the read; it runs only when the size is right.
    if (size != GRID_BYTES || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        logWrite("ERROR: The egm96 geoidal separation data file has not the expected size.\n");
        return;
    }
    // The nothrow form yields null when memory is short, so the file can be closed and the table
    // used instead of an exception leaving this function.
    std::unique_ptr<std::uint8_t[]> grid(new (std::nothrow) std::uint8_t[GRID_BYTES]);
    if (!grid) {
        std::fclose(file);
        logWrite("ERROR: Unable to load in memory the egm96 data.\n");
        return;
    }
    std::size_t got = std::fread(grid.get(), 1, GRID_BYTES, file);
    std::fclose(file);
    // A file that shrank between the size check and the read is not a grid.
    if (got != static_cast<std::size_t>(GRID_BYTES)) {
        logWrite("ERROR: The egm96 geoidal separation data file has not the expected size.\n");
        return;
    }
    // Handed over only after a complete read, so a partly filled grid is never used for a lookup.
    geoid.egm96data = std::move(grid);
}

// Lookups return to the built-in table from here on; calling it with nothing loaded does nothing.
void freeEgm96Grid() { geoid.egm96data.reset(); }

double geoidSeparation(double latitudeDeg, double longitudeDeg)
{
    // truncToInt turns NaN into index 0, which would pass the range tests while the fractions
    // stayed NaN. The NaN result would then reach the sea level altitudes in updateAltitude, where
    // it compares unequal to itself and would count as a change with every fix.
    if (std::isnan(latitudeDeg) || std::isnan(longitudeDeg)) {
        return 0.0;
    }
    return geoid.egm96data ? fineGridSeparation(latitudeDeg, longitudeDeg) : tableSeparation(latitudeDeg, longitudeDeg);
}
