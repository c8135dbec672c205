// SPDX-License-Identifier: GPL-2.0-or-later
// A renderer started on the file screen of a temporary device tree, and
// helpers to read what the primitives painted into the back buffer.
#pragma once

#include "display/fb.h"
#include "platform/platform.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace fbtest {

using Point = std::pair<int, int>; // x, y
using Points = std::vector<Point>;

// Points of the span x0 to x1 (inclusive) on row y.
inline Points spanPoints(int x0, int x1, int y)
{
    Points out;
    for (int x = x0; x <= x1; ++x) {
        out.emplace_back(x, y);
    }
    return out;
}

inline Points joined(std::initializer_list<Points> parts)
{
    Points out;
    for (const Points& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

class StartedScreen : public ::testing::Test {
protected:
    // Pre-fill of the back buffer: any pixel still holding it was not written.
    static constexpr Color UNTOUCHED = 0x0000;

    void SetUp() override { start(480, 272); }

    void TearDown() override
    {
        FbClose();
        platformSetScreenSize(480, 272);
    }

    void start(int width, int height)
    {
        FbClose();
        platformSetScreenSize(width, height);
        testutil::writeFile(screenFile(), std::string(static_cast<std::size_t>(width * height * 2), '\0'));
        ASSERT_EQ(FbInit(), 1);
    }

    std::string screenFile() const { return root / "dev/fb"; }

    Color pixel(int x, int y) const { return FbBackBuffer()[y * FbStridePixels() + x]; }

    // Every pixel that differs from the pre-fill, in row order (y, then x).
    Points painted() const
    {
        Points out;
        for (int y = 0; y < screen.height; ++y) {
            for (int x = 0; x < screen.width; ++x) {
                if (pixel(x, y) != UNTOUCHED) {
                    out.emplace_back(x, y);
                }
            }
        }
        return out;
    }

    // The expected points brought into the row order of painted().
    static Points rowOrder(Points p)
    {
        std::sort(p.begin(), p.end(), [](const Point& a, const Point& b) {
            return a.second != b.second ? a.second < b.second : a.first < b.first;
        });
        p.erase(std::unique(p.begin(), p.end()), p.end());
        return p;
    }

    testutil::DeviceRoot root;
};

} // namespace fbtest
