// SPDX-License-Identifier: GPL-2.0-or-later
// The 5 x 7 bitmap font in 8-pixel cells, formatted text and menu buttons.
#pragma once

#include "config/config.h" // Color
#include "display/shown.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// 96 glyphs for the codes 0x20 to 0x7F, five column bytes each, bit 0 the top row.
extern const std::array<std::uint8_t, 480> font5x7;

void FbDrawChar(int x, int y, Color fg, Color bg, unsigned char c);
void FbDrawCharSlanted(int x, int y, Color fg, Color bg, unsigned char c);
// Draws the formatted text at (x, y); returns its length in characters, or
// -1. Text outside ASCII (names from outside, UTF-8) is drawn transliterated
// (base/translit.h), and its length is that of the transliteration.
int FbPrintf(int x, int y, Color fg, Color bg, bool slanted, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
// What one place of the screen last showed through FbPrintfOnce.
struct TextSlot {
    std::array<char, 64> text {};
    std::size_t length = 0;
    int x = 0;
    int y = 0;
    Color fg = 0;
    Color bg = 0;
    int pitch = 8;
    FbShown shown {}; // its cells, forgotten when drawn over or cleared
};
// FbPrintf, upright, that draws nothing when the slot's last text is the same
// text at the same place in the same colours and its cells are still shown
// (display/shown.h): the pixels already show it. Texts drawn so lie on top
// of everything else. Returns the text's length, or -1.
int FbPrintfOnce(TextSlot& slot, int x, int y, Color fg, Color bg, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
// The narrow face: the same glyphs at a pitch of 6 pixels, one blank column
// between them, for a column too narrow for the 8-pixel cells.
inline constexpr int NARROW_CHAR_PITCH = 6;
// FbPrintfOnce with the cells pitch pixels apart (8 or NARROW_CHAR_PITCH).
int FbVPrintfOnce(TextSlot& slot, int pitch, int x, int y, Color fg, Color bg, const char* format, va_list args)
    __attribute__((format(printf, 7, 0)));
// How far a button's box reaches right of and below its corner (x, y); a
// touch on these edges still touches the button.
inline constexpr int BUTTON_WIDTH = 180;
inline constexpr int BUTTON_BOTTOM = 30;
// A 180 x 31 button with its label, in the enabled or disabled colours.
void FbButton(int x, int y, bool enabled, const char* label);
// The text as the screen spells it (ASCII), broken into at most maxLines
// lines of at most maxChars characters: at blanks where it can, inside a
// word longer than a line where it must. Leading blanks stay; what does not
// fit into maxLines is left out.
std::vector<std::string> FbWrapText(std::string_view text, int maxChars, int maxLines);
// Lines of wrapped text stand this many rows apart.
inline constexpr int TEXT_LINE_PITCH = 11;
// A button of any size: its box covers columns x to x + width - 1 and rows
// y to y + height - 1; its label starts inset columns in, wrapped onto two
// lines when it is longer than the box, the lines centred on the box's
// rows. A 180 x 31 box with an inset of 10 is FbButton's.
void FbButtonBox(int x, int y, int width, int height, int inset, bool enabled, const char* label);
