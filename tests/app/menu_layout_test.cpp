// SPDX-License-Identifier: GPL-2.0-or-later
// The menus on every screen size, read back from the pixels: each button a
// box inside the screen whose whole label can be read, touched exactly where
// it is drawn, and the status line whole on the screen.
#include "app/app.h"
#include "app/screens.h"
#include "base/log.h"
#include "config/config.h"
#include "display/fb.h"
#include "gps/gps.h"
#include "support/fbprobe.h"

#include <gtest/gtest.h>
#include <mutex>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Size {
    int width;
    int height;
};

// A button as the screen shows it: its box found from the face colour
// around the label's first cell, and the label lines read inside it.
struct Shown {
    int left = 0;
    int top = 0;
    int right = 0;  // last column of the box
    int bottom = 0; // last row of the box
    std::string label;
};

class MenuLayoutOn : public ::testing::TestWithParam<Size> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fb.started());
        appState.routeFiles = {"first.gpx", "second.gpx", "third.gpx"};
        appState.selectedRouteFile = 1; // both Previous and Next enabled
        appState.loadedWaypoints = 0;
    }

    int width() const { return GetParam().width; }
    int height() const { return GetParam().height; }

    // The cell at (x, y) read as a glyph in ink, upright or leaning.
    char cell(int x, int y, Color ink, bool slanted) const
    {
        return testutil::glyphOf([&](int k, int r) {
            int px = x + k - (slanted ? r : 0);
            if (px < 0 || px >= width() || y + r >= height()) {
                return -1;
            }
            return testutil::pixelAt(px, y + r) == ink ? 1 : 0;
        });
    }

    // The text of one line from (x, y) up to the box's right edge, without
    // its trailing blanks; nullopt when a cell is no glyph.
    std::optional<std::string> line(int x, int y, int right, Color ink, bool slanted) const
    {
        std::string text;
        for (int cx = x; cx + 4 <= right; cx += 8) {
            char c = cell(cx, y, ink, slanted);
            if (c == '?') {
                return std::nullopt;
            }
            text += c;
        }
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }

    // The button whose box covers (x, y), measured from its face colour.
    std::optional<Shown> buttonAt(int x, int y) const
    {
        const Color face = testutil::pixelAt(x, y);
        const ColorSchema& c = config.colors;
        if (face != c.buttonEnabled && face != c.buttonDisabled) {
            return std::nullopt;
        }
        Shown b;
        b.left = x;
        b.top = y;
        while (b.left > 0 && testutil::pixelAt(b.left - 1, y) == face) {
            --b.left;
        }
        while (b.top > 0 && testutil::pixelAt(x, b.top - 1) == face) {
            --b.top;
        }
        b.right = x;
        b.bottom = y;
        while (b.right + 1 < width() && testutil::pixelAt(b.right + 1, b.top) == face) {
            ++b.right;
        }
        while (b.bottom + 1 < height() && testutil::pixelAt(b.left, b.bottom + 1) == face) {
            ++b.bottom;
        }
        const bool enabled = face == c.buttonEnabled;
        const Color ink = enabled ? c.buttonLabelEnabled : c.buttonLabelDisabled;
        // Every row that starts a readable line of text inside the box; a
        // line's rows are then passed over.
        for (int row = b.top; row + 8 <= b.bottom + 1; ++row) {
            for (int col = b.left + 1; col < b.left + 24; ++col) {
                std::optional<std::string> text = line(col, row, b.right, ink, !enabled);
                if (text && text->find_first_not_of(' ') != std::string::npos) {
                    b.label += (b.label.empty() ? "" : " ") + *text;
                    row += 8;
                    break;
                }
            }
        }
        return b;
    }

    // Every button of the screen just drawn, in the order of the grid.
    std::vector<Shown> buttons() const
    {
        std::vector<Shown> found;
        const MenuLayout layout = menuLayout(width(), height());
        for (int row = 0; row < 5; ++row) {
            for (int column = 0; column < 2; ++column) {
                const TouchArea a = menuTouchArea(layout, column, row);
                if (a.left + 2 < width() && a.top + 2 < height()) {
                    if (std::optional<Shown> b = buttonAt(a.left + 2, a.top + 2)) {
                        found.push_back(*b);
                    }
                }
            }
        }
        return found;
    }

    // As the main loop draws a screen: under the fix-and-drawing lock.
    void draw(ScreenId id)
    {
        setCurrentScreen(id);
        std::lock_guard lock(gps.mutex);
        drawCurrentScreen();
    }

    testutil::FbScreen fb {GetParam().width, GetParam().height};
};

TEST_P(MenuLayoutOn, EveryButtonIsOnTheScreenWithItsWholeLabel)
{
    struct Case {
        ScreenId screen;
        std::vector<std::string> labels; // in the order of the grid: row by row, left to right
    };
    const std::vector<Case> cases {
        {SCREEN_MENU,
         {"Load flight plan", "Show HSI", "Start navigation", "Start Track Recorder", "Reverse flight plan",
          "Pause Track Recorder", "Unload flight plan", "Nearest", "EXIT"}},
        {SCREEN_CHOOSER, {"<< Previous", "    Next >>", "Back to menu", "    LOAD"}},
        {SCREEN_EXIT_QUESTION, {"Yes", "No"}},
    };
    for (const Case& c : cases) {
        draw(c.screen);
        const std::vector<Shown> shown = buttons();
        ASSERT_EQ(shown.size(), c.labels.size()) << "screen " << c.screen;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const Shown& b = shown[i];
            const std::string& want = c.labels[i];
            // Leading blanks of a label read as blank cells of its face.
            EXPECT_EQ(b.label.substr(b.label.find_first_not_of(' ')), want.substr(want.find_first_not_of(' ')))
                << "screen " << c.screen;
            EXPECT_GE(b.left, 0) << want;
            EXPECT_GE(b.top, 0) << want;
            EXPECT_LT(b.right + 1, width()) << want << ": its touch area's last column is off the screen";
            EXPECT_LT(b.bottom, height()) << want;
            EXPECT_GE(b.bottom - b.top + 1, height() == 272 && width() == 480 ? 31 : 36) << want;
        }
    }
}

// Each touch area is the drawn box and the column right of it: a touch on
// its edges acts, one pixel beyond them does nothing.
TEST_P(MenuLayoutOn, TouchAreasAreTheDrawnButtons)
{
    struct Target {
        ScreenId screen;
        int column;
        int row;
        ScreenId after; // where a touch on it leads
    };
    for (const Target& t : {Target {SCREEN_MENU, 1, 0, SCREEN_HSI}, Target {SCREEN_MENU, 0, 0, SCREEN_CHOOSER},
                            Target {SCREEN_CHOOSER, 0, 4, SCREEN_MENU}, Target {SCREEN_EXIT_QUESTION, 1, 4, SCREEN_MENU},
                            Target {SCREEN_MENU, 1, 4, SCREEN_EXIT_QUESTION}}) {
        draw(t.screen);
        const TouchArea a = menuTouchArea(menuLayout(width(), height()), t.column, t.row);
        const std::optional<Shown> b = buttonAt(a.left + 2, a.top + 2);
        ASSERT_TRUE(b) << "no button in cell " << t.column << ", " << t.row;
        struct Point {
            int x;
            int y;
            bool hits;
        };
        const Point points[] = {
            {b->left, b->top, true},          {b->right + 1, b->top, true},      {b->left, b->bottom, true},
            {b->right + 1, b->bottom, true},  {b->left - 1, b->top, false},     {b->right + 2, b->top, false},
            {b->left, b->top - 1, false},     {b->left, b->bottom + 1, false},
        };
        for (const Point& p : points) {
            draw(t.screen);
            handleTouch(TouchEvent {0, static_cast<std::uint16_t>(p.x), static_cast<std::uint16_t>(p.y), 0});
            EXPECT_EQ(getCurrentScreen(), p.hits ? t.after : t.screen)
                << "screen " << t.screen << ", touch at " << p.x << ", " << p.y;
        }
    }
}

// The status line after a LOAD, long as such lines are, lies inside the
// screen and is read whole where the screen has room for it.
TEST_P(MenuLayoutOn, TheStatusLineIsOnTheScreen)
{
    const std::string message = "Loaded route: alps-crossing-over-the-passes.gpx - 12 WayPoints";
    showStatusMessage(config.colors.ok, false, "%s", message.c_str());
    draw(SCREEN_MENU);
    const MenuLayout layout = menuLayout(width(), height());
    std::string shown;
    for (int i = 0; i < layout.statusLines; ++i) {
        const int y = layout.status.y + i * layout.statusLinePitch;
        ASSERT_LE(y + 8, height());
        std::optional<std::string> text = line(layout.status.x, y, width() - 9 + 4, config.colors.ok, false);
        ASSERT_TRUE(text) << "line " << i;
        if (!text->empty()) {
            shown += (shown.empty() ? "" : " ") + *text;
        }
    }
    // One line holds what fits before the right edge; wrapped lines hold it all.
    const std::size_t room = static_cast<std::size_t>((width() - layout.status.x - 1) / 8);
    EXPECT_EQ(shown, layout.statusLines == 1 ? message.substr(0, room) : message);
    // Below the buttons, never over them.
    EXPECT_GT(layout.status.y, menuTouchArea(layout, 1, 4).bottom);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MenuLayoutOn,
                         ::testing::Values(Size {320, 240}, Size {480, 272}, Size {800, 480}, Size {1024, 600}),
                         [](const auto& param) {
                             return std::to_string(param.param.width) + "x" + std::to_string(param.param.height);
                         });

} // namespace
