// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/fb.h"
#include "display/text.h"
#include "geo/units.h"
#include "fb_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <climits>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using fbtest::joined;
using fbtest::Point;
using fbtest::Points;
using fbtest::spanPoints;

namespace {

// Exercises the renderer through what it leaves behind: back-buffer pixels, screen-file bytes,
// status codes and open descriptors. Drawing tests begin on a started screen, wipe the back buffer
// to the pre-fill, draw in one ink and compare the changed pixels, in row order, with a table or
// an independently computed set. Flush tests go one stage further and compare the file with the
// buffer. Start-up tests leave the renderer closed, arrange the device file first and then start
// it themselves. The screen size and the renderer are shared by the whole process, so both
// fixtures close the renderer and restore 480 by 272 at the end.
constexpr Color INK = 0xA5C3; // two different bytes, so no fill can take the byte path

// The meaning of a to d depends on the table: rectangles and lines read two corner or end points,
// spans and discs read three numbers, single pixels two. Unread numbers are 0.
struct Case {
    const char* name;
    int a, b, c, d;
    Points expected;
};

class FbDraw : public fbtest::StartedScreen {
protected:
    // painted() already yields row order, so the expected points are sorted the same way here. A
    // table may therefore list its points in any order, and a point listed twice counts once.
    void expectPainted(const Case& tc)
    {
        EXPECT_EQ(painted(), rowOrder(tc.expected)) << tc.name;
    }
};

TEST_F(FbDraw, StartsWithScreenSizeAndBlackBuffer)
{
    EXPECT_EQ(screen.height, 272);
    EXPECT_EQ(screen.width, 480);
    EXPECT_EQ(FbGetStatus(), 1);
    EXPECT_EQ(FbStridePixels(), 480);
    // SetUp has started the screen and nothing has been drawn, so an empty result means that
    // start-up left the back buffer at 0x0000, the pre-fill value.
    EXPECT_TRUE(painted().empty());
}

// The numbers are start x, row and length. A start of -5 with length 10 covers -5 to 4, so 0 to 4
// remain. INT_MAX plus INT_MAX does not fit an int, so an end computed in plain int would
// overflow, while INT_MIN plus INT_MAX is -1 and ends left of the screen.
TEST_F(FbDraw, HLineClipsToTheScreen)
{
    const Case cases[] = {
        {"left edge", -5, 10, 10, 0, spanPoints(0, 4, 10)},
        {"right edge", 475, 10, 10, 0, spanPoints(475, 479, 10)},
        {"last pixel", 479, 0, 1, 0, {{479, 0}}},
        {"row below the screen", 0, 272, 5, 0, {}},
        {"row above the screen", 0, -1, 5, 0, {}},
        {"zero length", 10, 10, 0, 0, {}},
        {"negative length", 10, 10, -3, 0, {}},
        {"whole row from far left", -10, 3, INT_MAX, 0, spanPoints(0, 479, 3)},
        {"start at INT_MIN", INT_MIN, 5, INT_MAX, 0, {}},
        {"start at INT_MAX", INT_MAX, 5, INT_MAX, 0, {}},
        {"right of the screen", 480, 5, 3, 0, {}},
        {"row INT_MIN", 0, INT_MIN, 10, 0, {}},
    };
    for (const Case& tc : cases) {
        // Without this wipe the pixels of the previous case would be counted as painted by the
        // next one.
        FbFillRows(0, screen.height, UNTOUCHED);
        FbHLine(tc.a, tc.b, tc.c, INK);
        expectPainted(tc);
    }
}

// Every start and length a row fill meets: odd and even starts, runs
// shorter and longer than a block of stores, with a colour of two equal
// bytes and one of two different bytes. Exactly the run changes.
TEST_F(FbDraw, FillsEveryStartAndLengthExactly)
{
    // Differs from all three fill colours, so a pixel missed inside the run and a pixel spilled
    // outside it both show up, even for the black fill.
    constexpr Color PAPER = 0x1357;
    // Points straight at row 3 of the back buffer. It stays valid through the loops because the
    // renderer is not restarted here.
    const Color* row = FbBackBuffer() + 3 * static_cast<std::ptrdiff_t>(FbStridePixels());
    for (Color color : {INK, Color {0xFFFF}, Color {0x0000}}) {
        // The longest run ends at pixel 39 + 139 = 178, well inside the 480 columns, so clipping
        // plays no part and a mismatch comes from the fill itself.
        for (int x = 0; x < 40; ++x) {
            for (int length = 0; length <= 140; ++length) {
                FbFillRows(3, 1, PAPER);
                FbHLine(x, 3, length, color);
                for (int i = 0; i < screen.width; ++i) {
                    const Color want = i >= x && i < x + length ? color : PAPER;
                    ASSERT_EQ(row[i], want) << "colour " << color << " start " << x << " length " << length << " pixel " << i;
                }
            }
        }
    }
}

// The right column is excluded and the bottom row included: 3, 7, 5, 8 paints columns 3 and 4 on
// rows 7 and 8. Equal left and right edges thus paint nothing, while equal top and bottom paint
// one row.
TEST_F(FbDraw, FillRectExcludesRightEdgeAndIncludesBottom)
{
    // Every pixel of the screen, the expected result of a rectangle that spans the whole int range
    // after clipping.
    Points whole;
    for (int y = 0; y < 272; ++y) {
        Points row = spanPoints(0, 479, y);
        whole.insert(whole.end(), row.begin(), row.end());
    }
    const Case cases[] = {
        {"zero width", 10, 20, 10, 30, {}},
        {"one row", 0, 5, 4, 5, spanPoints(0, 3, 5)},
        {"two rows", 3, 7, 5, 8, joined({spanPoints(3, 4, 7), spanPoints(3, 4, 8)})},
        {"upside down", 5, 10, 8, 9, {}},
        {"corner", 470, 270, 490, 280, joined({spanPoints(470, 479, 270), spanPoints(470, 479, 271)})},
        {"whole int range", INT_MIN, INT_MIN, INT_MAX, INT_MAX, whole},
        {"right edge far left of the left", 100, 0, INT_MIN, 2, {}},
        {"reversed extremes", INT_MAX, 0, INT_MIN, 0, {}},
    };
    for (const Case& tc : cases) {
        FbFillRows(0, screen.height, UNTOUCHED);
        FbFillRect(tc.a, tc.b, tc.c, tc.d, INK);
        expectPainted(tc);
    }
}

// On a row at distance d from the centre the half width is w = isqrt(r * r - d * d), and the span
// runs from cx - w to cx + w - 1. For radius 1 at column 50 the centre row gives 49 and 50, and
// the rows above and below have w = 0 and stay empty. 46341 squared is 2147488281, just past
// INT_MAX, so the large radii need wider arithmetic.
TEST_F(FbDraw, FillCircleRowsAreIsqrtSpans)
{
    Points whole;
    for (int y = 0; y < 272; ++y) {
        Points row = spanPoints(0, 479, y);
        whole.insert(whole.end(), row.begin(), row.end());
    }
    const Case cases[] = {
        {"radius 0", 50, 50, 0, 0, {}},
        {"negative radius", 50, 50, -1, 0, {}},
        {"radius 1", 50, 50, 1, 0, {{49, 50}, {50, 50}}},
        // rows 49 to 51: w = isqrt(3) = 2, isqrt(4) = 2, isqrt(3) = 2; rows 48 and 52 empty
        {"radius 2", 50, 50, 2, 0, joined({spanPoints(48, 51, 49), spanPoints(48, 51, 50), spanPoints(48, 51, 51)})},
        // w = 3, isqrt(8) = 3, isqrt(5) = 2, 0 on rows 0 to 3, clipped at the left
        {"top left corner", 0, 0, 3, 0, joined({spanPoints(0, 2, 0), spanPoints(0, 2, 1), spanPoints(0, 1, 2)})},
        {"radius too large for 32-bit squares", 240, 136, 46341, 0, whole},
        {"radius INT_MAX", 240, 136, INT_MAX, 0, whole},
        {"centre INT_MIN", INT_MIN, 136, INT_MAX, 0, {}},
        {"centre INT_MAX", INT_MAX, INT_MAX, INT_MAX, 0, {}},
        {"below the screen", 240, 400, 100, 0, {}},
    };
    for (const Case& tc : cases) {
        FbFillRows(0, screen.height, UNTOUCHED);
        FbFillCircle(tc.a, tc.b, tc.c, INK);
        expectPainted(tc);
    }
}

// The axis with the longer run is stepped one pixel at a time and the other coordinate is rounded.
// From 0,0 to 3,1 the heights 0, 0.33 and 0.67 round to 0, 0 and 1. The excluded end is the one
// with the larger coordinate on the stepped axis, so swapping the end points gives the same
// pixels. Halves round away from zero: at -0.5 the pixel lands on row -1, off the screen.
TEST_F(FbDraw, LineOnePixelPerMajorStepFarEndExcluded)
{
    // The diagonal stops at 271, the last row, although the columns continue to 479.
    Points diagonal;
    for (int i = 0; i < 272; ++i) {
        diagonal.emplace_back(i, i);
    }
    Points column1;
    for (int y = 0; y < 272; ++y) {
        column1.emplace_back(1, y);
    }
    const Case cases[] = {
        {"shallow", 0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}}},
        {"shallow reversed", 3, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}}},
        {"halves up", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {"halves away from zero off the top", 0, 0, 4, -2, {{0, 0}}},
        {"steep", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}}},
        {"steep reversed", 1, 3, 0, 0, {{0, 0}, {0, 1}, {1, 2}}},
        {"steep falling", 3, 0, 0, 9, {{3, 0}, {3, 1}, {2, 2}, {2, 3}, {2, 4}, {1, 5}, {1, 6}, {1, 7}, {0, 8}}},
        {"slope -1", 0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}}},
        {"slope 1", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
        {"vertical upwards", 5, 9, 5, 2, {{5, 2}, {5, 3}, {5, 4}, {5, 5}, {5, 6}, {5, 7}, {5, 8}}},
        {"single point", 7, 7, 7, 7, {}},
        {"horizontal", 2, 5, 6, 5, spanPoints(2, 5, 5)},
        {"across the screen", -1000, 100, 1000, 100, spanPoints(0, 479, 100)},
        {"whole int diagonal", INT_MIN, INT_MIN, INT_MAX, INT_MAX, diagonal},
        // x = (y - INT_MIN) / (2^32 - 1), just above one half on every row
        {"whole int steep", 0, INT_MIN, 1, INT_MAX, column1},
        {"vertical far left", INT_MIN, 0, INT_MIN, INT_MAX, {}},
        {"vertical right of the screen", 480, 0, 480, 100, {}},
        {"far off the bottom", 0, 300, 479, 301, {}},
    };
    for (const Case& tc : cases) {
        FbFillRows(0, screen.height, UNTOUCHED);
        FbLine(tc.a, tc.b, tc.c, tc.d, INK);
        expectPainted(tc);
    }
}

// A point must be checked by x and y separately. As a bare buffer index, -1,1 is 480 - 1 = 479,
// the last pixel of row 0, and 480,0 is the first pixel of row 1, so a test of the index alone
// would paint the wrong row.
TEST_F(FbDraw, PutPixelSkipsPointsOffTheScreen)
{
    const Case cases[] = {
        {"origin", 0, 0, 0, 0, {{0, 0}}},
        {"last pixel", 479, 271, 0, 0, {{479, 271}}},
        {"left of row 1", -1, 1, 0, 0, {}},
        {"right of row 0", 480, 0, 0, 0, {}},
        {"below", 0, 272, 0, 0, {}},
        {"above", 0, -1, 0, 0, {}},
        {"extremes", INT_MIN, INT_MAX, 0, 0, {}},
        {"extremes reversed", INT_MAX, INT_MIN, 0, 0, {}},
    };
    for (const Case& tc : cases) {
        FbFillRows(0, screen.height, UNTOUCHED);
        FbPutPixel(tc.a, tc.b, INK);
        expectPainted(tc);
    }
}

// A mask's lit bits, the leftmost column its highest bit, clipped to the
// screen; its unlit pixels are left alone.
TEST_F(FbDraw, PaintMaskPaintsTheLitBitsOnTheScreen)
{
    // Each entry of rows is one line of the mask, held in its lowest width bits, so column i is
    // bit width - 1 - i. The width may be 1 to 32; the table expects 0 and 33 to paint nothing.
    struct MaskCase {
        const char* name;
        int x, y, width;
        std::vector<std::uint32_t> rows;
        Points expected;
    };
    // Clipping drops columns, not the whole mask: 0b1111 at x = -2 covers columns -2 to 1 and
    // leaves 0 and 1, and 0b1001 at 478 lights 478 and 481, of which 478 is on the screen.
    const MaskCase cases[] = {
        {"two rows", 10, 20, 3, {0b101, 0b010}, {{10, 20}, {12, 20}, {11, 21}}},
        {"highest bit is the left column", 0, 0, 8, {0x80, 0x01}, {{0, 0}, {7, 1}}},
        {"over the left edge", -2, 5, 4, {0b1111}, {{0, 5}, {1, 5}}},
        {"over the right edge", 478, 5, 4, {0b1001}, {{478, 5}}},
        {"over the top and the bottom", 7, -1, 1, {1, 1}, {{7, 0}}},
        {"last row", 7, 271, 1, {1, 1}, {{7, 271}}},
        {"thirty-two columns", 100, 9, 32, {0x80000001u}, {{100, 9}, {131, 9}}},
        {"too wide", 100, 9, 33, {1}, {}},
        {"nothing wide", 100, 9, 0, {1}, {}},
        {"far off", INT_MIN, INT_MAX, 32, {~0u}, {}},
        {"far right", INT_MAX, 0, 32, {~0u}, {}},
    };
    for (const MaskCase& tc : cases) {
        FbFillRows(0, screen.height, UNTOUCHED);
        FbPutPixel(11, 20, 0x1111); // an unlit pixel of the first case keeps its colour
        FbPaintMask(tc.x, tc.y, tc.rows.data(), static_cast<int>(tc.rows.size()), tc.width, INK);
        // painted() also reports the marker pixel at 11,20, which is not the pre-fill either, so
        // the inked pixels are picked out by colour. They keep row order.
        Points inked;
        for (auto [x, y] : painted()) {
            if (pixel(x, y) == INK) {
                inked.emplace_back(x, y);
            }
        }
        EXPECT_EQ(inked, rowOrder(tc.expected)) << tc.name;
        EXPECT_EQ(pixel(11, 20), 0x1111) << tc.name;
    }
}

// A line inside a disc is the line's pixels that the disc's fill covers,
// and the list of them is the same pixels in drawing order; the list of a
// whole line paints the line.
TEST_F(FbDraw, LineInDiscIsTheLineWhereTheDiscIs)
{
    struct DiscCase {
        const char* name;
        int x0, y0, x1, y1, cx, cy, r;
    };
    const DiscCase cases[] = {
        {"through the middle", 10, 20, 300, 250, 136, 136, 107},
        {"a tick reaching in", 136, 10, 140, 34, 136, 136, 107},
        {"steep past the edge", 40, 0, 60, 271, 136, 136, 100},
        {"off the screen", -50, -40, 100, 600, 20, 20, 60},
        {"a point of a disc", 0, 0, 479, 0, 5, 0, 0},
        {"vertical", 200, 0, 200, 271, 200, 136, 30},
    };
    // First pass: the disc is filled over the line in another colour, so whatever is still INK
    // lies outside the disc. Taking these pixels from the whole line gives the expected inside
    // part without repeating the disc's arithmetic.
    for (const DiscCase& tc : cases) {
        FbFillRows(0, screen.height, UNTOUCHED);
        FbLine(tc.x0, tc.y0, tc.x1, tc.y1, INK);
        FbFillCircle(tc.cx, tc.cy, tc.r, 0x2222);
        Points outside;
        for (auto [x, y] : painted()) {
            if (pixel(x, y) == INK) {
                outside.emplace_back(x, y);
            }
        }
        FbFillRows(0, screen.height, UNTOUCHED);
        FbLine(tc.x0, tc.y0, tc.x1, tc.y1, INK);
        Points whole = painted();
        Points inside;
        // Both ranges must be sorted by the comparator passed here. They are, since painted()
        // scans by y, then x, and outside was filtered from it in that order.
        std::set_difference(whole.begin(), whole.end(), outside.begin(), outside.end(), std::back_inserter(inside),
                            [](const Point& a, const Point& b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });

        FbFillRows(0, screen.height, UNTOUCHED);
        FbLineInDisc(tc.x0, tc.y0, tc.x1, tc.y1, INK, tc.cx, tc.cy, tc.r);
        EXPECT_EQ(painted(), inside) << tc.name;
        // Guards against comparing empty with empty: the disc of radius 0 and the line starting at
        // x = -50 are the cases meant to have no pixel inside.
        EXPECT_EQ(inside.empty(), tc.r == 0 || tc.x0 < 0) << tc.name;

        // Ample room, because a line has at most one pixel per column or per row of the screen, so
        // at most 480 here.
        std::vector<FbPoint> listed(600);
        const int n = FbLinePixelsInDisc(tc.x0, tc.y0, tc.x1, tc.y1, tc.cx, tc.cy, tc.r, listed.data(), 600);
        // The returned count is the number of pixels found, not the number stored, so it must be
        // checked against the capacity before the entries are read.
        ASSERT_LE(n, 600) << tc.name;
        Points fromList;
        for (int k = 0; k < n; ++k) {
            fromList.emplace_back(listed[static_cast<std::size_t>(k)].x, listed[static_cast<std::size_t>(k)].y);
        }
        EXPECT_EQ(rowOrder(fromList), inside) << tc.name;
        // With no buffer and capacity 0 the call must still return the full count, which lets a
        // caller ask for the size first.
        EXPECT_EQ(FbLinePixelsInDisc(tc.x0, tc.y0, tc.x1, tc.y1, tc.cx, tc.cy, tc.r, nullptr, 0), n) << tc.name;

        // The whole line, listed and painted from the list.
        const int all = FbLinePixels(tc.x0, tc.y0, tc.x1, tc.y1, listed.data(), 600);
        ASSERT_LE(all, 600) << tc.name;
        // The wipe comes after listing and before plotting, so the pixels compared below come from
        // the list alone.
        FbFillRows(0, screen.height, UNTOUCHED);
        FbPlotPoints(listed.data(), all, INK);
        EXPECT_EQ(painted(), whole) << tc.name;
    }
}

TEST_F(FbDraw, FillRowsCoversWholeRowsOnTheScreenOnly)
{
    // The expected rows form a half-open range, and equal bounds mean that no row changes. For
    // example, first -2 with count 4 covers rows -2 to 1, leaving 0 to 2 with the end excluded.
    struct RowCase {
        const char* name;
        int first, count;
        int expectFirst, expectEnd; // rows expectFirst to expectEnd - 1
    };
    const RowCase cases[] = {
        {"whole screen", 0, 272, 0, 272},
        {"one row", 7, 1, 7, 8},
        {"runs off the bottom", 270, 5, 270, 272},
        {"starts above", -2, 4, 0, 2},
        {"zero count", 5, 0, 0, 0},
        {"negative count", 5, -1, 0, 0},
        {"huge start", INT_MAX, INT_MAX, 0, 0},
        {"ends above", INT_MIN, INT_MAX, 0, 0},
    };
    // 0xFFFF has two equal bytes while INK and 0x0001 do not, so a fill that writes single bytes
    // would be caught by the latter two.
    for (Color color : {INK, Color{0xFFFF}, Color{0x0001}}) {
        for (const RowCase& tc : cases) {
            FbFillRows(0, screen.height, UNTOUCHED);
            FbFillRows(tc.first, tc.count, color);
            // Mismatches are counted and reported once per case, instead of making a separate
            // expectation for each of the 130560 pixels.
            int wrong = 0;
            for (int y = 0; y < 272; ++y) {
                Color want = y >= tc.expectFirst && y < tc.expectEnd ? color : UNTOUCHED;
                for (int x = 0; x < 480; ++x) {
                    wrong += pixel(x, y) != want;
                }
            }
            EXPECT_EQ(wrong, 0) << tc.name << " colour " << color;
        }
    }
}

// The result is rounded to nearest, not down. Between k and k + 1 the change comes after k * k +
// k: 6 gives 2 and 7 gives 3. At the top, 65535 * 65535 + 65535 = 4294901760 still gives 65535 and
// the next number gives 65536, a result that no longer fits 16 bits.
TEST(FbIsqrt, NearestInteger)
{
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 0},           {1, 1},           {2, 1},           {3, 2},           {4, 2},
        {6, 2},           {7, 3},           {12, 3},          {13, 4},          {16383, 128},
        {4294836225u, 65535}, {4294901760u, 65535}, {4294901761u, 65536}, {0xFFFFFFFFu, 65536},
    };
    for (auto [n, root] : cases) {
        EXPECT_EQ(FbIsqrt(n), root) << "n = " << n;
    }
    // Against the floating-point root over a sweep of the range.
    for (std::uint64_t n = 0; n <= 0xFFFFFFFFull; n += 999983) {
        // A double holds every 32-bit integer exactly, so the reference root is good enough for
        // the half-unit tolerance, which is what nearest integer means.
        double exact = std::sqrt(static_cast<double>(n));
        EXPECT_LE(std::fabs(FbIsqrt(static_cast<std::uint32_t>(n)) - exact), 0.5) << "n = " << n;
    }
}

TEST_F(FbDraw, FlushCopiesTheBackBufferToTheScreenFile)
{
    // The file is filled with a value other than black, so the zeros found after the flush must
    // have been written by it, although nothing has been drawn since start-up.
    testutil::writeFile(screenFile(), std::string(480 * 272 * 2, '\xFF'));
    FbFlush();
    EXPECT_EQ(testutil::readFile(screenFile()), std::string(480 * 272 * 2, '\0')) << "a first flush shows black";

    // Covers columns 0 and 1 of row 0, because the right edge is excluded, which makes the first
    // four bytes of the file. The pixel on the next line fixes the last two, so both ends of the
    // copy are checked.
    FbFillRect(0, 0, 2, 0, 0x1234);
    FbPutPixel(479, 271, 0xBEEF);
    FbFlush();
    std::string file = testutil::readFile(screenFile());
    ASSERT_EQ(file.size(), 261120u);
    EXPECT_EQ(std::memcmp(file.data(), FbBackBuffer(), file.size()), 0);
    // Little-endian RGB565, rows of 480 pixels.
    EXPECT_EQ(file.substr(0, 4), std::string("\x34\x12\x34\x12", 4));
    EXPECT_EQ(file.substr(file.size() - 2), std::string("\xEF\xBE", 2));
}

// The slope-intercept formula in doubles, as lines were first drawn: the
// pixels FbLine must give, whatever arithmetic it uses.
Points lineByFormula(int x0, int y0, int x1, int y1)
{
    Points out;
    // Clips after rounding, since the stepped coordinate is on the screen already but the computed
    // one may not be.
    auto put = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < screen.width && y < screen.height) {
            out.emplace_back(x, y);
        }
    };
    // A vertical line has no slope and would divide by zero below. When the rows are equal too,
    // the loop is empty, as a single point draws nothing.
    if (x0 == x1) {
        for (int y = std::max(std::min(y0, y1), 0); y < std::min(std::max(y0, y1), screen.height); ++y) {
            put(x0, y);
        }
        return out;
    }
    // Both ends are converted before subtracting, because INT_MAX minus INT_MIN does not fit an
    // int.
    const double m = (static_cast<double>(y1) - y0) / (static_cast<double>(x1) - x0);
    const double b = y0 - m * x0;
    if (m >= -1 && m <= 1) {
        // The range is cut to the screen before the loop, so even a line from INT_MIN to INT_MAX
        // takes no more steps than the screen has columns. The larger end is excluded whichever
        // way the line was given.
        for (int x = std::max(std::min(x0, x1), 0); x < std::min(std::max(x0, x1), screen.width); ++x) {
            put(x, roundToInt(m * x + b));
        }
    } else {
        // Slopes steeper than 1 step by row and solve for x. Here m cannot be 0, so the division
        // is sound.
        for (int y = std::max(std::min(y0, y1), 0); y < std::min(std::max(y0, y1), screen.height); ++y) {
            put(roundToInt((y - b) / m), y);
        }
    }
    return out;
}

TEST_F(FbDraw, LinePixelsAreThoseOfTheSlopeInterceptFormula)
{
    // A small screen keeps the thousands of comparisons quick; the end points
    // reach far beyond it, past the range of the integer path too.
    start(64, 48);
    std::vector<std::array<int, 4>> lines = {
        {0, 0, 2, 1},      {2, 1, 0, 0},       {0, 0, 1, 2},      {10, 3, 30, 8},   {30, 8, 10, 3},
        {-7, 40, 63, -5},  {5, 5, 5, 5},        {3, 9, 4, 9},      {0, 47, 63, 0},   {63, 0, 0, 47},
        {0, 0, 40, 40},    {40, 0, 0, 40},      {20, -30, 22, 90}, {-100, 3, 100, 4}, {1, 1, 3, 47},
        {-4096, -4096, 4096, 4096}, {4096, -17, -4096, 29}, {-5000, 10, 5000, 11}, {30, -9000, 31, 9000},
        {INT_MIN, 0, INT_MAX, 47},  {10, INT_MIN, 11, INT_MAX},
    };
    // Many end points at random, most of them near the screen, with even and
    // odd runs so that half-way steps come up often.
    std::uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so each run tests the same lines and a
    // failure can be repeated. The shift drops the low bits, which repeat with short periods in
    // such a generator. Both bounds are included: -80 to 80 gives 161 values.
    auto next = [&seed](int lo, int hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
    };
    for (int k = 0; k < 3000; ++k) {
        const int reach = k % 10 == 0 ? 4200 : 80;
        // Elements of a braced list are evaluated from left to right, so the four calls consume
        // the sequence in the same order with every compiler.
        lines.push_back({next(-reach, reach), next(-reach, reach), next(-reach, reach), next(-reach, reach)});
    }
    for (int k = 0; k < 1000; ++k) { // short lines, all slopes
        const int x = next(-3, 66);
        const int y = next(-3, 50);
        lines.push_back({x, y, x + next(-12, 12), y + next(-12, 12)});
    }
    for (const auto& [x0, y0, x1, y1] : lines) {
        FbFillRows(0, screen.height, UNTOUCHED);
        FbLine(x0, y0, x1, y1, INK);
        // The formula lists a shallow line by column, so it is brought into row order before the
        // comparison. The first mismatch ends the test and names its end points.
        ASSERT_EQ(painted(), rowOrder(lineByFormula(x0, y0, x1, y1)))
            << "(" << x0 << "," << y0 << ") to (" << x1 << "," << y1 << ")";
    }
}

// Drawing a line, listing its pixels and splitting it by a disc give the
// same pixels: the list is the line, the parts inside and outside the disc
// are the line's pixels the disc covers and the others, at end points on,
// across and far beyond the screen and with discs on it, at its edges and
// far off it.
TEST_F(FbDraw, LineDrawnListedAndSplitByADiscAgree)
{
    // Closes the 480 by 272 screen opened by SetUp and starts a smaller one to keep the sweep
    // quick. TearDown restores the usual size.
    start(64, 48);
    std::uint32_t seed = 2027;
    auto next = [&seed](int lo, int hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
    };
    constexpr Color DISC = 0x3C3C;
    std::vector<FbPoint> listed(200);
    for (int k = 0; k < 1500; ++k) {
        const int reach = k % 8 == 0 ? 5000 : 90;
        const int x0 = next(-reach, reach), y0 = next(-reach, reach);
        // Every fifth line is vertical, a case that random end points would seldom produce.
        const int x1 = k % 5 == 0 ? x0 : next(-reach, reach), y1 = next(-reach, reach);
        // One disc in sixteen is centred at column 6000, far off the screen, so nothing lies
        // inside it. The radius may also be 0, which is an empty disc.
        const int cx = k % 16 == 1 ? 6000 : next(-20, 84), cy = next(-20, 68), r = next(0, 40);
        const std::string name = "(" + std::to_string(x0) + "," + std::to_string(y0) + ") to (" + std::to_string(x1)
            + "," + std::to_string(y1) + "), disc (" + std::to_string(cx) + "," + std::to_string(cy) + ") r "
            + std::to_string(r);

        FbFillRows(0, screen.height, UNTOUCHED);
        // The disc is drawn alone and read back, so its own fill defines which pixels it covers.
        // The inside and outside parts are then plain set operations on the two pixel lists.
        FbFillCircle(cx, cy, r, DISC);
        const Points disc = painted();
        FbFillRows(0, screen.height, UNTOUCHED);
        FbLine(x0, y0, x1, y1, INK);
        const Points whole = painted();
        Points inside;
        // Needs both lists sorted by this comparator, which painted() provides. The same holds for
        // the difference below, as the intersection comes out sorted too.
        std::set_intersection(whole.begin(), whole.end(), disc.begin(), disc.end(), std::back_inserter(inside),
                              [](const Point& a, const Point& b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
        Points outside;
        std::set_difference(whole.begin(), whole.end(), inside.begin(), inside.end(), std::back_inserter(outside),
                            [](const Point& a, const Point& b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });

        const int n = FbLinePixels(x0, y0, x1, y1, listed.data(), static_cast<int>(listed.size()));
        ASSERT_LE(n, static_cast<int>(listed.size())) << name;
        Points fromList;
        for (int i = 0; i < n; ++i) {
            fromList.emplace_back(listed[static_cast<std::size_t>(i)].x, listed[static_cast<std::size_t>(i)].y);
        }
        EXPECT_EQ(rowOrder(fromList), whole) << name;

        FbFillRows(0, screen.height, UNTOUCHED);
        FbLineInDisc(x0, y0, x1, y1, INK, cx, cy, r);
        EXPECT_EQ(painted(), inside) << name;
        FbFillRows(0, screen.height, UNTOUCHED);
        FbLineOutsideDisc(x0, y0, x1, y1, INK, cx, cy, r);
        EXPECT_EQ(painted(), outside) << name;

        // Overwrites the buffer that held the whole line, whose contents were already copied and
        // compared.
        const int m = FbLinePixelsInDisc(x0, y0, x1, y1, cx, cy, r, listed.data(), static_cast<int>(listed.size()));
        ASSERT_LE(m, static_cast<int>(listed.size())) << name;
        // The points of the whole line must go, or they would be counted as inside the disc.
        fromList.clear();
        for (int i = 0; i < m; ++i) {
            fromList.emplace_back(listed[static_cast<std::size_t>(i)].x, listed[static_cast<std::size_t>(i)].y);
        }
        EXPECT_EQ(rowOrder(fromList), inside) << name;
    }
}

// After a flush only what was drawn since goes to the screen file: every
// painted pixel arrives, and rows without one keep whatever the file held.
TEST_F(FbDraw, FlushCopiesWhatWasDrawnSinceTheLastFlush)
{
    const std::string blank(480 * 272 * 2, '\0');
    struct Drawing {
        const char* name;
        std::function<void()> draw;
    };
    const Drawing drawings[] = {
        {"pixel", [] { FbPutPixel(479, 271, INK); }},
        {"span clipped on the left", [] { FbHLine(-20, 100, 40, INK); }},
        {"rectangle", [] { FbFillRect(200, 50, 260, 60, INK); }},
        {"disc over the edges", [] { FbFillCircle(470, 5, 30, INK); }},
        {"steep line", [] { FbLine(10, 10, 30, 200, INK); }},
        {"shallow line backwards", [] { FbLine(470, 250, 5, 240, INK); }},
        {"vertical line", [] { FbLine(300, 271, 300, 100, INK); }},
        {"text", [] { FbPrintf(100, 150, INK, 0x1111, false, "%s", "ABC 123"); }},
        {"slanted text at the left edge", [] { FbPrintf(2, 30, INK, 0x1111, true, "%s", "XYZ"); }},
        {"text at the right edge", [] { FbPrintf(460, 264, INK, 0x1111, false, "%s", "WIDE TEXT"); }},
        {"rows", [] { FbFillRows(268, 10, INK); }},
        {"mask over the left edge", [] {
             // Placed at column -1, the mask loses its left column: 0b101 leaves 1,270 and 0b111
             // leaves 0,271 and 1,271.
             const std::uint32_t rows[] = {0b101, 0b111};
             FbPaintMask(-1, 270, rows, 2, 3, INK);
         }},
    };
    for (const Drawing& d : drawings) {
        // The order matters. The wipe touches every row, so it must be flushed before the file is
        // marked with 0x5A; otherwise the flush after the drawing would copy those rows as well
        // and none would keep the mark.
        FbFillRows(0, screen.height, UNTOUCHED);
        FbFlush();
        testutil::writeFile(screenFile(), std::string(blank.size(), '\x5A'));
        d.draw();
        FbFlush();
        const std::string file = testutil::readFile(screenFile());
        ASSERT_EQ(file.size(), blank.size()) << d.name;
        int paintedRows = 0;
        for (int y = 0; y < screen.height; ++y) {
            bool painted = false;
            for (int x = 0; x < screen.width; ++x) {
                // Two bytes per pixel and 480 pixels per row, so pixel 0,1 starts at byte 960.
                const std::size_t at = static_cast<std::size_t>(y * 480 + x) * 2;
                Color shown = 0;
                // Copies the two bytes out, since a char buffer should not be read through a
                // pointer to Color.
                std::memcpy(&shown, file.data() + at, sizeof shown);
                // Unpainted pixels in a painted row are not checked, so the flush is free to copy
                // whole rows or just parts of them.
                if (pixel(x, y) != UNTOUCHED) {
                    painted = true;
                    ASSERT_EQ(shown, pixel(x, y)) << d.name << " at " << x << "," << y;
                }
            }
            paintedRows += painted ? 1 : 0;
            if (!painted) {
                ASSERT_EQ(file.compare(static_cast<std::size_t>(y) * 960, 960, std::string(960, '\x5A')), 0)
                    << d.name << ": row " << y << " was copied";
            }
        }
        // A drawing that painted nothing would pass the checks above without testing anything.
        EXPECT_GT(paintedRows, 0) << d.name;
    }
}

TEST_F(FbDraw, SmallScreenWorks)
{
    start(320, 240);
    EXPECT_EQ(screen.height, 240);
    EXPECT_EQ(screen.width, 320);
    FbFillRows(0, screen.height, 0x07E0);
    // Runs from -5 for 1000 pixels, so it covers all of the last row after clipping.
    FbHLine(-5, 239, 1000, 0x001F);
    FbFlush();
    std::string file = testutil::readFile(screenFile());
    ASSERT_EQ(file.size(), 320u * 240u * 2u);
    EXPECT_EQ(file.substr(0, 2), std::string("\xE0\x07", 2));
    // These four bytes straddle the border between rows 238 and 239: the last green pixel, then
    // the first blue one. A row length other than 320 pixels would shift the border. The explicit
    // length keeps the zero byte in the string.
    EXPECT_EQ(file.substr(320 * 239 * 2 - 2, 4), std::string("\xE0\x07\x1F\x00", 4));
    EXPECT_EQ(file.substr(file.size() - 2), std::string("\x1F\x00", 2));
}

// The count includes the entries for the directory itself and its parent, and the descriptor that
// opendir holds. It is therefore useful for comparing before and after, not as an absolute number.
int openDescriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) {
            ++n;
        }
        closedir(d);
    }
    return n;
}

// Start-up through the file backend of a device tree, one failure at a time.
class FbStart : public ::testing::Test {
protected:
    // Runs after failed starts too, where closing finds nothing to release. The screen size
    // outlives the test, so it is put back for the next one.
    void TearDown() override
    {
        FbClose();
        platformSetScreenSize(480, 272);
    }

    // Runs FbInit and returns what it printed.
    std::string init(std::int16_t expectedResult)
    {
        // Capturing begins before the start, as the messages go to standard output. It must be
        // ended by fetching the text, or the next capture would fail.
        testing::internal::CaptureStdout();
        EXPECT_EQ(FbInit(), expectedResult);
        return testing::internal::GetCapturedStdout();
    }

    // Destroyed after TearDown, so the device tree is still there when the renderer is closed.
    testutil::DeviceRoot root;
};

TEST_F(FbStart, NoDeviceFails)
{
    int before = openDescriptors();
    EXPECT_EQ(init(0), "FATAL ERROR: Impossible to open the framebuffer.\n");
    EXPECT_EQ(FbGetStatus(), -1);
    EXPECT_EQ(FbBackBuffer(), nullptr);
    // An equal count shows that a failed start leaves no descriptor open.
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FbStart, DirectoryCannotBeOpened)
{
    // Opening a directory for writing fails even for the root user, whom file permissions would
    // not stop.
    ASSERT_EQ(mkdir((root / "dev/fb").c_str(), 0755), 0);
    EXPECT_EQ(init(0), "FATAL ERROR: Impossible to open the framebuffer.\n");
    EXPECT_EQ(FbGetStatus(), -1);
}

TEST_F(FbStart, DeviceWithoutScreenInformationFails)
{
    // A named pipe opens read-write but answers no framebuffer request.
    ASSERT_EQ(mkfifo((root / "dev/fb").c_str(), 0600), 0);
    int before = openDescriptors();
    EXPECT_EQ(init(0), "FATAL ERROR: Impossible to get fixed screen information from framebuffer.\n");
    EXPECT_EQ(FbGetStatus(), -2);
    EXPECT_EQ(FbBackBuffer(), nullptr);
    // The pipe was opened before the request failed, so this checks that the descriptor is closed
    // again on that path.
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FbStart, MappingFailuresHoldNothing)
{
    struct MapCase {
        const char* name;
        int width, height;
        std::size_t fileBytes;
    };
    // 480 * 272 * 2 is 261120 bytes, so 261119 is the largest file that is still too short.
    const MapCase cases[] = {
        {"screen file one byte short", 480, 272, 261119},
        {"empty screen file", 480, 272, 0},
        {"zero-sized screen", 0, 0, 16},
        {"width beyond the coordinate range", -1, 272, 16},
    };
    for (const MapCase& tc : cases) {
        platformSetScreenSize(tc.width, tc.height);
        testutil::writeFile(root / "dev/fb", std::string(tc.fileBytes, '\0'));
        int before = openDescriptors();
        EXPECT_EQ(init(0), "FATAL ERROR: Impossible to map the screen device to memory.\n") << tc.name;
        EXPECT_EQ(FbGetStatus(), -4) << tc.name;
        EXPECT_EQ(FbBackBuffer(), nullptr) << tc.name;
        EXPECT_EQ(openDescriptors(), before) << tc.name;
        FbClose(); // nothing to release
        // Closing after a failed start keeps the failure status, whereas closing a running
        // renderer sets -1.
        EXPECT_EQ(FbGetStatus(), -4) << tc.name;
    }
    // The size is known before the mapping is tried.
    platformSetScreenSize(480, 272);
    testutil::writeFile(root / "dev/fb", "");
    init(0);
    EXPECT_EQ(screen.height, 272);
    EXPECT_EQ(screen.width, 480);
}

// Bytes of address space the process holds now.
[[maybe_unused]] std::size_t addressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        // VmSize is given in kilobytes, hence the factor 1024. If the key is not found, the result
        // is 0.
        if (key == "VmSize:") {
            std::size_t kb = 0;
            status >> kb;
            return kb * 1024;
        }
    }
    return 0;
}

// Whether a limit on the address space holds here: a child limits itself to
// 64 MiB more than it uses and tries to map 256 MiB. (qemu-user, for one,
// ignores the limit.)
[[maybe_unused]] bool addressSpaceLimitHolds()
{
    // The limit is tried in a child because it applies to a whole process and would hamper the
    // tests that follow.
    pid_t child = fork();
    if (child == 0) {
        rlimit limit {};
        limit.rlim_cur = limit.rlim_max = addressSpaceInUse() + (std::size_t {64} << 20);
        setrlimit(RLIMIT_AS, &limit);
        void* block = mmap(nullptr, std::size_t {256} << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // Leaves at once, without running exit handlers or flushing output buffers inherited from
        // the parent. Code 0 means that the mapping was refused, so the limit works.
        std::_Exit(block == MAP_FAILED ? 0 : 1);
    }
    int status = 0;
    // A failed fork returns -1 and counts as no working limit, so the caller skips its test.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(FbStart, BackBufferOutOfMemoryFailsLikeTheMapping)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need an unlimited address space";
#else
    if (!addressSpaceLimitHolds()) {
        GTEST_SKIP() << "a limit on the address space (RLIMIT_AS) has no effect here, so memory cannot run out on purpose";
    }
    // A 1 GiB screen file that can be mapped while no second GiB is left for the back buffer.
    constexpr int W = 16384, H = 32768;
    // 16384 * 32768 * 2 is 2 to the power 30, exactly 1 GiB.
    constexpr off_t FRAME = off_t {W} * H * 2;
    platformSetScreenSize(W, H);
    testutil::writeFile(root / "dev/fb", "");
    // Lengthens the empty file without writing data, so on common file systems the gigabyte takes
    // up hardly any disk space.
    ASSERT_EQ(truncate((root / "dev/fb").c_str(), FRAME), 0);
    // Runs in a child, since the limit cannot be raised again there. It allows 1.25 GiB beyond
    // current use: the screen file takes 1 GiB and the remaining quarter is too small for the back
    // buffer. The message is sent to standard error because that is where the pattern is matched,
    // and it must be flushed by hand as _Exit does not do so.
    EXPECT_EXIT(
        {
            int before = openDescriptors();
            rlimit limit {};
            limit.rlim_cur = limit.rlim_max = addressSpaceInUse() + FRAME + (FRAME / 4);
            setrlimit(RLIMIT_AS, &limit);
            dup2(2, 1); // the message goes to standard output
            bool failed = FbInit() == 0 && FbGetStatus() == -4 && FbBackBuffer() == nullptr;
            std::fflush(stdout);
            std::_Exit(failed && openDescriptors() == before ? 0 : 1);
        },
        testing::ExitedWithCode(0), "FATAL ERROR: Impossible to allocate the back buffer.");
#endif
}

TEST_F(FbStart, CloseReleasesEverythingOnce)
{
    testutil::writeFile(root / "dev/fb", std::string(261120, '\0'));
    int before = openDescriptors();
    EXPECT_EQ(init(1), "");
    EXPECT_EQ(FbGetStatus(), 1);
    // A running renderer holds one more descriptor than before, which closing must give back.
    EXPECT_EQ(openDescriptors(), before + 1);

    FbClose();
    EXPECT_EQ(FbGetStatus(), -1);
    EXPECT_EQ(FbBackBuffer(), nullptr);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(screen.height, 272) << "the size stays after closing";
    EXPECT_EQ(screen.width, 480);

    // A second close must change nothing; releasing the descriptor again could close one that has
    // since been given to something else.
    FbClose();
    EXPECT_EQ(FbGetStatus(), -1);
    EXPECT_EQ(openDescriptors(), before);

    // Drawing and flushing after close touch nothing.
    FbFillRows(0, 272, 0x1234);
    // The back buffer is null by now, so each of these calls has to return before it computes an
    // address in it.
    FbHLine(0, 0, 10, 0x1234);
    FbLine(0, 0, 10, 10, 0x1234);
    FbPutPixel(1, 1, 0x1234);
    FbFlush();
    EXPECT_EQ(testutil::readFile(root / "dev/fb"), std::string(261120, '\0'));

    // And the renderer starts again.
    EXPECT_EQ(init(1), "");
}

} // namespace
