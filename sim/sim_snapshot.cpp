// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim_snapshot.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>

namespace {

// 5 or 6 bits widened to 8, to the nearest level: 31 and 63 become 255.
constexpr std::uint8_t widen5(unsigned v) { return static_cast<std::uint8_t>((v * 255 + 15) / 31); }
// Adding half the divisor first makes the integer division round to nearest: 32 gives (8160 + 31)
// / 63 = 130, where plain truncation would give 129.
constexpr std::uint8_t widen6(unsigned v) { return static_cast<std::uint8_t>((v * 255 + 31) / 63); }

std::vector<std::uint8_t> toRgb(const std::vector<std::uint8_t>& raw)
{
    std::vector<std::uint8_t> rgb(raw.size() / 2 * 3);
    for (std::size_t i = 0, o = 0; i + 1 < raw.size(); i += 2, o += 3) {
        // The low byte comes first, whatever the host's byte order: bytes 00 F8 make 0xF800, whose
        // top five bits are 31, so the pixel becomes 255, 0, 0.
        unsigned pixel = raw[i] | (raw[i + 1] << 8);
        rgb[o] = widen5(pixel >> 11);
        rgb[o + 1] = widen6((pixel >> 5) & 0x3F);
        rgb[o + 2] = widen5(pixel & 0x1F);
    }
    return rgb;
}

// libpng reports errors by longjmp; nothing with a destructor lives in here.
bool encode(std::FILE* out, int width, int height, std::vector<png_bytep>& rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // A libpng error in any later call lands back here with setjmp returning non-zero, so this one
    // branch cleans up for them all. The null check must come first, as it skips setjmp when there
    // is no info struct.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool writeScreenPng(const std::string& screenPath, int width, int height, const std::string& pngPath,
                    std::string& error)
{
    // Two bytes per pixel. Both sides are widened before multiplying, so the product is not
    // limited to int; they must not be negative.
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2;
    std::vector<std::uint8_t> raw(bytes);
    std::FILE* in = std::fopen(screenPath.c_str(), "rb");
    if (in == nullptr) {
        error = "cannot read the screen " + screenPath + ": " + std::strerror(errno);
        return false;
    }
    std::size_t got = std::fread(raw.data(), 1, bytes, in);
    std::fclose(in);
    // Only a short read fails; bytes beyond the expected size are ignored.
    if (got != bytes) {
        error = "the screen " + screenPath + " is smaller than " + std::to_string(width) + "x"
              + std::to_string(height) + " pixels";
        return false;
    }

    std::vector<std::uint8_t> rgb = toRgb(raw);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    // The rows point into rgb without copying, so rgb must stay alive and unresized until encode
    // returns.
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = rgb.data() + y * static_cast<std::size_t>(width) * 3;
    }
    // Written aside and renamed, so that a watcher never reads half a picture.
    const std::string partPath = pngPath + ".part";
    std::FILE* out = std::fopen(partPath.c_str(), "wb");
    if (out == nullptr) {
        error = "cannot write " + pngPath + ": " + std::strerror(errno);
        return false;
    }
    bool encoded = encode(out, width, height, rows);
    // Saved at once, because fclose and remove below may overwrite errno.
    int writeErrno = errno;
    // fclose flushes what is still buffered, so a full disk may show up only here.
    bool closed = std::fclose(out) == 0;
    if (!closed) {
        writeErrno = errno;
    }
    // The rename is tried only after a complete write, so a failure leaves any earlier picture at
    // pngPath in place.
    bool renamed = encoded && closed && std::rename(partPath.c_str(), pngPath.c_str()) == 0;
    if (encoded && closed && !renamed) {
        writeErrno = errno;
    }
    if (!renamed) {
        std::remove(partPath.c_str());
        error = "cannot write " + pngPath + ": " + std::strerror(writeErrno);
        return false;
    }
    return true;
}
