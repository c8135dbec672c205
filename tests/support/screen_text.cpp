// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/screen_text.h"

#include <cmath>
#include <fstream>
#include <png.h>

namespace testutil {

// Turns stored screens into RGB565 pixels and reads text back from them. One loader takes raw
// bytes, the other a PNG through libpng's simplified interface; readText then steps from cell to
// cell and has glyphOf match each one, counting every pixel not in the text colour as background.
ScreenImage loadScreenFile(const std::string& path, int width, int height)
{
    ScreenImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes(image.pixels.size() * 2);
    // The buffer starts zeroed, so a short or missing file still gives an image of full size, with
    // zero pixels where data ran out.
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return image;
}

ScreenImage loadScreenPng(const std::string& path)
{
    ScreenImage image;
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        return image;
    }
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
        return image;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    // Scales 0..255 to 0..top with rounding: a 5-bit 16 was stored as 132, and 132 * 31 / 255 =
    // 16.05 gives 16 again.
    auto level = [](unsigned char v, int top) { return static_cast<unsigned>(std::lround(v * top / 255.0)); };
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = static_cast<std::uint16_t>(level(rgb[3 * i], 31) << 11 | level(rgb[3 * i + 1], 63) << 5
                                                     | level(rgb[3 * i + 2], 31));
    }
    return image;
}

std::string readText(const ScreenImage& image, int x, int y, int count, std::uint16_t fg, int pitch)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        int cx = x + pitch * i;
        // A cell over the right edge would otherwise read pixels of the next row.
        if (cx < 0 || y < 0 || cx + 5 > image.width || y + 8 > image.height) {
            text += '?';
            continue;
        }
        text += glyphOf([&](int k, int r) { return image.at(cx + k, y + r) == fg ? 1 : 0; });
    }
    return text;
}

} // namespace testutil
