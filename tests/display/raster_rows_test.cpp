// SPDX-License-Identifier: GPL-2.0-or-later
// Row by row, discs and runs of every size paint exactly their pixels: the
// disc widths stepped from row to row are the nearest integer roots, and runs
// short and long, at either word alignment, in either kind of colour, stop
// at their last pixel.
#include "display/fb.h"
#include "fb_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

constexpr Color INK = 0xA5C3;   // two different bytes
constexpr Color WHITE = 0xFFFF; // both bytes equal

class RasterRows : public fbtest::StartedScreen {
protected:
    // The painted stretch of row y as [first, last + 1), or {0, 0} when none;
    // fails when the row's painted pixels are not one stretch.
    std::pair<int, int> stretch(int y, const std::string& what)
    {
        int first = -1;
        int end = -1;
        for (int x = 0; x < screen.width; ++x) {
            if (pixel(x, y) == UNTOUCHED) {
                continue;
            }
            if (first < 0) {
                first = x;
            } else if (end != x) {
                ADD_FAILURE() << what << ": gap in row " << y << " before " << x;
            }
            end = x + 1;
        }
        return first < 0 ? std::pair {0, 0} : std::pair {first, end};
    }
};

TEST_F(RasterRows, DiscRowsAreNearestRootsWhereverClipped)
{
    struct Centre {
        int x, y;
    };
    const Centre centres[] = {{240, 136}, {3, 3}, {470, 268}, {240, -20}, {100, 300}};
    for (const Centre c : centres) {
        for (int r = 0; r <= 150; ++r) {
            FbFillRows(0, screen.height, UNTOUCHED);
            FbFillCircle(c.x, c.y, r, INK);
            const std::string what = "centre (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ") radius "
                                     + std::to_string(r);
            for (int y = 0; y < screen.height; ++y) {
                std::pair<int, int> want {0, 0};
                const int dy = y - c.y;
                if (dy >= -r && dy <= r) {
                    const int w = static_cast<int>(FbIsqrt(static_cast<std::uint32_t>(r * r - dy * dy)));
                    const int first = std::max(c.x - w, 0);
                    const int end = std::min(c.x + w, screen.width);
                    if (first < end) {
                        want = {first, end};
                    }
                }
                ASSERT_EQ(stretch(y, what), want) << what << ", row " << y;
            }
        }
    }
}

TEST_F(RasterRows, RunsOfEveryLengthAndAlignmentStopAtTheirEnd)
{
    for (Color color : {INK, WHITE}) {
        for (int x = 0; x < 4; ++x) {
            for (int length = 0; length <= 140; ++length) {
                const std::string what = "colour " + std::to_string(color) + " x " + std::to_string(x) + " length "
                                         + std::to_string(length);
                FbFillRows(0, screen.height, UNTOUCHED);
                FbHLine(x, 7, length, color);
                FbFillRect(x + 1, 20, x + 1 + length, 22, color);
                const std::pair<int, int> none {0, 0};
                const std::pair<int, int> line = length > 0 ? std::pair {x, x + length} : none;
                const std::pair<int, int> box = length > 0 ? std::pair {x + 1, x + 1 + length} : none;
                ASSERT_EQ(stretch(7, what), line) << what;
                for (int y : {20, 21, 22}) {
                    ASSERT_EQ(stretch(y, what), box) << what << ", row " << y;
                }
                ASSERT_EQ(painted().size(), static_cast<std::size_t>(4 * length)) << what;
                if (length > 0) {
                    ASSERT_EQ(pixel(x + length - 1, 7), color) << what;
                }
            }
        }
    }
}

} // namespace
