// SPDX-License-Identifier: GPL-2.0-or-later
// The altitude tape and the target marker, drawn in the columns between the
// HSI's square and the data fields.
#include "display/tape.h"

#include "config/config.h"
#include "display/fb.h"
#include "display/shown.h"
#include "geo/units.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

constexpr int TARGET_NONE = -5000;  // no target marker wanted
constexpr int TARGET_REDRAW = -4000; // the marker must be drawn again
constexpr double TAPE_PX_PER_FT = 0.26; // 13 rows per 50 ft
constexpr int TAPE_TICK_FT = 50;
constexpr int TAPE_TICK_ROWS = 13;
constexpr int TAPE_FIRST_ROW = 6;   // row of the altitude at the tape's top
// The tape owns the columns h to h + 27; the data fields start at h + 28.
// Its labels start at h + 7, right of the ticks, in a digit font of their
// own, 3 x 5 pixels with one column between digits, so that five digits
// end at h + 25 and a label never reaches the fields.
constexpr int TAPE_LABEL_OFFSET = 7;
constexpr int TAPE_END_OFFSET = 28; // first column right of the tape
constexpr int TAPE_DIGIT_WIDTH = 3;
constexpr int TAPE_DIGIT_HEIGHT = 5;
constexpr int TAPE_DIGIT_PITCH = 4;
constexpr int TAPE_LABEL_MAX_DIGITS = 5;
// Rows top to bottom, a set bit a lit pixel, the leftmost column first.
constexpr std::array<std::array<std::uint8_t, TAPE_DIGIT_HEIGHT>, 10> TAPE_DIGITS {{
    {0b111, 0b101, 0b101, 0b101, 0b111}, // 0
    {0b010, 0b110, 0b010, 0b010, 0b111}, // 1
    {0b111, 0b001, 0b111, 0b100, 0b111}, // 2
    {0b111, 0b001, 0b011, 0b001, 0b111}, // 3
    {0b101, 0b101, 0b111, 0b001, 0b001}, // 4
    {0b111, 0b100, 0b111, 0b001, 0b111}, // 5
    {0b111, 0b100, 0b111, 0b101, 0b111}, // 6
    {0b111, 0b001, 0b001, 0b001, 0b001}, // 7
    {0b111, 0b101, 0b111, 0b101, 0b111}, // 8
    {0b111, 0b101, 0b111, 0b001, 0b111}, // 9
}};
// Beyond this the tape's integer arithmetic could overflow; such values are
// as meaningless as a NaN and are not drawn.
constexpr double TAPE_LIMIT_FT = 1e9;

struct TapeShown {
    int firstRow = 0;
    int firstValue = 0;
    FbShown part {};
};

struct MarkerShown {
    int row = 0;
    Color color = 0;
    FbShown part {};
};

struct TapeState {
    int h = 0;  // screen.height at TapeInit: the spine's column
    int cy = 0; // the pointer's row, the rose's centre
    int altRangeFt = 500;  // tape centre to its top row: 500 ft on 272 rows
    int tapeBottom = 0;
    int lastAltitudeFt = 0;
    bool tapeShown = false; // the tape of lastAltitudeFt is on the screen
    int lastTargetAltFt = TARGET_NONE;
    // What the tape and the marker strip show: the tape's first tick row and
    // its altitude (the rest of the tape follows from them), the marker's row
    // and colour; valid while their parts are still shown.
    TapeShown tape {};
    MarkerShown marker {};
};

TapeState tape;

const ColorSchema& colors() { return config.colors; }

// The altitude in whole feet for the tape, or false when it is not drawable.
bool wholeFeet(double feet, int& out)
{
    if (!(feet > -TAPE_LIMIT_FT && feet < TAPE_LIMIT_FT)) {
        return false;
    }
    out = truncToInt(feet);
    return true;
}

// A tape label centred on the tick row y, inside the rows the tape clears.
// Labels wider than the tape (100000 ft and above) are left out. To erase,
// the label's box is cleared: the pointer it may share rows with is drawn
// after it in either case.
void drawTapeLabel(int y, int value, Color color, bool erase)
{
    std::array<int, TAPE_LABEL_MAX_DIGITS> digits {};
    int count = 0;
    for (int v = value; count == 0 || v > 0; v /= 10) {
        if (count == TAPE_LABEL_MAX_DIGITS) {
            return;
        }
        digits[static_cast<std::size_t>(count++)] = v % 10;
    }
    // Row 0 is not the tape's: the rows it clears start at 1.
    const int top = y - TAPE_DIGIT_HEIGHT / 2;
    const int skip = std::clamp(1 - top, 0, TAPE_DIGIT_HEIGHT);
    const int x = tape.h + TAPE_LABEL_OFFSET;
    if (erase) {
        FbFillRect(x, top + skip, x + count * TAPE_DIGIT_PITCH - 1, top + TAPE_DIGIT_HEIGHT - 1, color);
        return;
    }
    // The digits side by side in one picture, a blank column after each.
    std::array<std::uint32_t, TAPE_DIGIT_HEIGHT> rows {};
    for (int i = count - 1; i >= 0; --i) {
        const auto& glyph = TAPE_DIGITS[static_cast<std::size_t>(digits[static_cast<std::size_t>(i)])];
        for (std::size_t r = 0; r < rows.size(); ++r) {
            rows[r] = rows[r] << TAPE_DIGIT_PITCH | std::uint32_t {glyph[r]} << (TAPE_DIGIT_PITCH - TAPE_DIGIT_WIDTH);
        }
    }
    FbPaintMask(x, top + skip, rows.data() + skip, TAPE_DIGIT_HEIGHT - skip, count * TAPE_DIGIT_PITCH, color);
}

// The tape's ticks and labels from the first tick row and its altitude. To
// erase, it takes them off again in the background colour: a tick from
// column h + 1 on, since column h is the scale line's, and only in the rows
// the tape clears, so that a tick on row 0 stays as a clear would leave it.
void drawTapeScale(int firstRow, int firstValue, bool erase)
{
    const int h = tape.h;
    const Color color = erase ? colors().background : colors().altScale;
    int y = firstRow;
    for (int v = firstValue; v >= 0 && y < tape.tapeBottom + 6; v -= TAPE_TICK_FT, y += TAPE_TICK_ROWS) {
        if (y < 0) {
            continue; // above the screen
        }
        if (!erase) {
            FbHLine(h, y, 6, color); // the pixels of FbLine (h, y, h + 6, y)
        } else if (y >= 1) {
            FbHLine(h + 1, y, 5, color);
        }
        if (v % 100 == 0) {
            drawTapeLabel(y, v, color, erase);
        }
    }
}

void drawTriangle(int y, Color color)
{
    const int x = tape.h - 7;
    FbPutPixel(x, y - 3, color);
    FbHLine(x, y - 2, 3, color);
    FbHLine(x, y - 1, 5, color);
    FbHLine(x, y, 7, color);
    FbHLine(x, y + 1, 5, color);
    FbHLine(x, y + 2, 3, color);
    FbPutPixel(x, y + 3, color);
}

} // namespace

void TapeInit(int height)
{
    tape = TapeState {};
    tape.h = height;
    tape.cy = height / 2;
    // The altitude that row 6 shows above the pointer's: the whole feet
    // nearest to the rows between them, so that the scale reads the
    // altitude at the pointer on every screen height (500 ft on 272 rows,
    // 438 on 240, 900 on 480).
    tape.altRangeFt = roundToInt((tape.cy - TAPE_FIRST_ROW) / TAPE_PX_PER_FT);
    tape.tapeBottom = height - 12;
    // No marker until the navigator supplies the first target.
    tape.lastTargetAltFt = TARGET_NONE;
}

void TapeDrawSpine()
{
    const int h = tape.h;
    FbLine(h, 6, h, h - 6, colors().altScale);
    tape.tapeShown = false;
    FbForget(tape.tape.part);
    FbForget(tape.marker.part);
}

void TapeDrawAltitude(double altitudeFeet)
{
    int a = 0;
    if (!wholeFeet(altitudeFeet, a)) {
        return;
    }
    if (tape.tapeShown && a == tape.lastAltitudeFt && FbStillShown(tape.tape.part)) {
        return;
    }
    const int h = tape.h;
    tape.lastAltitudeFt = a;
    tape.tapeShown = true;

    const int top = a + tape.altRangeFt;
    const int r = top % TAPE_TICK_FT; // sign of top
    const int firstRow = roundToInt(r * TAPE_PX_PER_FT) + TAPE_FIRST_ROW;
    const int firstValue = top - r;
    TapeShown& shown = tape.tape;
    const bool stillShown = FbStillShown(shown.part);
    const FbDrawing scope(FB_LAYER_INSTRUMENT, h, 0, h + TAPE_END_OFFSET - 1, h);
    // Ticks, labels and pointer that would not move are not drawn again.
    if (!stillShown || shown.firstRow != firstRow || shown.firstValue != firstValue) {
        if (stillShown) {
            // The tape shows only its ticks, labels and pointer on the
            // background: taking the old ticks and labels off leaves the
            // cleared tape, at the cost of their pixels alone.
            drawTapeScale(shown.firstRow, shown.firstValue, true);
        } else {
            FbFillRect(h + 1, 1, h + TAPE_END_OFFSET, h, colors().background);
        }
        shown.firstRow = firstRow;
        shown.firstValue = firstValue;
        FbRemember(shown.part, h + 1, 1, h + TAPE_END_OFFSET - 1, h);
        drawTapeScale(firstRow, firstValue, false);

        const Color pointer = colors().altMarker;
        const int cy = tape.cy;
        FbHLine(h + 12, cy - 3, 2, pointer);
        FbHLine(h + 10, cy - 2, 4, pointer);
        FbHLine(h + 8, cy - 1, 16, pointer);
        FbHLine(h + 6, cy, 18, pointer);
        FbHLine(h + 8, cy + 1, 16, pointer);
        FbHLine(h + 10, cy + 2, 4, pointer);
        FbHLine(h + 12, cy + 3, 2, pointer);
    }

    if (tape.lastTargetAltFt == TARGET_NONE) {
        return;
    }
    const int target = tape.lastTargetAltFt;
    tape.lastTargetAltFt = TARGET_REDRAW;
    TapeDrawTarget(target);
}

void TapeDrawTarget(double targetFeet)
{
    int v = 0;
    if (!wholeFeet(targetFeet, v)) {
        return;
    }
    if (v == tape.lastTargetAltFt && FbStillShown(tape.marker.part)) {
        return;
    }
    const int h = tape.h;
    tape.lastTargetAltFt = v;
    const int a = tape.lastAltitudeFt;
    const int range = tape.altRangeFt;
    int row = 0;
    Color color = colors().caution;
    if (v > a + range) {
        row = 5;
    } else if (v < a - range) {
        row = h - 5;
    } else {
        row = roundToInt((a + range - v) * TAPE_PX_PER_FT) + TAPE_FIRST_ROW;
        color = colors().vsi;
    }
    // A marker that would not move is not drawn again.
    MarkerShown& shown = tape.marker;
    const bool stillShown = FbStillShown(shown.part);
    if (stillShown && shown.row == row && shown.color == color) {
        return;
    }
    const FbDrawing scope(FB_LAYER_INSTRUMENT, h - 7, 0, h - 1, h);
    if (stillShown) {
        // The strip shows the old marker alone on the background.
        drawTriangle(shown.row, colors().background);
    } else {
        FbFillRect(h - 7, 1, h, h, colors().background);
    }
    shown.row = row;
    shown.color = color;
    FbRemember(shown.part, h - 7, 1, h - 1, h);
    drawTriangle(row, color);
}
