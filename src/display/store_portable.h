// SPDX-License-Identifier: GPL-2.0-or-later
// Long runs of pixels on every other CPU: blocks of eight pixels a store, or
// the C library's memset where both bytes of the colour are equal. Included
// by display/store.h.
#pragma once

#include "config/config.h" // Color

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fbstore {

constexpr bool STORE_MULTIPLE = false;

// Eight pixels per store (a vector register where the target has one, plain
// words elsewhere); may_alias because the back buffer is addressed as Color too.
typedef Color PixelBlock __attribute__((vector_size(16), may_alias));
constexpr std::size_t BLOCK_PIXELS = sizeof(PixelBlock) / sizeof(Color);

// Fills count pixels from p, a block of pixels per store once p is aligned.
inline void storePixels(Color* p, std::size_t count, Color color)
{
    if (static_cast<Color>(color >> 8) == static_cast<Color>(color & 0xFF)) {
        std::memset(p, color & 0xFF, count * sizeof(Color)); // both bytes equal: black, white
        return;
    }
    while (count > 0 && (reinterpret_cast<std::uintptr_t>(p) & (sizeof(PixelBlock) - 1)) != 0) {
        *p++ = color;
        --count;
    }
    const PixelBlock block = PixelBlock {} + color; // the colour in every lane
    auto* q = reinterpret_cast<PixelBlock*>(p);
    std::size_t blocks = count / BLOCK_PIXELS;
    for (; blocks >= 4; blocks -= 4, q += 4) {
        q[0] = block;
        q[1] = block;
        q[2] = block;
        q[3] = block;
    }
    for (; blocks > 0; --blocks) {
        *q++ = block;
    }
    p += count - count % BLOCK_PIXELS;
    for (count %= BLOCK_PIXELS; count > 0; --count) {
        *p++ = color;
    }
}

} // namespace fbstore
