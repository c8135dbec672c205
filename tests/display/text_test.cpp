// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/text.h"

#include "config/config.h"
#include "display/fb.h"
#include "fb_fixture.h"
#include "support/fbprobe.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr Color FG = 0xF81F;
constexpr Color BG = 0x07E3;

using Columns = std::array<std::uint8_t, 5>;

// Glyph columns as the font's table gives them, for the characters below.
struct Glyph {
    unsigned char code;
    Columns columns;
};
constexpr Glyph KNOWN_GLYPHS[] = {
    {0x20, {0x00, 0x00, 0x00, 0x00, 0x00}}, {0x21, {0x00, 0x00, 0x5F, 0x00, 0x00}},
    {0x22, {0x00, 0x07, 0x00, 0x07, 0x00}}, {0x25, {0x23, 0x13, 0x08, 0x64, 0x62}},
    {0x2E, {0x00, 0x60, 0x60, 0x00, 0x00}}, {0x30, {0x3E, 0x51, 0x49, 0x45, 0x3E}},
    {0x31, {0x00, 0x42, 0x7F, 0x40, 0x00}}, {0x32, {0x42, 0x61, 0x51, 0x49, 0x46}},
    {0x33, {0x21, 0x41, 0x45, 0x4B, 0x31}}, {0x34, {0x18, 0x14, 0x12, 0x7F, 0x10}},
    {0x35, {0x27, 0x45, 0x45, 0x45, 0x39}}, {0x36, {0x3C, 0x4A, 0x49, 0x49, 0x30}},
    {0x37, {0x01, 0x71, 0x09, 0x05, 0x03}}, {0x38, {0x36, 0x49, 0x49, 0x49, 0x36}},
    {0x39, {0x06, 0x49, 0x49, 0x29, 0x1E}}, {0x3A, {0x00, 0x36, 0x36, 0x00, 0x00}},
    {0x41, {0x7E, 0x11, 0x11, 0x11, 0x7E}}, {0x45, {0x7F, 0x49, 0x49, 0x49, 0x41}},
    {0x4E, {0x7F, 0x04, 0x08, 0x10, 0x7F}}, {0x53, {0x46, 0x49, 0x49, 0x49, 0x31}},
    {0x57, {0x3F, 0x40, 0x38, 0x40, 0x3F}}, {0x61, {0x20, 0x54, 0x54, 0x54, 0x78}},
    {0x7E, {0x10, 0x08, 0x08, 0x10, 0x08}}, {0x7F, {0x78, 0x46, 0x41, 0x46, 0x78}},
};
constexpr Columns BLANK {};

Columns columnsOf(unsigned char code)
{
    for (const Glyph& g : KNOWN_GLYPHS) {
        if (g.code == code) {
            return g.columns;
        }
    }
    ADD_FAILURE() << "no columns for code " << int(code);
    return BLANK;
}

// The font's own columns, for labels whose glyphs are not listed above.
Columns fontColumns(unsigned char code)
{
    Columns columns {};
    for (std::size_t k = 0; k < 5; ++k) {
        columns[k] = font5x7[(code - 0x20u) * 5 + k];
    }
    return columns;
}

class TextDraw : public fbtest::StartedScreen {
protected:
    // Checks the 5 x 8 cell at (x, y) against glyph columns; slanted rows lean
    // r pixels left. Pixels off the screen are not checked.
    void expectCell(int x, int y, const Columns& columns, Color fg, Color bg, bool slanted, const std::string& what)
    {
        int wrong = 0;
        for (int r = 0; r < 8; ++r) {
            for (int k = 0; k < 5; ++k) {
                int px = x + k - (slanted ? r : 0);
                if (px < 0) {
                    continue;
                }
                Color want = ((columns[static_cast<std::size_t>(k)] >> r) & 1) != 0 ? fg : bg;
                if (pixel(px, y + r) != want) {
                    ++wrong;
                    ADD_FAILURE() << what << ": pixel (" << px << ", " << y + r << ") is " << pixel(px, y + r)
                                  << ", want " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << what;
    }

    // Number of written pixels outside the given rectangles' union (x0..x1-1, y0..y1-1).
    struct Box {
        int x0, y0, x1, y1;
    };
    int writtenOutside(std::initializer_list<Box> boxes)
    {
        int n = 0;
        for (auto [x, y] : painted()) {
            bool inside = false;
            for (const Box& b : boxes) {
                inside = inside || (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1);
            }
            n += !inside;
        }
        return n;
    }
};

TEST(Font, TableMatchesKnownGlyphsAndHasNoGaps)
{
    for (const Glyph& g : KNOWN_GLYPHS) {
        for (std::size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(font5x7[(g.code - 0x20u) * 5 + k], g.columns[k]) << "code " << int(g.code) << " column " << k;
        }
    }
    // Every printable character other than the space has a shape of its own.
    std::set<std::array<std::uint8_t, 5>> shapes;
    for (unsigned c = 0x21; c <= 0x7E; ++c) {
        std::array<std::uint8_t, 5> shape {};
        for (std::size_t k = 0; k < 5; ++k) {
            shape[k] = font5x7[(c - 0x20) * 5 + k];
            EXPECT_EQ(shape[k] & 0x80, 0) << "code " << c;
        }
        EXPECT_NE(shape, (std::array<std::uint8_t, 5> {})) << "code " << c << " is blank";
        EXPECT_TRUE(shapes.insert(shape).second) << "code " << c << " repeats an earlier glyph";
    }
}

TEST_F(TextDraw, DigitOneAtOriginPaintsItsCellOnly)
{
    FbDrawChar(0, 0, FG, BG, '1');
    const std::set<std::pair<int, int>> ink {{1, 1}, {1, 6}, {2, 0}, {2, 1}, {2, 2}, {2, 3},
                                             {2, 4}, {2, 5}, {2, 6}, {3, 6}};
    int fg = 0, bg = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 5; ++x) {
            Color want = ink.count({x, y}) != 0 ? FG : BG;
            EXPECT_EQ(pixel(x, y), want) << "(" << x << ", " << y << ")";
            fg += pixel(x, y) == FG;
            bg += pixel(x, y) == BG;
        }
    }
    EXPECT_EQ(fg, 10);
    EXPECT_EQ(bg, 30);
    EXPECT_EQ(writtenOutside({{0, 0, 5, 8}}), 0) << "the three columns after the glyph stay untouched";
}

TEST_F(TextDraw, PrintfPlacesCellsEightPixelsApart)
{
    EXPECT_EQ(FbPrintf(40, 20, FG, BG, false, "%c%c", 'A', '~'), 2);
    expectCell(40, 20, columnsOf('A'), FG, BG, false, "A");
    expectCell(48, 20, columnsOf('~'), FG, BG, false, "~");
    EXPECT_EQ(writtenOutside({{40, 20, 45, 28}, {48, 20, 53, 28}}), 0);

    // Control characters and DEL draw a background cell; a byte that is no
    // part of UTF-8 shows as a question mark.
    FbFillRows(0, screen.height, UNTOUCHED);
    EXPECT_EQ(FbPrintf(0, 40, FG, BG, false, "\t%c%c%c", '\xB0', '\x7F', '\x01'), 4);
    for (int i = 0; i < 4; ++i) {
        expectCell(8 * i, 40, i == 1 ? fontColumns('?') : BLANK, FG, BG, false, "cell " + std::to_string(i));
    }
    EXPECT_EQ(writtenOutside({{0, 40, 5, 48}, {8, 40, 13, 48}, {16, 40, 21, 48}, {24, 40, 29, 48}}), 0);
}

TEST_F(TextDraw, PrintfFollowsPrintfRules)
{
    EXPECT_EQ(FbPrintf(10, 10, FG, BG, false, "%s", ""), 0);
    EXPECT_TRUE(painted().empty());

    EXPECT_EQ(FbPrintf(0, 0, FG, BG, false, "%05.1f%%", 3.14159), 6); // "003.1%"
    expectCell(0, 0, columnsOf('0'), FG, BG, false, "0");
    expectCell(16, 0, columnsOf('3'), FG, BG, false, "3");
    expectCell(24, 0, columnsOf('.'), FG, BG, false, ".");
    expectCell(40, 0, columnsOf('%'), FG, BG, false, "%");

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    const char* volatile noFormat = nullptr;
    FbFillRows(0, screen.height, UNTOUCHED);
    EXPECT_EQ(FbPrintf(0, 0, FG, BG, false, noFormat), -1);
    EXPECT_TRUE(painted().empty());
#pragma GCC diagnostic pop
}

TEST_F(TextDraw, LongTextLosesWhatRunsPastTheRightEdge)
{
    const std::string longText(300, 'E');
    EXPECT_EQ(FbPrintf(0, 100, FG, BG, false, "%s", longText.c_str()), 300);
    // 59 cells fit: the last at x = 464, the next would start at 472.
    expectCell(0, 100, columnsOf('E'), FG, BG, false, "first");
    expectCell(464, 100, columnsOf('E'), FG, BG, false, "last");
    EXPECT_EQ(writtenOutside({{0, 100, 469, 108}}), 0);
    for (int x = 0; x < 469; ++x) {
        if (x % 8 >= 5) {
            EXPECT_EQ(pixel(x, 100), UNTOUCHED) << "gap column " << x;
        }
    }
}

TEST_F(TextDraw, CellsOnlyWhereTheyFitWhole)
{
    struct Place {
        const char* name;
        int x, y;
        bool drawn;
    };
    const Place places[] = {
        {"last column that takes a cell", 471, 0, true},
        {"one further", 472, 0, false},
        {"last row that takes a cell", 0, 264, true},
        {"one lower", 0, 265, false},
        {"above", 0, -1, false},
        {"left", -1, 0, false},
        {"far left", INT_MIN, 0, false},
        {"far right", INT_MAX, INT_MAX, false},
    };
    for (const Place& p : places) {
        for (bool slanted : {false, true}) {
            FbFillRows(0, screen.height, UNTOUCHED);
            int x = slanted && p.x >= 0 && p.x < 400 ? p.x + 8 : p.x;
            if (slanted) {
                FbDrawCharSlanted(x, p.y, FG, BG, 'W');
            } else {
                FbDrawChar(x, p.y, FG, BG, 'W');
            }
            std::string what = std::string(p.name) + (slanted ? " slanted" : " upright");
            if (p.drawn) {
                expectCell(x, p.y, columnsOf('W'), FG, BG, slanted, what);
            } else {
                EXPECT_TRUE(painted().empty()) << what;
            }
        }
    }
    // A text at x = 464 keeps its first character only.
    FbFillRows(0, screen.height, UNTOUCHED);
    EXPECT_EQ(FbPrintf(464, 264, FG, BG, false, "%s", "NS"), 2);
    expectCell(464, 264, columnsOf('N'), FG, BG, false, "N at 464");
    EXPECT_EQ(writtenOutside({{464, 264, 469, 272}}), 0);
}

TEST_F(TextDraw, SlantedRowsLeanLeftDownwards)
{
    EXPECT_EQ(FbPrintf(20, 30, FG, BG, true, "%s", "NaW"), 3);
    expectCell(20, 30, columnsOf('N'), FG, BG, true, "N");
    expectCell(28, 30, columnsOf('a'), FG, BG, true, "a");
    expectCell(36, 30, columnsOf('W'), FG, BG, true, "W");
    // Row r of a cell spans x - r to x - r + 4: top row furthest right.
    EXPECT_EQ(pixel(20, 30), FG);      // N column 0, row 0
    EXPECT_EQ(pixel(24 - 6, 36), FG);  // N column 4, row 6
    EXPECT_EQ(pixel(20 - 7, 37), BG);  // the empty eighth row, shifted 7
    EXPECT_EQ(pixel(25, 30), UNTOUCHED);

    // Close to the left edge the lower rows lose what leans off the screen,
    // and nothing wraps to the end of the row above.
    FbFillRows(0, screen.height, UNTOUCHED);
    FbDrawCharSlanted(2, 50, FG, BG, 'N');
    expectCell(2, 50, columnsOf('N'), FG, BG, true, "N at x = 2");
    EXPECT_EQ(writtenOutside({{0, 50, 7, 58}}), 0);
    EXPECT_EQ(pixel(0, 56), FG) << "row 6 keeps its last column, now at x = 0";
}

TEST_F(TextDraw, ButtonBoxAndLabel)
{
    const ColorSchema& c = config.colors;
    FbButton(20, 50, false, "Load flight plan");
    // Box: columns 20 to 199, rows 50 to 80.
    EXPECT_EQ(pixel(20, 50), c.buttonDisabled);
    EXPECT_EQ(pixel(199, 80), c.buttonDisabled);
    EXPECT_EQ(pixel(20, 80), c.buttonDisabled);
    EXPECT_EQ(pixel(199, 50), c.buttonDisabled);
    EXPECT_EQ(writtenOutside({{20, 50, 200, 81}}), 0);
    const std::string text = "Load flight plan";
    for (std::size_t i = 0; i < text.size(); ++i) {
        expectCell(30 + 8 * static_cast<int>(i), 60, fontColumns(static_cast<unsigned char>(text[i])), c.buttonLabelDisabled, c.buttonDisabled, true,
                   "label cell " + std::to_string(i));
    }

    // Enabled: upright label; a '%' in a label is shown as it stands.
    FbFillRows(0, screen.height, UNTOUCHED);
    FbButton(100, 100, true, "5%s");
    EXPECT_EQ(pixel(100, 100), c.buttonEnabled);
    EXPECT_EQ(pixel(279, 130), c.buttonEnabled);
    EXPECT_EQ(writtenOutside({{100, 100, 280, 131}}), 0);
    expectCell(110, 110, columnsOf('5'), c.buttonLabelEnabled, c.buttonEnabled, false, "5");
    expectCell(118, 110, columnsOf('%'), c.buttonLabelEnabled, c.buttonEnabled, false, "%");
    expectCell(126, 110, fontColumns('s'), c.buttonLabelEnabled, c.buttonEnabled, false, "s");

    // A button partly off the screen keeps to the screen.
    FbFillRows(0, screen.height, UNTOUCHED);
    FbButton(400, 260, true, "EXIT");
    EXPECT_EQ(writtenOutside({{400, 260, 480, 272}}), 0);
    EXPECT_EQ(pixel(479, 271), c.buttonEnabled);
    FbButton(INT_MAX, INT_MAX, true, "EXIT");
    FbButton(INT_MIN, INT_MIN, false, nullptr);
}

} // namespace

namespace {

// A remembered text followed by another at the same place leaves exactly the
// pixels that drawing the second text whole over the first leaves, however
// the two differ; only the cells that changed are written.
TEST_F(TextDraw, ARememberedTextChangesOnlyItsChangedCells)
{
    struct Case {
        const char* before;
        const char* after;
        int cellsWritten;
    };
    const Case cases[] = {
        {"UTC: 12:34:56", "UTC: 12:34:57", 1},
        {"UTC: 12:34:59", "UTC: 12:35:00", 3},
        {"GS: 99 Kt", "GS: 100 Kt", 6},
        {"GS: 100 Kt", "GS: 99 Kt", 5}, // the longer text's last cell stays
        {"ABC", "ABC", 0},
        {"", "ABC", 3},
        {"ABC", "", 0},
        {"%d%%", "%d%% ", 1},
    };
    constexpr int X = 448; // the last cells run past the right edge
    constexpr int Y = 40;
    for (const Case& c : cases) {
        for (int x : {16, X}) {
            const std::string what = std::string(c.before) + " -> " + c.after + " at " + std::to_string(x);
            FbFillRows(0, screen.height, UNTOUCHED);
            FbPrintf(x, Y, FG, BG, false, "%s", c.before);
            FbPrintf(x, Y, FG, BG, false, "%s", c.after);
            std::vector<Color> whole;
            for (int y = Y; y < Y + 8; ++y) {
                for (int px = 0; px < screen.width; ++px) {
                    whole.push_back(pixel(px, y));
                }
            }

            FbFillRows(0, screen.height, UNTOUCHED);
            TextSlot slot;
            FbPrintfOnce(slot, x, Y, FG, BG, "%s", c.before);
            // Marks in every cell: those the second text writes disappear.
            for (int k = 0; k < 20; ++k) {
                testutil::pokePixel(x + 8 * k + 2, Y + 7, 0x1234);
            }
            EXPECT_EQ(FbPrintfOnce(slot, x, Y, FG, BG, "%s", c.after), static_cast<int>(std::strlen(c.after)));
            int written = 0;
            for (int k = 0; k < 20; ++k) {
                const int px = x + 8 * k + 2;
                if (px >= screen.width) {
                    break;
                }
                if (pixel(px, Y + 7) != 0x1234) {
                    ++written;
                } else {
                    // A cell left alone: it shows what it showed, as in the whole picture.
                    testutil::pokePixel(px, Y + 7, whole[static_cast<std::size_t>(7 * screen.width + px)]);
                }
            }
            if (x == 16) {
                EXPECT_EQ(written, c.cellsWritten) << what;
            }
            std::size_t wrong = 0;
            for (int y = Y; y < Y + 8; ++y) {
                for (int px = 0; px < screen.width; ++px) {
                    wrong += pixel(px, y) != whole[static_cast<std::size_t>((y - Y) * screen.width + px)] ? 1 : 0;
                }
            }
            EXPECT_EQ(wrong, 0u) << what;
        }
    }
}

// Names from outside are UTF-8: each path of drawing shows the same pixels
// as its ASCII spelling drawn whole.
// A text drawn once is drawn again when a drawing of a lower layer met its
// cells since, as a full draw would paint it over that drawing; drawings of
// the texts' own layer and drawings elsewhere leave it as shown. After a
// clear everything is drawn again.
TEST_F(TextDraw, ARememberedTextDrawnOverIsDrawnAgain)
{
    constexpr int X = 40;
    constexpr int Y = 60;
    const Color OTHER = 0x0F0F;
    struct Case {
        const char* what;
        void (*drawOver)();
        bool drawnAgain;
    };
    const Case cases[] = {
        {"a line across its cells", [] { FbLine(X - 5, Y + 3, X + 30, Y + 3, 0x0F0F); }, true},
        {"a disc reaching one corner", [] { FbFillCircle(X - 10, Y - 10, 15, 0x0F0F); }, true},
        {"a disc whose box alone meets it", [] { FbFillCircle(X - 12, Y - 12, 15, 0x0F0F); }, false},
        {"a rectangle beside it", [] { FbFillRect(X + 60, Y, X + 80, Y + 8, 0x0F0F); }, false},
        {"a text of the same layer over it", [] {
             static TextSlot other;
             FbPrintfOnce(other, X + 8, Y, 0x0F0F, 0, "%s", "x");
         }, false},
        {"a line of the course part over it", [] {
             const FbDrawing course(FB_LAYER_COURSE, 0, 0, 200, 200);
             FbLine(X - 5, Y + 3, X + 30, Y + 3, 0x0F0F);
         }, true},
        {"a row cleared", [] { FbFillRows(200, 1, 0); }, true},
    };
    for (const Case& c : cases) {
        FbFillRows(0, screen.height, BG);
        TextSlot slot;
        ASSERT_EQ(FbPrintfOnce(slot, X, Y, FG, BG, "%s", "ABCD"), 4);
        c.drawOver();
        // A pixel no drawing made: covered only if the text is drawn again.
        testutil::pokePixel(X + 2, Y + 7, OTHER);
        FbPrintfOnce(slot, X, Y, FG, BG, "%s", "ABCD");
        EXPECT_EQ(pixel(X + 2, Y + 7) != OTHER, c.drawnAgain) << c.what;
    }
}

TEST_F(TextDraw, TextOutsideAsciiIsDrawnAsItsAsciiSpelling)
{
    struct Case {
        const char* text;
        const char* ascii;
    };
    const Case cases[] = {
        {"WPT: F\u00fcssen", "WPT: Fuessen"},
        {"\u041c\u043e\u0441\u043a\u0432\u0430 \u65e5\u672c", "Moskva ??"},
        {"F\xfcssen", "F?ssen"},
    };
    constexpr int Y = 40;
    auto rows = [this] {
        std::vector<Color> out;
        for (int y = Y; y < Y + 8; ++y) {
            for (int x = 0; x < screen.width; ++x) {
                out.push_back(pixel(x, y));
            }
        }
        return out;
    };
    for (const Case& c : cases) {
        for (bool slanted : {false, true}) {
            FbFillRows(0, screen.height, UNTOUCHED);
            EXPECT_EQ(FbPrintf(16, Y, FG, BG, slanted, "%s", c.ascii), static_cast<int>(std::strlen(c.ascii)));
            const std::vector<Color> want = rows();
            FbFillRows(0, screen.height, UNTOUCHED);
            EXPECT_EQ(FbPrintf(16, Y, FG, BG, slanted, "%s", c.text), static_cast<int>(std::strlen(c.ascii)));
            EXPECT_EQ(rows(), want) << c.ascii << (slanted ? " slanted" : "");
            if (!slanted) {
                FbFillRows(0, screen.height, UNTOUCHED);
                TextSlot slot;
                EXPECT_EQ(FbPrintfOnce(slot, 16, Y, FG, BG, "%s", c.text), static_cast<int>(std::strlen(c.ascii)));
                EXPECT_EQ(rows(), want) << c.ascii << " remembered";
            }
        }
    }

    // A remembered name changed to another: the cells end as drawing the new
    // spelling whole over the old one leaves them.
    FbFillRows(0, screen.height, UNTOUCHED);
    FbPrintf(16, Y, FG, BG, false, "%s", "WPT: Muenchen ");
    FbPrintf(16, Y, FG, BG, false, "%s", "WPT: Muenster ");
    const std::vector<Color> want = rows();
    FbFillRows(0, screen.height, UNTOUCHED);
    TextSlot slot;
    FbPrintfOnce(slot, 16, Y, FG, BG, "%s ", "WPT: M\u00fcnchen");
    FbPrintfOnce(slot, 16, Y, FG, BG, "%s ", "WPT: M\u00fcnster");
    EXPECT_EQ(rows(), want);
}

} // namespace
