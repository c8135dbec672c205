// SPDX-License-Identifier: GPL-2.0-or-later
// Reads text back from a screen image by matching each 8-pixel character cell
// against the font, so end-to-end tests can check what a pilot would read.
#pragma once

#include "display/text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

// The character whose glyph a 5 x 8 cell shows, or '?' when it shows none.
// lit(k, r) tells what the pixel of column k and row r of the cell is:
// 1 the foreground, 0 the background, -1 neither.
template <class Lit> char glyphOf(Lit lit)
{
    for (int code = 0x20; code <= 0x7E; ++code) {
        const std::uint8_t* glyph = &font5x7[static_cast<std::size_t>(code - 0x20) * 5];
        bool match = true;
        for (int k = 0; k < 5 && match; ++k) {
            for (int r = 0; r < 8 && match; ++r) {
                match = lit(k, r) == (((glyph[k] >> r) & 1) != 0 ? 1 : 0);
            }
        }
        if (match) {
            return static_cast<char>(code);
        }
    }
    return '?';
}

struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> pixels; // RGB565, row after row

    std::uint16_t at(int x, int y) const { return pixels.at(static_cast<std::size_t>(y) * width + x); }
};

// Loads a raw little-endian RGB565 screen file of the given geometry.
ScreenImage loadScreenFile(const std::string& path, int width, int height);
// Loads a snapshot PNG of the simulator back into RGB565 (its channels were
// rounded to the nearest 8-bit level, which rounding undoes exactly). An
// unreadable file gives an empty image.
ScreenImage loadScreenPng(const std::string& path);

// Decodes count upright characters drawn from (x, y) at the 8-pixel pitch (or
// the narrow face's, NARROW_CHAR_PITCH) with the given foreground colour; a
// cell that matches no glyph reads as '?'.
std::string readText(const ScreenImage& image, int x, int y, int count, std::uint16_t fg, int pitch = 8);

} // namespace testutil
