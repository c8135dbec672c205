#include "support/screen_text.h"

#include <fstream>

namespace testutil {

ScreenImage loadScreenFile(const std::string& path, int width, int height)
{
    ScreenImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height);
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes(image.pixels.size() * 2);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return image;
}

std::string readText(const ScreenImage& image, int x, int y, int count, std::uint16_t fg)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        int cx = x + 8 * i;
        if (cx < 0 || y < 0 || cx + 5 > image.width || y + 8 > image.height) {
            text += '?';
            continue;
        }
        text += glyphOf([&](int k, int r) { return image.at(cx + k, y + r) == fg ? 1 : 0; });
    }
    return text;
}

} // namespace testutil
