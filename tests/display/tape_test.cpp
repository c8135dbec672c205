// SPDX-License-Identifier: GPL-2.0-or-later
// The altitude tape right of the instrument square: 13 rows per 50 ft, the
// tape's top row 6 showing the altitude + 500 ft, the pointer on the centre row.
#include "display/hsi.h"

#include "config/config.h"
#include "display/fb.h"
#include "display/fields.h"
#include "support/fbprobe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using testutil::columnsOf;
using testutil::pixelAt;
using testutil::rowsOf;
using testutil::textAt;

namespace {

constexpr int H = 272;
constexpr int TICK_COLUMN = H + 3; // right of the spine, inside every tick

// The tape's digits as the pilot reads them, 3 x 5 pixels.
const char* const DIGITS[10][5] = {
    {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"}, {"###", "..#", "###", "#..", "###"},
    {"###", "..#", ".##", "..#", "###"}, {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", "..#", "..#", "..#"}, {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"},
};

// The label of the tick on row y of a tape whose spine is column h: digits
// from h + 7 at a pitch of 4, centred on the row, read up to the tape's last
// column h + 27. A cell that is no digit reads '?', as does any pixel of the
// label rows that is neither a digit's nor the background, and any pixel of
// the rows just above and below the label.
std::string labelAt(int h, int y, Color fg)
{
    std::string label;
    auto lit = [&](int x, int row) {
        Color c = pixelAt(x, row);
        return c == fg ? 1 : c == 0 ? 0 : -1;
    };
    int x = h + 7;
    for (; x + 3 <= h + 28; x += 4) {
        std::string cell;
        for (int r = 0; r < 5; ++r) {
            for (int k = 0; k < 3; ++k) {
                int p = lit(x + k, y - 2 + r);
                cell += p == 1 ? '#' : p == 0 ? '.' : '!';
            }
        }
        if (cell == std::string(15, '.')) {
            break;
        }
        char digit = '?';
        for (int d = 0; d < 10; ++d) {
            std::string want;
            for (const char* row : DIGITS[d]) {
                want += row;
            }
            if (cell == want) {
                digit = static_cast<char>('0' + d);
            }
        }
        label += digit;
        for (int r = 0; r < 5; ++r) {
            if (x + 3 < h + 28 && lit(x + 3, y - 2 + r) != 0) {
                label += '?'; // digits run together
            }
        }
    }
    for (int rest = x; rest < h + 28; ++rest) {
        for (int r = 0; r < 5; ++r) {
            if (lit(rest, y - 2 + r) != 0) {
                return label + '?';
            }
        }
    }
    for (int col = h + 7; col < h + 28; ++col) {
        if (lit(col, y - 3) != 0 || lit(col, y + 3) != 0) {
            return label + '?';
        }
    }
    return label;
}

// Colours of the tape's parts that tell them apart on the background.
void setTapeColors()
{
    ColorSchema& c = config.colors;
    c.background = 0x0000;
    c.altScale = 0x8008;
    c.altMarker = 0xA00A;
    c.vsi = 0x9009;
    c.caution = 0x5005;
}

class TapeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fb_.started());
        setTapeColors();
        // The instrument's geometry is set by its first full draw.
        HsiDraw(0, 0, 0, true, false, 0);
    }

    static std::vector<int> ticks(int first, int last)
    {
        std::vector<int> v;
        for (int y = first; y <= last; y += 13) {
            v.push_back(y);
        }
        return v;
    }

    // The marker strip, columns h - 7 to h - 1, must hold exactly the triangle
    // centred on row y in the colour.
    static void expectTriangle(int y, Color color)
    {
        const int widths[] = {1, 3, 5, 7, 5, 3, 1};
        for (int row = 1; row < H; ++row) {
            std::vector<int> got = columnsOf(color, row, H - 7, H);
            std::vector<int> want;
            int dy = row - y;
            if (dy >= -3 && dy <= 3) {
                for (int x = H - 7; x < H - 7 + widths[dy + 3]; ++x) {
                    want.push_back(x);
                }
            }
            EXPECT_EQ(got, want) << "row " << row << " for a triangle on row " << y;
            int others = 7 - static_cast<int>(columnsOf(0, row, H - 7, H).size()) - static_cast<int>(got.size());
            EXPECT_EQ(others, 0) << "row " << row;
        }
    }

    static bool stripEmpty()
    {
        for (int row = 0; row < H; ++row) {
            if (columnsOf(0, row, H - 7, H).size() != 7) {
                return false;
            }
        }
        return true;
    }

    testutil::FbScreen fb_ {480, H};
};

TEST_F(TapeTest, TicksLabelsAndPointerAt1234Feet)
{
    HsiDrawAltitude(1234);
    const Color scale = config.colors.altScale;
    // 1700 ft on row 15, then every 13 rows down to 750 ft on row 262.
    EXPECT_EQ(rowsOf(scale, TICK_COLUMN, 0, H), ticks(15, 262));
    EXPECT_EQ(columnsOf(scale, 15, H, H + 7), (std::vector<int> {272, 273, 274, 275, 276, 277}));
    // Labels every 100 ft, centred on their ticks.
    for (int v = 1700; v >= 800; v -= 100) {
        int y = 15 + (1700 - v) / 50 * 13;
        EXPECT_EQ(labelAt(H, y, scale), std::to_string(v)) << v;
    }
    EXPECT_EQ(labelAt(H, 28, scale), ""); // 1650 ft: a tick without a label
    // Pointer: an arrowhead on rows 133 to 139 with its shaft to column h + 23.
    struct Span {
        int row;
        int from;
        int length;
    };
    const Span spans[] = {{133, 12, 2}, {134, 10, 4}, {135, 8, 16}, {136, 6, 18}, {137, 8, 16}, {138, 10, 4}, {139, 12, 2}};
    for (const Span& s : spans) {
        std::vector<int> want;
        for (int x = H + s.from; x < H + s.from + s.length; ++x) {
            want.push_back(x);
        }
        EXPECT_EQ(columnsOf(config.colors.altMarker, s.row, H, H + 28), want) << "row " << s.row;
    }
    EXPECT_TRUE(columnsOf(config.colors.altMarker, 132, H, H + 28).empty());
    EXPECT_TRUE(columnsOf(config.colors.altMarker, 140, H, H + 28).empty());
    // No target yet: no marker.
    EXPECT_TRUE(stripEmpty());
}

TEST_F(TapeTest, NoTicksBelowZeroFeet)
{
    HsiDrawAltitude(-30);
    EXPECT_EQ(rowsOf(config.colors.altScale, TICK_COLUMN, 0, H), ticks(11, 128));
    EXPECT_EQ(labelAt(H, 24, config.colors.altScale), "400");
    EXPECT_EQ(labelAt(H, 128, config.colors.altScale), "0");
}

TEST_F(TapeTest, TicksAboveTheScreenAreSkipped)
{
    // The 0 ft tick would fall on rows -2 and -4.
    for (double feet : {-530.0, -540.0, -549.0}) {
        HsiDrawAltitude(feet);
        EXPECT_TRUE(rowsOf(config.colors.altScale, TICK_COLUMN, 0, H).empty()) << feet;
        EXPECT_EQ(columnsOf(config.colors.altMarker, 136, H, H + 28).size(), 18u) << feet;
    }
    // Top -20 ft: the 0 ft tick still reaches row 1.
    HsiDrawAltitude(-520);
    EXPECT_EQ(rowsOf(config.colors.altScale, TICK_COLUMN, 0, H), (std::vector<int> {1}));
}

TEST_F(TapeTest, RedrawsOnlyForANewWholeFoot)
{
    const Color scribble = 0xEEEE;
    constexpr int POINTER_ROW = H / 2; // drawn again with every tape
    HsiDrawAltitude(1234.2);
    testutil::pokePixel(H + 20, POINTER_ROW, scribble);
    HsiDrawAltitude(1234.9);
    EXPECT_EQ(pixelAt(H + 20, POINTER_ROW), scribble);
    HsiDrawAltitude(1237.0); // a whole foot that moves the scale
    EXPECT_EQ(pixelAt(H + 20, POINTER_ROW), config.colors.altMarker);

    // Re-entering the screen clears it and draws the whole instrument: the
    // tape comes back with the next altitude, even in the same whole foot,
    // and from then on waits for another whole foot again.
    FbFillRows(0, H, 0);
    HsiDraw(0, 0, 0, true, false, 0);
    HsiDrawAltitude(1235.5);
    EXPECT_EQ(rowsOf(config.colors.altScale, TICK_COLUMN, 0, H), ticks(15, 262));
    testutil::pokePixel(H + 20, 50, scribble);
    HsiDrawAltitude(1235.9);
    EXPECT_EQ(pixelAt(H + 20, 50), scribble);
}

TEST_F(TapeTest, AltitudesWithoutAWholeFootLeaveTheTape)
{
    HsiDrawAltitude(1234);
    std::vector<int> before = rowsOf(config.colors.altScale, TICK_COLUMN, 0, H);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double feet : {nan, inf, -inf, 1e300, -3e9}) {
        HsiDrawAltitude(feet);
        HsiDrawTargetAlt(feet);
        EXPECT_EQ(rowsOf(config.colors.altScale, TICK_COLUMN, 0, H), before) << feet;
        EXPECT_TRUE(stripEmpty()) << feet;
    }
}

TEST_F(TapeTest, TargetMarkerAgainstTheScale)
{
    HsiDrawAltitude(1234);
    struct Case {
        double targetFt;
        int row;
        bool caution;
    };
    const Case cases[] = {
        {1400, 93, false},  // 6 + 0.26 x 334, rounded
        {1734, 6, false},   // the top of the tape
        {734, 266, false},  // its bottom
        {2000, 5, true},    // above the tape
        {1735, 5, true},
        {500, H - 5, true}, // below it
    };
    for (const Case& c : cases) {
        HsiDrawTargetAlt(c.targetFt);
        expectTriangle(c.row, c.caution ? config.colors.caution : config.colors.vsi);
    }
}

TEST_F(TapeTest, MarkerFollowsTheTapeWhenTheAltitudeChanges)
{
    HsiDrawAltitude(1234);
    HsiDrawTargetAlt(1400);
    expectTriangle(93, config.colors.vsi);
    HsiDrawAltitude(1300);
    expectTriangle(110, config.colors.vsi);
}

// A new whole foot that would not move a tick, a label or the marker draws
// nothing: a pixel poked into the tape or the marker strip stays.
TEST_F(TapeTest, NothingIsDrawnThatWouldNotMove)
{
    // A drawn tape draws its pointer again; a drawn marker takes the old one
    // off first. A poke on each shows whether they were drawn.
    constexpr Color POKED = 0xEEEE;
    constexpr int POINTER_ROW = H / 2;
    int markerShown = 92;
    const auto poke = [&markerShown] {
        testutil::pokePixel(H + 20, POINTER_ROW, POKED);
        testutil::pokePixel(H - 2, markerShown, POKED);
    };
    struct Step {
        bool target; // a new target rather than a new altitude
        double feet;
        bool tapeDrawn;
        int markerRow;
        bool markerDrawn;
    };
    const Step steps[] = {
        {false, 1235, false, 93, true},  // first tick still on row 9; marker row 86.58 -> 87
        {false, 1236, false, 93, false}, // 9.36 and 86.84 round as before
        {true, 1401, false, 93, false},  // a target on the same row
        {false, 1237, true, 93, false},  // the first tick moves to row 10, the marker stays
        {true, 1399, false, 94, true},
    };
    HsiDrawAltitude(1234);
    HsiDrawTargetAlt(1402);
    expectTriangle(92, config.colors.vsi);
    for (const Step& s : steps) {
        poke();
        if (s.target) {
            HsiDrawTargetAlt(s.feet);
        } else {
            HsiDrawAltitude(s.feet);
        }
        EXPECT_EQ(pixelAt(H + 20, POINTER_ROW) != POKED, s.tapeDrawn) << s.feet;
        EXPECT_EQ(pixelAt(H - 2, markerShown) != POKED, s.markerDrawn) << s.feet;
        if (s.markerDrawn) {
            expectTriangle(s.markerRow, config.colors.vsi);
        }
        if (!s.markerDrawn) {
            testutil::pokePixel(H - 2, markerShown, config.colors.vsi); // the poke taken off again
        }
        markerShown = s.markerRow;
    }
    // A cleared screen draws both again.
    FbFillRows(0, H, 0);
    HsiDrawAltitude(1238);
    EXPECT_EQ(rowsOf(config.colors.altScale, TICK_COLUMN, 0, H), ticks(16, 263));
    expectTriangle(94, config.colors.vsi);
}

TEST(TapeShortScreen, RangeIs438FeetOn240Rows)
{
    testutil::FbScreen fb(320, 240);
    ASSERT_TRUE(fb.started());
    config.colors.altScale = 0x8008;
    config.colors.altMarker = 0xA00A;
    HsiDraw(0, 0, 0, true, false, 0);
    HsiDrawAltitude(1234);
    // Top 1672 ft: 1650 ft on row 12, ticks while the row stays above 234.
    std::vector<int> want;
    for (int y = 12; y < 234; y += 13) {
        want.push_back(y);
    }
    EXPECT_EQ(rowsOf(0x8008, 243, 0, 240), want);
    EXPECT_EQ(columnsOf(0xA00A, 120, 240, 268).size(), 18u);
}

// The data fields start at x = h + 28 at both screen sizes; the tape, its
// labels and its pointer stay left of them, and every label reads whole,
// also with five digits. The fields are drawn between two tape drawings, as
// the fixes of a flight draw them.
// (One screen size per test: the instrument takes its geometry from the first
// full draw of the process.)
class TapeBesideTheFields : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(TapeBesideTheFields, NeverShareAPixel)
{
    struct Case {
        int width, height;
        double feet;
    };
    const auto [width, height] = GetParam();
    testutil::FbScreen fb(width, height);
    ASSERT_TRUE(fb.started());
    for (double feet : {1500.0, 12000.0}) {
        const Case c {width, height, feet};
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.feet << " ft");
        FbFillRows(0, height, 0);
        ColorSchema& colors = config.colors;
        colors.background = 0;
        colors.text = 0x1234;
        colors.ok = 0x2345;
        colors.warning = 0x3456;
        colors.caution = 0x4567;
        colors.altScale = 0x8008;
        colors.altMarker = 0xA00A;
        colors.vsi = 0x9009;
        const int h = c.height;
        const int fieldX = h + 28;
        HsiDraw(0, 0, 0, true, false, 0);
        HsiDrawAltitude(c.feet - 300);
        HsiDrawTargetAlt(c.feet + 100);

        ShowLatLon(52, 30, 15.5, 1, 4, 5, 6.25, 1);
        ShowGroundSpeed(185.2, 100);
        ShowNavStatus(6, "EHLE");
        ShowLegInfo(18.52, 185.2, 0.1);
        ShowAtd(0.002);
        ShowAltitude(c.feet / 3.28084, c.feet);
        ShowRouteInfo(50, 185, 14.5);
        ShowUtc(9, 8, 7, 0);
        ShowSatellites(7, 11);
        ShowFix(3);
        std::vector<Color> fields;
        for (int y = 0; y < h; ++y) {
            for (int x = fieldX; x < c.width; ++x) {
                fields.push_back(pixelAt(x, y));
            }
        }
        HsiDrawAltitude(c.feet);

        std::vector<Color> after;
        for (int y = 0; y < h; ++y) {
            for (int x = fieldX; x < c.width; ++x) {
                after.push_back(pixelAt(x, y));
            }
        }
        EXPECT_TRUE(after == fields) << "the tape drew into the field column";
        // The first cells of two fields, in the formats of the screen size.
        if (h == 240) {
            // The narrow column of a 320-wide screen.
            EXPECT_EQ(testutil::narrowTextAt(fieldX, 52, 7, 0x1234, 0), "Nav to ");
            EXPECT_EQ(testutil::narrowTextAt(fieldX, 32, 4, 0x1234, 0), "185 ");
        } else {
            EXPECT_EQ(textAt(fieldX, 52, 7, 0x1234, 0), "NAV: Na");
            EXPECT_EQ(textAt(fieldX, 32, 4, 0x1234, 0), "GS: ");
        }

        // Every label of the tape, from its top: the altitude + R on row 6.
        const int range = h == 240 ? 438 : 500;
        const int top = static_cast<int>(c.feet) + range;
        int v = top - top % 50;
        int labels = 0;
        for (int y = static_cast<int>(std::lround(top % 50 * 0.26)) + 6; y < h - 6; y += 13, v -= 50) {
            if (v % 100 == 0) {
                // Those the pointer covers excepted.
                if (y + 2 < h / 2 - 3 || y - 2 > h / 2 + 3) {
                    EXPECT_EQ(labelAt(h, y, 0x8008), std::to_string(v)) << "row " << y;
                    ++labels;
                }
            }
        }
        EXPECT_GE(labels, 7);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, TapeBesideTheFields,
                         ::testing::Values(std::make_pair(480, 272), std::make_pair(320, 240)),
                         [](const auto& param) {
                             return std::to_string(param.param.first) + "x" + std::to_string(param.param.second);
                         });

} // namespace

namespace {

// What the tape means on any screen: the altitude the scale reads at the
// pointer's row, and at the target marker's point, from the labels drawn.
class TapeReadsTheAltitude : public ::testing::TestWithParam<std::pair<int, int>> {};

// The altitude of row y on the scale, from the labelled ticks on the screen
// (those the pointer covers read as no label and are passed over).
double scaleReading(int h, double y)
{
    std::vector<std::pair<int, int>> labelled; // row, feet
    for (int row : rowsOf(0x8008, h + 3, 0, h)) {
        const std::string label = labelAt(h, row, 0x8008);
        if (!label.empty() && label.find('?') == std::string::npos) {
            labelled.emplace_back(row, std::stoi(label));
        }
    }
    if (labelled.size() < 2) {
        ADD_FAILURE() << "fewer than two labels on the tape";
        return std::numeric_limits<double>::quiet_NaN();
    }
    const auto [y0, v0] = labelled.front();
    const auto [y1, v1] = labelled.back();
    return v0 + (y - y0) * (v1 - v0) / static_cast<double>(y1 - y0);
}

// The row whose span in the colour is the widest within the columns: the
// pointer's shaft row, the marker's point.
int widestRow(Color color, int x0, int x1, int h)
{
    int best = -1;
    std::size_t width = 0;
    for (int y = 0; y < h; ++y) {
        const std::size_t n = columnsOf(color, y, x0, x1).size();
        if (n > width) {
            width = n;
            best = y;
        }
    }
    return best;
}

TEST_P(TapeReadsTheAltitude, PointerAndMarkerAgreeWithTheLabels)
{
    const auto [width, height] = GetParam();
    testutil::FbScreen fb(width, height);
    ASSERT_TRUE(fb.started());
    setTapeColors();
    const ColorSchema& colors = config.colors;
    const int h = height;
    HsiDraw(0, 0, 0, true, false, 0);
    // Half a row is 2 ft; the first tick's row is rounded as well.
    constexpr double TOLERANCE_FT = 4;
    for (double feet : {1234.0, 300.0, 487.0, 9876.0, 15025.0}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << " at " << feet << " ft");
        FbFillRows(0, h, 0);
        HsiDraw(0, 0, 0, true, false, 0);
        HsiDrawAltitude(feet);
        HsiDrawTargetAlt(feet + 150);
        const int pointer = widestRow(colors.altMarker, h, h + 28, h);
        EXPECT_EQ(columnsOf(colors.altMarker, pointer, h, h + 28).size(), 18u);
        EXPECT_EQ(pointer, h / 2) << "the pointer stands at the rose's centre";
        EXPECT_NEAR(scaleReading(h, pointer), feet, TOLERANCE_FT);
        const int point = widestRow(colors.vsi, h - 7, h, h);
        EXPECT_NEAR(scaleReading(h, point), feet + 150, TOLERANCE_FT);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, TapeReadsTheAltitude,
                         ::testing::Values(std::make_pair(320, 240), std::make_pair(480, 272),
                                           std::make_pair(800, 480), std::make_pair(1024, 600)),
                         [](const auto& param) {
                             return std::to_string(param.param.first) + "x" + std::to_string(param.param.second);
                         });

} // namespace
