// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/airspace_rows.h"

#include "display/fb.h"
#include "display/text.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>

namespace {

constexpr int CLASSIC_SCREEN_HEIGHT = 272;
constexpr int SHORT_SCREEN_HEIGHT = 240;
// On a 272-high screen the altitude stands at row 133 and the route's
// distance to go at 172; other heights scale the column's rows, as the
// fields do, except 240, which keeps them.
constexpr std::array<int, AIRSPACE_ROWS> CLASSIC_ROWS {142, 152};
// The narrow column of a 320 x 240 screen gives the altitude two lines
// (133 and 143) in a face of NARROW_CHAR_PITCH; the rows below them are free.
constexpr std::array<int, AIRSPACE_ROWS> NARROW_ROWS {153, 163};
// The field column takes the narrow face below this many 8-pixel cells.
constexpr int SHORT_TEXT_CELLS = 15;

std::array<TextSlot, AIRSPACE_ROWS> shown;

int fieldX() { return screen.height + 28; }
int columnWidth() { return std::max(0, screen.width - fieldX()); }
bool narrowColumn() { return screen.height == SHORT_SCREEN_HEIGHT && columnWidth() / 8 < SHORT_TEXT_CELLS; }
int pitch() { return narrowColumn() ? NARROW_CHAR_PITCH : 8; }

int rowY(std::size_t index)
{
    const int h = screen.height;
    if (narrowColumn()) {
        return NARROW_ROWS[index];
    }
    if (h == CLASSIC_SCREEN_HEIGHT || h == SHORT_SCREEN_HEIGHT) {
        return CLASSIC_ROWS[index];
    }
    return (CLASSIC_ROWS[index] * h + CLASSIC_SCREEN_HEIGHT / 2) / CLASSIC_SCREEN_HEIGHT;
}

__attribute__((format(printf, 3, 4))) void show(std::size_t index, Color fg, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FbVPrintfOnce(shown[index], pitch(), fieldX(), rowY(index), fg, config.colors.background, format, args);
    va_end(args);
}

} // namespace

// Whole glyphs: the narrow face's last one needs its five columns only.
int AirspaceRowChars()
{
    const int width = columnWidth();
    return narrowColumn() ? std::max(0, (width - 5) / NARROW_CHAR_PITCH + 1) : width / 8;
}

void ShowAirspaceRow(int index, Color fg, const char* text)
{
    if (index < 0 || index >= AIRSPACE_ROWS) {
        return;
    }
    const int chars = AirspaceRowChars();
    const int length = static_cast<int>(std::min<std::size_t>(std::strlen(text), static_cast<std::size_t>(chars)));
    // Blanks to the edge, over whatever the row showed before.
    const int cells = columnWidth() / pitch() + 1;
    show(static_cast<std::size_t>(index), fg, "%.*s%*s", length, text, std::max(0, cells - length), "");
}

void ShowNoAirspaceRows()
{
    for (int i = 0; i < AIRSPACE_ROWS; ++i) {
        ShowAirspaceRow(i, config.colors.text, "");
    }
}
