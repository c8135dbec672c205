// SPDX-License-Identifier: GPL-2.0-or-later
// FbPrintf expands the plain conversions itself: whatever path a format
// takes, the text drawn and the length returned are those of snprintf.
#include "display/fb.h"
#include "display/text.h"
#include "support/fbprobe.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr Color FG = 0xF81F;
constexpr Color BG = 0x07E3;

struct FormatCase {
    const char* format;
    std::function<int(char*, std::size_t)> reference; // snprintf with the case's arguments
    std::function<int()> drawn;                        // FbPrintf at (0, 0) with the same
};

// Both calls spelled out with the same literal format, so that the compiler
// checks each of them.
#define FORMAT_CASE(...)                                                                                          \
    FormatCase                                                                                                    \
    {                                                                                                             \
        #__VA_ARGS__, [=](char* out, std::size_t size) { return std::snprintf(out, size, __VA_ARGS__); },          \
            [=]() { return FbPrintf(0, 0, FG, BG, false, __VA_ARGS__); }                                          \
    }

TEST(TextFormat, DrawsWhatSnprintfWrites)
{
    testutil::FbScreen screenFile(480, 272);
    ASSERT_TRUE(screenFile.started());
    const char* name = "EHLE";
    const std::string longName(70, 'W');
    const char* longText = longName.c_str();
    const FormatCase cases[] = {
        FORMAT_CASE("FIX: 3D mode"),
        FORMAT_CASE("100%% sure %%"),
        FORMAT_CASE("%d|%d|%d|%d", 0, 7, -7, 1500),
        FORMAT_CASE("%d %d", INT_MIN, INT_MAX),
        FORMAT_CASE("TRK %03d|%03d|%03d|%03d", 0, 5, 359, 1234),
        FORMAT_CASE("%03d|%05d|%01d", -5, -1234, -3),
        FORMAT_CASE("%3d %2d' |%-4d|%-4d|", 52, 3, 12, -12),
        FORMAT_CASE("SAT: %2d/%2d", 3, 11),
        FORMAT_CASE("UTC: %02d:%02d:", 9, 5),
        FORMAT_CASE("%*d|%*d|%*d", 5, 42, -5, 42, 0, 42),
        FORMAT_CASE("%c|%3c|%-3c|%*c", 'N', 'S', 'E', -2, 'W'),
        FORMAT_CASE("WPT: %s                 ", name),
        FORMAT_CASE("%6s|%-6s|%2s|%*s|%*s", name, name, name, 7, "---", -7, "---"),
        FORMAT_CASE("%s", ""),
        FORMAT_CASE("%3d %2d' %s\" %c ", 11, 31, "1.234", 'E'),
        FORMAT_CASE("%s %s %s %s", longText, longText, longText, longText), // longer than the stack buffer
        FORMAT_CASE("%300d", 1),
        // Conversions left to the C library.
        FORMAT_CASE("XTK %6.2f NM|%5.0fm", 1.005, 2.5),
        FORMAT_CASE("%02.0f|%02.0f|%02.0f", 0.5, 1.5, 59.5),
        FORMAT_CASE("%x %u %ld %+d % d %.3d %.2s", 255u, 7u, 123456789L, 5, 5, 7, name),
        FORMAT_CASE("%d then %5.1f then %s", 3, 2.25, name),
    };
    for (const FormatCase& tc : cases) {
        char expected[512];
        const int length = tc.reference(expected, sizeof expected);
        ASSERT_GE(length, 0) << tc.format;
        FbFillRows(0, screen.height, 0);
        EXPECT_EQ(tc.drawn(), length) << tc.format;
        // The cells that fit on the screen's first row: 59 of them.
        const std::size_t shown = std::min<std::size_t>(static_cast<std::size_t>(length), 59);
        EXPECT_EQ(testutil::textAt(0, 0, shown, FG, BG), std::string(expected, shown)) << tc.format;
    }
}

} // namespace
