// SPDX-License-Identifier: GPL-2.0-or-later
// Pixel probes for drawing tests: a started renderer on the file backend and
// readers that decode character cells of the back buffer against the font.
#pragma once

#include "support/screen_text.h"
#include "support/testutil.h"

#include "display/fb.h"
#include "display/text.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace testutil {

// A device root with a zero-filled screen file of width x height, the renderer started on it.
class FbScreen : public DeviceRoot {
public:
    FbScreen(int width, int height)
    {
        writeFile(path() + "/dev/fb", std::string(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2, '\0'));
        platformSetScreenSize(width, height);
        started_ = FbInit() == 1;
    }
    ~FbScreen() { FbClose(); }
    bool started() const { return started_; }

private:
    bool started_ = false;
};

// Writes a pixel into the back buffer behind the renderer's back, as no
// drawing does: a part the renderer still takes as shown keeps it, a part
// drawn again covers it.
inline void pokePixel(int x, int y, Color color)
{
    const_cast<Color*>(FbBackBuffer())[static_cast<std::size_t>(y) * static_cast<std::size_t>(FbStridePixels())
                                       + static_cast<std::size_t>(x)] = color;
}

inline Color pixelAt(int x, int y)
{
    return FbBackBuffer()[static_cast<std::size_t>(y) * static_cast<std::size_t>(FbStridePixels()) + static_cast<std::size_t>(x)];
}

// The character whose glyph the 5 x 8 cell at (x, y) shows in fg on bg, or '?'
// when the cell is no glyph in those colours.
inline char cellAt(int x, int y, Color fg, Color bg)
{
    return glyphOf([&](int k, int r) {
        Color pixel = pixelAt(x + k, y + r);
        return pixel == fg ? 1 : (pixel == bg ? 0 : -1);
    });
}

// The n character cells of a text at (x, y) with the 8-pixel pitch.
inline std::string textAt(int x, int y, std::size_t n, Color fg, Color bg)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += cellAt(x + 8 * static_cast<int>(i), y, fg, bg);
    }
    return s;
}

// The same in the narrow face, whose cells stand 6 pixels apart.
inline std::string narrowTextAt(int x, int y, std::size_t n, Color fg, Color bg)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += cellAt(x + 6 * static_cast<int>(i), y, fg, bg);
    }
    return s;
}

// Pixels of one colour in row y between columns x0 and x1 - 1.
inline std::vector<int> columnsOf(Color color, int y, int x0, int x1)
{
    std::vector<int> xs;
    for (int x = x0; x < x1; ++x) {
        if (pixelAt(x, y) == color) {
            xs.push_back(x);
        }
    }
    return xs;
}

// Rows of column x between y0 and y1 - 1 that hold the colour.
inline std::vector<int> rowsOf(Color color, int x, int y0, int y1)
{
    std::vector<int> ys;
    for (int y = y0; y < y1; ++y) {
        if (pixelAt(x, y) == color) {
            ys.push_back(y);
        }
    }
    return ys;
}

} // namespace testutil
