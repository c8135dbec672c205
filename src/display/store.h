// SPDX-License-Identifier: GPL-2.0-or-later
// Runs of pixels of one colour stored into the back buffer, and the clipped
// span every fill is made of. A short run is stored in place; a long one by
// the CPU's widest stores, from the header chosen here for the target
// (store_arm.h, store_portable.h).
#pragma once

#include "display/frame.h"
#include "display/shown.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fbstore {

typedef std::uint32_t PixelPair __attribute__((may_alias));

// A pixel to reach a word boundary, then two pixels per store.
inline void storeShortRun(Color* p, std::size_t count, Color color)
{
    if (count > 0 && (reinterpret_cast<std::uintptr_t>(p) & (sizeof(PixelPair) - 1)) != 0) {
        *p++ = color;
        --count;
    }
    const std::uint32_t pair = color * 0x10001u;
    auto* q = reinterpret_cast<PixelPair*>(p);
    for (; count >= 8; count -= 8, q += 4) {
        q[0] = pair;
        q[1] = pair;
        q[2] = pair;
        q[3] = pair;
    }
    for (; count >= 2; count -= 2) {
        *q++ = pair;
    }
    if (count != 0) {
        *reinterpret_cast<Color*>(q) = color;
    }
}

} // namespace fbstore

// Each defines STORE_MULTIPLE and storePixels(p, count, color), which fills
// count pixels from p.
#if defined(__arm__) && !defined(__thumb__)
#include "display/store_arm.h"
#else
#include "display/store_portable.h"
#endif

namespace fbstore {

// A large fill stores one stretch of pixels and copies it onward: the source
// stays in the cache and the C library copies with its widest stores.
constexpr std::size_t COPY_CHUNK = 4096;

// Runs up to this length (tape rows, glyph-sized boxes, rows of small discs)
// are stored in place: a call to the C library costs more than the stores.
constexpr std::size_t SHORT_RUN = 64;

inline void fillPixels(Color* p, std::size_t count, Color color)
{
    if (count <= SHORT_RUN) {
        storeShortRun(p, count, color);
        return;
    }
    if (STORE_MULTIPLE || count < 2 * COPY_CHUNK || static_cast<Color>(color >> 8) == static_cast<Color>(color & 0xFF)) {
        storePixels(p, count, color);
        return;
    }
    storePixels(p, COPY_CHUNK, color);
    std::size_t done = COPY_CHUNK;
    for (; count - done >= COPY_CHUNK; done += COPY_CHUNK) {
        std::memcpy(p + done, p, COPY_CHUNK * sizeof(Color));
    }
    std::memcpy(p + done, p, (count - done) * sizeof(Color));
}

// The span of length pixels from (x, y), clipped to the bound, filled and
// noted; in 64 bits so that no x, length or difference of two coordinates
// can overflow.
inline void span(std::int64_t x, int y, std::int64_t length, Color color)
{
    const fbframe::Bound& bound = fbframe::frame.bound;
    if (fbframe::frame.back == nullptr || y < 0 || y >= bound.height) {
        return;
    }
    if (x < 0) {
        length += x;
        x = 0;
    }
    if (length > bound.width - x) {
        length = bound.width - x;
    }
    if (length <= 0) {
        return;
    }
    fbshown::drawnOver(x, y, x + length - 1, y);
    fillPixels(fbframe::rowOf(y) + x, static_cast<std::size_t>(length), color);
    fbframe::mark(y, static_cast<int>(x), static_cast<int>(x + length - 1));
}

} // namespace fbstore
