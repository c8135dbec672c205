// Reads text back from a screen image by matching each 8-pixel character cell
// against the font, so end-to-end tests can check what a pilot would read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> pixels; // RGB565, row after row

    std::uint16_t at(int x, int y) const { return pixels.at(static_cast<std::size_t>(y) * width + x); }
};

// Loads a raw little-endian RGB565 screen file of the given geometry.
ScreenImage loadScreenFile(const std::string& path, int width, int height);

// Decodes count upright characters drawn from (x, y) at the 8-pixel pitch with
// the given foreground colour; a cell that matches no glyph reads as '?'.
std::string readText(const ScreenImage& image, int x, int y, int count, std::uint16_t fg);

} // namespace testutil
