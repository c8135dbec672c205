// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/log.h"
#include "gps/geoid.h"
#include "support/testutil.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Checks geoidSeparation, in metres for a latitude and longitude in degrees, with its two sources:
// a coarse built-in table and a finer grid read from the card. The loaded grid is state shared by
// the whole program, so the tests call freeEgm96Grid to get back to the table. At 0N 80E the table
// gives -102 and the grid -103, which tells which one answered.
struct Lookup {
    double latDeg;
    double lonDeg;
    double expectedM;
};

// Byte of the fine grid at row i (90N first, 2 degrees), column j (0E first, 2 degrees).
int cell(const std::string& grid, int i, int j)
{
    // A row has 360 / 2 = 180 cells. The cast keeps bytes above 127 from turning negative where
    // char is signed; byte 24 gives 24 - 127 = -103 m.
    return static_cast<unsigned char>(grid[static_cast<std::size_t>(i * 180 + j)]) - 127;
}

} // namespace

TEST(Geoid, BuiltInTable)
{
    freeEgm96Grid();
    // Points halfway between the 10 degree nodes take a quarter of each of four neighbours: 45N 5E
    // gives 195 / 4 = 48.75.
    const std::vector<Lookup> cases = {
        {0, 80, -102},
        {90, 0, 13},
        {90, 123.4, 13},
        {90, -180, 13},
        {90, 180, 13},
        {-90, 0, -30},
        {-90, 77.7, -30},
        {45, 5, 0.25 * 52 + 0.25 * 48 + 0.25 * 47 + 0.25 * 48},
        {0, 180, 22},  // the last column repeats the first
        {0, -180, 22},
        {10, -170, 12},
        {-80, 170, -52},
        {5, 175, 0.25 * 32 + 0.25 * 22 + 0.25 * 26 + 0.25 * 13},
    };
    for (const Lookup& c : cases) {
        EXPECT_NEAR(geoidSeparation(c.latDeg, c.lonDeg), c.expectedM, 1e-9) << c.latDeg << ", " << c.lonDeg;
    }
    EXPECT_EQ(geoidSeparation(-120, 0), 0.0) << "beyond the table: no correction";
    EXPECT_EQ(geoidSeparation(0, -200), 0.0);
    EXPECT_EQ(geoidSeparation(NAN, 0), 0.0);
}

TEST(Geoid, FineGridFromTheCard)
{
    REQUIRE_TESTDATA("egm96s.dem");
    testutil::DeviceRoot root;
    std::filesystem::copy_file(testutil::testdataDir() + "/egm96s.dem", root.card("egm96s.dem"));
    const std::string grid = testutil::readFile(root.card("egm96s.dem"));
    // 90 rows of 180 cells. It has to stop the test here, as cell() indexes without a check.
    ASSERT_EQ(grid.size(), 16200U);
    ASSERT_TRUE(logOpen());
    loadEgm96Grid();
    logClose();
    EXPECT_EQ(testutil::readFile(root.card("log.txt")), "") << "a good grid logs nothing";

    // 359.5E is column 179.75, so column 0 weighs 0.75 and column 179 the rest. Row 89 lies at
    // 88S; south of it the cell is taken whole, even at 81E between two columns.
    const std::vector<Lookup> cases = {
        {0, 80, -103}, // row 45, column 40: byte 24
        {0, 80, cell(grid, 45, 40) + 0.0},
        {-89, 80, cell(grid, 89, 40) + 0.0},   // no row further south: no interpolation
        {-90, 81, cell(grid, 89, 40) + 0.0},
        {-89.5, 81, cell(grid, 89, 40) + 0.0},
        {0, -0.5, 0.25 * cell(grid, 45, 179) + 0.75 * cell(grid, 45, 0)}, // 359.5E
        {0, 359.5, 0.25 * cell(grid, 45, 179) + 0.75 * cell(grid, 45, 0)},
        {0, 360, cell(grid, 45, 0) + 0.0},
        {1, 81, 0.25 * (cell(grid, 44, 40) + cell(grid, 44, 41) + cell(grid, 45, 40) + cell(grid, 45, 41))},
        {90, 0, cell(grid, 0, 0) + 0.0},
        {-86, -178, cell(grid, 88, 91) + 0.0},
    };
    for (const Lookup& c : cases) {
        EXPECT_NEAR(geoidSeparation(c.latDeg, c.lonDeg), c.expectedM, 1e-9) << c.latDeg << ", " << c.lonDeg;
    }
    // Column 180 does not exist: the next row's first cell is never read.
    EXPECT_EQ(geoidSeparation(-88, 361), 0.0);
    EXPECT_EQ(geoidSeparation(-120, 0), 0.0);

    freeEgm96Grid();
    EXPECT_NEAR(geoidSeparation(0, 80), -102, 1e-9) << "released: back to the built-in table";
}

TEST(Geoid, UnusableGridFilesAreLoggedAndTheTableStays)
{
    struct Case {
        const char* what;
        long size; // -1: no file, -2: a directory
        const char* message;
    };
    const std::vector<Case> cases = {
        {"missing", -1, "ERROR: Unable to open the egm96 geoidal separation data file.\n"},
        {"too short", 16199, "ERROR: The egm96 geoidal separation data file has not the expected size.\n"},
        {"too long", 16201, "ERROR: The egm96 geoidal separation data file has not the expected size.\n"},
        {"empty", 0, "ERROR: The egm96 geoidal separation data file has not the expected size.\n"},
    };
    for (const Case& c : cases) {
        // A fresh card for each case, so the log holds that case's message alone.
        testutil::DeviceRoot root;
        if (c.size >= 0) {
            // Were these bytes used, they would give 1 - 127 = -126, not the table's -102.
            testutil::writeFile(root.card("egm96s.dem"), std::string(static_cast<std::size_t>(c.size), '\x01'));
        }
        ASSERT_TRUE(logOpen());
        loadEgm96Grid();
        logClose();
        EXPECT_EQ(testutil::readFile(root.card("log.txt")), c.message) << c.what;
        EXPECT_NEAR(geoidSeparation(0, 80), -102, 1e-9) << c.what;
        freeEgm96Grid();
    }
}
