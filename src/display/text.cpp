// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/text.h"

#include "base/fixed_format.h"
#include "base/translit.h"
#include "display/fb.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Five column bytes per glyph, left to right; bit 0 is the top row, bit 6 the
// seventh, bit 7 stays clear so every character has an empty row below it.
constexpr std::array<std::uint8_t, 480> font5x7 {
    0x00, 0x00, 0x00, 0x00, 0x00, // 0x20 space
    0x00, 0x00, 0x5F, 0x00, 0x00, // 0x21 !
    0x00, 0x07, 0x00, 0x07, 0x00, // 0x22 "
    0x14, 0x7F, 0x14, 0x7F, 0x14, // 0x23 #
    0x24, 0x2A, 0x7F, 0x2A, 0x12, // 0x24 $
    0x23, 0x13, 0x08, 0x64, 0x62, // 0x25 %
    0x36, 0x49, 0x55, 0x22, 0x50, // 0x26 &
    0x00, 0x05, 0x03, 0x00, 0x00, // 0x27 '
    0x00, 0x1C, 0x22, 0x41, 0x00, // 0x28 (
    0x00, 0x41, 0x22, 0x1C, 0x00, // 0x29 )
    0x14, 0x08, 0x3E, 0x08, 0x14, // 0x2A *
    0x08, 0x08, 0x3E, 0x08, 0x08, // 0x2B +
    0x00, 0x50, 0x30, 0x00, 0x00, // 0x2C ,
    0x08, 0x08, 0x08, 0x08, 0x08, // 0x2D -
    0x00, 0x60, 0x60, 0x00, 0x00, // 0x2E .
    0x20, 0x10, 0x08, 0x04, 0x02, // 0x2F /
    0x3E, 0x51, 0x49, 0x45, 0x3E, // 0x30 0
    0x00, 0x42, 0x7F, 0x40, 0x00, // 0x31 1
    0x42, 0x61, 0x51, 0x49, 0x46, // 0x32 2
    0x21, 0x41, 0x45, 0x4B, 0x31, // 0x33 3
    0x18, 0x14, 0x12, 0x7F, 0x10, // 0x34 4
    0x27, 0x45, 0x45, 0x45, 0x39, // 0x35 5
    0x3C, 0x4A, 0x49, 0x49, 0x30, // 0x36 6
    0x01, 0x71, 0x09, 0x05, 0x03, // 0x37 7
    0x36, 0x49, 0x49, 0x49, 0x36, // 0x38 8
    0x06, 0x49, 0x49, 0x29, 0x1E, // 0x39 9
    0x00, 0x36, 0x36, 0x00, 0x00, // 0x3A :
    0x00, 0x56, 0x36, 0x00, 0x00, // 0x3B ;
    0x08, 0x14, 0x22, 0x41, 0x00, // 0x3C <
    0x14, 0x14, 0x14, 0x14, 0x14, // 0x3D =
    0x00, 0x41, 0x22, 0x14, 0x08, // 0x3E >
    0x02, 0x01, 0x51, 0x09, 0x06, // 0x3F ?
    0x32, 0x49, 0x79, 0x41, 0x3E, // 0x40 @
    0x7E, 0x11, 0x11, 0x11, 0x7E, // 0x41 A
    0x7F, 0x49, 0x49, 0x49, 0x36, // 0x42 B
    0x3E, 0x41, 0x41, 0x41, 0x22, // 0x43 C
    0x7F, 0x41, 0x41, 0x22, 0x1C, // 0x44 D
    0x7F, 0x49, 0x49, 0x49, 0x41, // 0x45 E
    0x7F, 0x09, 0x09, 0x09, 0x01, // 0x46 F
    0x3E, 0x41, 0x49, 0x49, 0x7A, // 0x47 G
    0x7F, 0x08, 0x08, 0x08, 0x7F, // 0x48 H
    0x00, 0x41, 0x7F, 0x41, 0x00, // 0x49 I
    0x20, 0x40, 0x41, 0x3F, 0x01, // 0x4A J
    0x7F, 0x08, 0x14, 0x22, 0x41, // 0x4B K
    0x7F, 0x40, 0x40, 0x40, 0x40, // 0x4C L
    0x7F, 0x02, 0x0C, 0x02, 0x7F, // 0x4D M
    0x7F, 0x04, 0x08, 0x10, 0x7F, // 0x4E N
    0x3E, 0x41, 0x41, 0x41, 0x3E, // 0x4F O
    0x7F, 0x09, 0x09, 0x09, 0x06, // 0x50 P
    0x3E, 0x41, 0x51, 0x21, 0x5E, // 0x51 Q
    0x7F, 0x09, 0x19, 0x29, 0x46, // 0x52 R
    0x46, 0x49, 0x49, 0x49, 0x31, // 0x53 S
    0x01, 0x01, 0x7F, 0x01, 0x01, // 0x54 T
    0x3F, 0x40, 0x40, 0x40, 0x3F, // 0x55 U
    0x1F, 0x20, 0x40, 0x20, 0x1F, // 0x56 V
    0x3F, 0x40, 0x38, 0x40, 0x3F, // 0x57 W
    0x63, 0x14, 0x08, 0x14, 0x63, // 0x58 X
    0x07, 0x08, 0x70, 0x08, 0x07, // 0x59 Y
    0x61, 0x51, 0x49, 0x45, 0x43, // 0x5A Z
    0x00, 0x7F, 0x41, 0x41, 0x00, // 0x5B [
    0x02, 0x04, 0x08, 0x10, 0x20, // 0x5C backslash
    0x00, 0x41, 0x41, 0x7F, 0x00, // 0x5D ]
    0x04, 0x02, 0x01, 0x02, 0x04, // 0x5E ^
    0x40, 0x40, 0x40, 0x40, 0x40, // 0x5F _
    0x00, 0x01, 0x02, 0x04, 0x00, // 0x60 `
    0x20, 0x54, 0x54, 0x54, 0x78, // 0x61 a
    0x7F, 0x48, 0x44, 0x44, 0x38, // 0x62 b
    0x38, 0x44, 0x44, 0x44, 0x20, // 0x63 c
    0x38, 0x44, 0x44, 0x48, 0x7F, // 0x64 d
    0x38, 0x54, 0x54, 0x54, 0x18, // 0x65 e
    0x08, 0x7E, 0x09, 0x01, 0x02, // 0x66 f
    0x0C, 0x52, 0x52, 0x52, 0x3E, // 0x67 g
    0x7F, 0x08, 0x04, 0x04, 0x78, // 0x68 h
    0x00, 0x44, 0x7D, 0x40, 0x00, // 0x69 i
    0x20, 0x40, 0x44, 0x3D, 0x00, // 0x6A j
    0x7F, 0x10, 0x28, 0x44, 0x00, // 0x6B k
    0x00, 0x41, 0x7F, 0x40, 0x00, // 0x6C l
    0x7C, 0x04, 0x18, 0x04, 0x78, // 0x6D m
    0x7C, 0x08, 0x04, 0x04, 0x78, // 0x6E n
    0x38, 0x44, 0x44, 0x44, 0x38, // 0x6F o
    0x7C, 0x14, 0x14, 0x14, 0x08, // 0x70 p
    0x08, 0x14, 0x14, 0x18, 0x7C, // 0x71 q
    0x7C, 0x08, 0x04, 0x04, 0x08, // 0x72 r
    0x48, 0x54, 0x54, 0x54, 0x20, // 0x73 s
    0x04, 0x3F, 0x44, 0x40, 0x20, // 0x74 t
    0x3C, 0x40, 0x40, 0x20, 0x7C, // 0x75 u
    0x1C, 0x20, 0x40, 0x20, 0x1C, // 0x76 v
    0x3C, 0x40, 0x30, 0x40, 0x3C, // 0x77 w
    0x44, 0x28, 0x10, 0x28, 0x44, // 0x78 x
    0x0C, 0x50, 0x50, 0x50, 0x3C, // 0x79 y
    0x44, 0x64, 0x54, 0x4C, 0x44, // 0x7A z
    0x00, 0x08, 0x36, 0x41, 0x00, // 0x7B {
    0x00, 0x00, 0x7F, 0x00, 0x00, // 0x7C |
    0x00, 0x41, 0x36, 0x08, 0x00, // 0x7D }
    0x10, 0x08, 0x08, 0x10, 0x08, // 0x7E ~
    0x78, 0x46, 0x41, 0x46, 0x78, // 0x7F (never shown)
};

namespace {

constexpr int GLYPH_COLUMNS = 5;
constexpr int CELL_ROWS = 8;
constexpr int CHAR_PITCH = 8;
constexpr int LABEL_OFFSET = 10;

// Most texts are status lines and field values; longer ones go to the heap.
constexpr std::size_t STACK_TEXT = 256;
// A text's transliteration: no spelling is longer than twice the UTF-8 of its
// character, and a longer text runs far past every screen's right edge.
constexpr std::size_t SHOWN_TEXT = 2 * STACK_TEXT;

consteval bool eighthRowClear()
{
    for (std::uint8_t column : font5x7) {
        if ((column & 0x80) != 0) {
            return false;
        }
    }
    return true;
}
static_assert(eighthRowClear(), "every glyph keeps its eighth row empty");

// The font turned into rows: entry r of a glyph holds its row r as a mask,
// bit k the column k. A cell is written row by row, and a row is one mask.
using GlyphRows = std::array<std::uint8_t, CELL_ROWS>;

consteval std::array<GlyphRows, 96> fontRows()
{
    std::array<GlyphRows, 96> rows {};
    for (std::size_t g = 0; g < rows.size(); ++g) {
        for (std::size_t k = 0; k < GLYPH_COLUMNS; ++k) {
            const unsigned column = font5x7[g * GLYPH_COLUMNS + k];
            for (std::size_t r = 0; r < CELL_ROWS; ++r) {
                rows[g][r] = static_cast<std::uint8_t>(rows[g][r] | (((column >> r) & 1u) << k));
            }
        }
    }
    return rows;
}

constexpr std::array<GlyphRows, 96> FONT_ROWS = fontRows();
static_assert(FONT_ROWS[0x41 - 0x20][0] == 0x0E && FONT_ROWS[0x41 - 0x20][6] == 0x11, "rows of the A");

const GlyphRows& glyphOf(unsigned char c)
{
    if (c < 0x20 || c > 0x7E) {
        c = 0x20;
    }
    return FONT_ROWS[static_cast<std::size_t>(c - 0x20)];
}

// The two colours of a text as ready-made pixel runs: a row of a cell is
// the run for the low three bits of its mask followed by the run for the
// top two, so a row costs five loads and five stores.
struct Pen {
    Color fg = 0;
    Color bg = 0;
    std::array<std::array<Color, 3>, 8> low {};
    std::array<std::array<Color, 2>, 4> high {};
};

Pen makePen(Color fg, Color bg)
{
    Pen pen;
    pen.fg = fg;
    pen.bg = bg;
    for (unsigned m = 0; m < 8; ++m) {
        for (unsigned k = 0; k < 3; ++k) {
            pen.low[m][k] = ((m >> k) & 1u) != 0 ? fg : bg;
        }
    }
    for (unsigned m = 0; m < 4; ++m) {
        for (unsigned k = 0; k < 2; ++k) {
            pen.high[m][k] = ((m >> k) & 1u) != 0 ? fg : bg;
        }
    }
    return pen;
}

// The pen of two colours, from the last few made on this thread: a screen
// draws its texts in a handful of colour pairs. An unused entry is the
// all-zero pen, which is the right pen for black on black.
const Pen& penFor(Color fg, Color bg)
{
    constexpr std::size_t PENS = 4;
    thread_local std::array<Pen, PENS> pens {};
    thread_local std::size_t next = 0;
    for (const Pen& pen : pens) {
        if (pen.fg == fg && pen.bg == bg) {
            return pen;
        }
    }
    Pen& pen = pens[next];
    next = (next + 1) % PENS;
    pen = makePen(fg, bg);
    return pen;
}

// Paints the 5 x 8 cell of c at column x of the rows from top, with row r
// starting lean * r pixels left of x. The caller has checked that the
// cell's rows are on the screen; only a leaning cell near the left edge
// needs a test per pixel.
void drawCell(Color* top, std::ptrdiff_t stride, int x, const Pen& pen, unsigned char c, int lean)
{
    const GlyphRows& masks = glyphOf(c);
    if (x - lean * (CELL_ROWS - 1) >= 0) {
        // The usual case: every pixel of the cell is on the screen.
        Color* p = top + x;
        for (int r = 0; r < CELL_ROWS; ++r, p += stride - lean) {
            const unsigned mask = masks[static_cast<std::size_t>(r)];
            const std::array<Color, 3>& low = pen.low[mask & 7u];
            const std::array<Color, 2>& high = pen.high[mask >> 3];
            p[0] = low[0];
            p[1] = low[1];
            p[2] = low[2];
            p[3] = high[0];
            p[4] = high[1];
        }
        return;
    }
    Color* row = top;
    for (int r = 0; r < CELL_ROWS; ++r, row += stride) {
        const unsigned mask = masks[static_cast<std::size_t>(r)];
        const int left = x - lean * r;
        for (int k = 0; k < GLYPH_COLUMNS; ++k) {
            if (left + k >= 0) {
                row[left + k] = ((mask >> k) & 1u) != 0 ? pen.fg : pen.bg;
            }
        }
    }
}

// The rows of a cell whose top row is y, or nullptr when they are not all on
// the screen (or the renderer is not started). The columns [left, right) of
// those rows are noted as drawn.
Color* cellRows(int y, std::int64_t left, std::int64_t right)
{
    if (y < 0 || y > screen.height - CELL_ROWS) {
        return nullptr;
    }
    auto bound = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, 0, screen.width)); };
    return FbRows(y, CELL_ROWS, bound(left), bound(right));
}

// The right bound keeps a spare column.
bool columnFits(std::int64_t x) { return x >= 0 && x <= screen.width - 9; }

void drawChar(int x, int y, Color fg, Color bg, unsigned char c, int lean)
{
    if (!columnFits(x)) {
        return;
    }
    Color* top = cellRows(y, x - lean * (CELL_ROWS - 1), std::int64_t{x} + GLYPH_COLUMNS);
    if (top != nullptr) {
        drawCell(top, FbStridePixels(), x, penFor(fg, bg), c, lean);
    }
}

// The same cells as FbDrawChar or FbDrawCharSlanted for each character, with
// the rows and colours looked up once for the whole text, pitch columns apart.
void drawTextWith(const Pen& pen, int x, int y, bool slanted, const char* text, std::size_t length, int pitch = CHAR_PITCH)
{
    if (length == 0) {
        return;
    }
    const int lean = slanted ? 1 : 0;
    const std::int64_t last = std::int64_t{x} + static_cast<std::int64_t>(length - 1) * pitch;
    Color* top = cellRows(y, std::int64_t{x} - lean * (CELL_ROWS - 1), last + GLYPH_COLUMNS);
    if (top == nullptr) {
        return;
    }
    const std::ptrdiff_t stride = FbStridePixels();
    for (std::size_t i = 0; i < length; ++i) {
        std::int64_t cx = std::int64_t{x} + static_cast<std::int64_t>(i) * pitch;
        if (cx > screen.width) {
            break; // every further cell is off the right edge too
        }
        if (columnFits(cx)) {
            drawCell(top, stride, static_cast<int>(cx), pen, static_cast<unsigned char>(text[i]), lean);
        }
    }
}

// Draws the cells of text that differ from shown, the text the same place
// shows now, cell for cell: the pixels end as drawing the whole text leaves
// them, since a cell paints its whole box and nothing else.
void drawChangedCells(int x, int y, int pitch, Color fg, Color bg, const char* shown, std::size_t shownLength,
                      const char* text, std::size_t length)
{
    std::size_t i = 0;
    while (i < length && i < shownLength && shown[i] == text[i]) {
        ++i;
    }
    if (i == length) {
        return;
    }
    const Pen& pen = penFor(fg, bg);
    while (i < length) {
        if (i < shownLength && shown[i] == text[i]) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < length && !(end < shownLength && shown[end] == text[end])) {
            ++end;
        }
        const std::int64_t cx = std::int64_t{x} + static_cast<std::int64_t>(i) * pitch;
        if (cx > screen.width) {
            return; // this cell and every further one are off the right edge
        }
        drawTextWith(pen, static_cast<int>(cx), y, false, text + i, end - i, pitch);
        i = end;
    }
}

void drawText(int x, int y, Color fg, Color bg, bool slanted, const char* text, std::size_t length,
              int pitch = CHAR_PITCH)
{
    length = strnlen(text, length);
    if (length != 0) {
        drawTextWith(penFor(fg, bg), x, y, slanted, text, length, pitch);
    }
}

// What the font can show of a text: the text itself when it is ASCII, else
// its transliteration (names from outside are UTF-8) in shown, with length
// set to its length.
const char* shownForm(const char* text, std::size_t& length, std::array<char, SHOWN_TEXT>& shown)
{
    const std::string_view view(text, length);
    if (isAscii(view)) {
        return text;
    }
    length = transliterateInto(view, shown.data(), shown.size());
    return shown.data();
}

} // namespace

void FbDrawChar(int x, int y, Color fg, Color bg, unsigned char c) { drawChar(x, y, fg, bg, c, 0); }

// Near the left edge the lower rows lean off the screen and lose those pixels.
void FbDrawCharSlanted(int x, int y, Color fg, Color bg, unsigned char c) { drawChar(x, y, fg, bg, c, 1); }

// The text of format and its arguments, expanded by base/fixed_format (the
// instruments' and fields' numbers without the C library's printf): on the
// stack when it fits, else on the heap. Null when it cannot be made.
__attribute__((format(printf, 4, 0))) static const char* expandText(std::array<char, STACK_TEXT>& stack,
                                                                    std::unique_ptr<char[]>& heap, int& length,
                                                                    const char* format, va_list args)
{
    va_list again;
    va_copy(again, args);
    length = formatTextV(stack.data(), stack.size(), format, args);
    const char* text = length < 0 ? nullptr : stack.data();
    if (text != nullptr && static_cast<std::size_t>(length) >= stack.size()) {
        const std::size_t size = static_cast<std::size_t>(length) + 1;
        heap.reset(new (std::nothrow) char[size]);
        text = heap && std::vsnprintf(heap.get(), size, format, again) == length ? heap.get() : nullptr;
    }
    va_end(again);
    return text;
}

// A text formatted and in the form the screen shows it, with the buffers
// it lives in.
struct ShownText {
    std::array<char, STACK_TEXT> stack;
    std::unique_ptr<char[]> heap;
    std::array<char, SHOWN_TEXT> shown;
    const char* text = nullptr; // null when it cannot be made
    std::size_t length = 0;
};

__attribute__((format(printf, 2, 0))) static void expandShown(ShownText& t, const char* format, va_list args)
{
    int length = 0;
    t.text = expandText(t.stack, t.heap, length, format, args);
    if (t.text != nullptr) {
        t.length = static_cast<std::size_t>(length);
        t.text = shownForm(t.text, t.length, t.shown);
    }
}

int FbPrintf(int x, int y, Color fg, Color bg, bool slanted, const char* format, ...)
{
    if (format == nullptr) {
        return -1;
    }
    ShownText t;
    va_list args;
    va_start(args, format);
    expandShown(t, format, args);
    va_end(args);
    if (t.text == nullptr) {
        return -1;
    }
    drawText(x, y, fg, bg, slanted, t.text, t.length);
    return static_cast<int>(t.length);
}

void FbButton(int x, int y, bool enabled, const char* label)
{
    const ColorSchema& colors = config.colors;
    Color box = enabled ? colors.buttonEnabled : colors.buttonDisabled;
    Color ink = enabled ? colors.buttonLabelEnabled : colors.buttonLabelDisabled;
    std::int64_t right = std::int64_t{x} + BUTTON_WIDTH;
    std::int64_t bottom = std::int64_t{y} + BUTTON_BOTTOM;
    if (right > INT32_MAX || bottom > INT32_MAX) {
        return; // the box would start beyond every screen
    }
    FbFillRect(x, y, static_cast<int>(right), static_cast<int>(bottom), box);
    if (label == nullptr) {
        return;
    }
    std::int64_t labelX = std::int64_t{x} + LABEL_OFFSET;
    std::int64_t labelY = std::int64_t{y} + LABEL_OFFSET;
    if (labelX > INT32_MAX || labelY > INT32_MAX) {
        return;
    }
    // The label is shown as it stands, never read as a format.
    FbPrintf(static_cast<int>(labelX), static_cast<int>(labelY), ink, box, !enabled, "%s", label);
}

std::vector<std::string> FbWrapText(std::string_view text, int maxChars, int maxLines)
{
    std::vector<std::string> lines;
    if (maxChars <= 0 || maxLines <= 0) {
        return lines;
    }
    std::string shown = isAscii(text) ? std::string(text) : transliterate(text);
    const std::size_t width = static_cast<std::size_t>(maxChars);
    std::size_t at = 0;
    while (at < shown.size() && lines.size() < static_cast<std::size_t>(maxLines)) {
        if (!lines.empty()) {
            // A line after a break starts at its word, not at the blanks before it.
            while (at < shown.size() && shown[at] == ' ') {
                ++at;
            }
            if (at == shown.size()) {
                break;
            }
        }
        std::size_t end = at + width;
        if (end >= shown.size()) {
            end = shown.size();
        } else {
            // The last blank within the line ends it, unless the line would
            // then hold nothing but its leading blanks.
            std::size_t blank = shown.rfind(' ', end);
            std::size_t firstWord = shown.find_first_not_of(' ', at);
            if (blank != std::string::npos && blank > at && firstWord != std::string::npos && blank > firstWord) {
                end = blank;
            }
        }
        std::string line = shown.substr(at, end - at);
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(std::move(line));
        at = end;
    }
    return lines;
}

void FbButtonBox(int x, int y, int width, int height, int inset, bool enabled, const char* label)
{
    const ColorSchema& colors = config.colors;
    Color box = enabled ? colors.buttonEnabled : colors.buttonDisabled;
    Color ink = enabled ? colors.buttonLabelEnabled : colors.buttonLabelDisabled;
    if (width <= 0 || height <= 0 || inset < 0 || x > INT32_MAX - width || y > INT32_MAX - height
        || x > INT32_MAX - inset) {
        return;
    }
    FbFillRect(x, y, x + width, y + height - 1, box);
    if (label == nullptr) {
        return;
    }
    // As many whole cells as leave two columns free before the right edge.
    const int chars = (width - inset + 1) / CHAR_PITCH;
    const std::vector<std::string> lines = FbWrapText(label, chars, 2);
    if (lines.empty()) {
        return;
    }
    const int count = static_cast<int>(lines.size());
    const int block = count * CELL_ROWS + (count - 1) * (TEXT_LINE_PITCH - CELL_ROWS);
    // A row above the middle: the glyphs leave their eighth row empty.
    const int top = std::max(0, (height - block) / 2 - 1);
    for (int i = 0; i < count; ++i) {
        // The label is shown as it stands, never read as a format.
        FbPrintf(x + inset, y + top + i * TEXT_LINE_PITCH, ink, box, !enabled, "%s",
                 lines[static_cast<std::size_t>(i)].c_str());
    }
}

int FbPrintfOnce(TextSlot& slot, int x, int y, Color fg, Color bg, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = FbVPrintfOnce(slot, CHAR_PITCH, x, y, fg, bg, format, args);
    va_end(args);
    return length;
}

int FbVPrintfOnce(TextSlot& slot, int pitch, int x, int y, Color fg, Color bg, const char* format, va_list args)
{
    if (format == nullptr || pitch < GLYPH_COLUMNS) {
        return -1;
    }
    ShownText t;
    expandShown(t, format, args);
    if (t.text == nullptr) {
        FbForget(slot.shown);
        return -1;
    }
    const char* text = t.text;
    const std::size_t n = t.length;
    const int length = static_cast<int>(n);
    // The cells of the text: 5 of every pitch columns, 8 rows.
    const std::int64_t right = std::int64_t {x} + static_cast<std::int64_t>(n) * pitch - (pitch - 5) - 1;
    const int clippedRight = static_cast<int>(std::clamp<std::int64_t>(right, INT32_MIN, INT32_MAX));
    const int bottom = y > INT32_MAX - 7 ? INT32_MAX : y + 7;
    const FbDrawingOnTop onTop;
    if (n >= slot.text.size()) {
        // Too long to remember: drawn every time.
        FbForget(slot.shown);
        drawText(x, y, fg, bg, false, text, n, pitch);
        return length;
    }
    if (FbStillShown(slot.shown) && slot.x == x && slot.y == y && slot.fg == fg && slot.bg == bg
        && slot.pitch == pitch) {
        // The same place in the same colours: every cell stands on its own,
        // so only the cells whose character changed are drawn again.
        drawChangedCells(x, y, pitch, fg, bg, slot.text.data(), strnlen(slot.text.data(), slot.length), text,
                         strnlen(text, n));
        if (n != slot.length) {
            FbRemember(slot.shown, x, y, clippedRight, bottom);
        }
        std::memcpy(slot.text.data(), text, n);
        slot.length = n;
        return length;
    }
    std::memcpy(slot.text.data(), text, n);
    slot.length = n;
    slot.x = x;
    slot.y = y;
    slot.fg = fg;
    slot.bg = bg;
    slot.pitch = pitch;
    FbRemember(slot.shown, x, y, clippedRight, bottom);
    drawText(x, y, fg, bg, false, text, n, pitch);
    return length;
}
