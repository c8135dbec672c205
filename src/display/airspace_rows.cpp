// SPDX-License-Identifier: GPL-2.0-or-later
#include "display/airspace_rows.h"

#include "display/fb.h"
#include "display/text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Row 133 holds the altitude, row 172 the route's distance to go: the cells
// between them are free on every screen size.
constexpr std::array<int, 3> ROWS {142, 152, 162};
// A column narrower than this takes the short layout of three rows.
constexpr int WIDE_ROW_CHARS = 20;

std::array<TextSlot, ROWS.size()> shown;

int fieldX() { return screen.height + 28; }
int columnCells() { return std::max(0, screen.width - fieldX()) / 8; }

} // namespace

int AirspaceRowChars() { return columnCells(); }

int AirspaceRowCount() { return columnCells() >= WIDE_ROW_CHARS ? 2 : 3; }

void ShowAirspaceRow(int index, Color fg, const char* text)
{
    if (index < 0 || index >= AirspaceRowCount()) {
        return;
    }
    const int cells = columnCells();
    const int length = static_cast<int>(std::min<std::size_t>(std::strlen(text), static_cast<std::size_t>(cells)));
    // One blank more than the column holds paints over its last partial cell.
    const auto row = static_cast<std::size_t>(index);
    FbPrintfOnce(shown[row], fieldX(), ROWS[row], fg, config.colors.background, "%.*s%*s", length, text,
                 cells - length + 1, "");
}

void ShowNoAirspaceRows()
{
    for (int i = 0; i < AirspaceRowCount(); ++i) {
        ShowAirspaceRow(i, config.colors.text, "");
    }
}
