// SPDX-License-Identifier: GPL-2.0-or-later
// Long runs of pixels on an ARM without vector stores: store-multiple
// instructions. Included by display/store.h, after its storeShortRun.
#pragma once

#include "config/config.h" // Color

#include <cstddef>
#include <cstdint>

namespace fbstore {

constexpr bool STORE_MULTIPLE = true;

// Fills count pixels from p with sixteen bytes a store-multiple instruction,
// thirty-two a turn of the loop. An ARM without vector stores otherwise
// stores a word an instruction, and so does the C library's memset.
inline void storePixels(Color* p, std::size_t count, Color color)
{
    if (count > 0 && (reinterpret_cast<std::uintptr_t>(p) & 3) != 0) {
        *p++ = color;
        --count;
    }
    auto* q = reinterpret_cast<PixelPair*>(p);
    std::size_t turns = count / 16;
    if (turns > 0) {
        // Registers in ascending order, none the frame pointer.
        register std::uint32_t a asm("r4") = color * 0x10001u;
        register std::uint32_t b asm("r5") = a;
        register std::uint32_t c asm("r6") = a;
        register std::uint32_t d asm("r8") = a;
        asm volatile("1:\n\t"
                     "stmia %0!, {%2, %3, %4, %5}\n\t"
                     "stmia %0!, {%2, %3, %4, %5}\n\t"
                     "subs %1, %1, #1\n\t"
                     "bne 1b"
                     : "+r"(q), "+r"(turns)
                     : "r"(a), "r"(b), "r"(c), "r"(d)
                     : "memory", "cc");
    }
    storeShortRun(reinterpret_cast<Color*>(q), count % 16, color);
}

} // namespace fbstore
