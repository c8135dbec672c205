// SPDX-License-Identifier: GPL-2.0-or-later
// A small seeded source of pseudo-random numbers for the tests that sweep
// values at random: the same sequence on every machine and every run.
#pragma once

#include <cstdint>

namespace testutil {

class XorShift {
public:
    explicit XorShift(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }

    // Uniform in [0, 1), from the top 53 bits.
    double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }

private:
    std::uint64_t state_;
};

} // namespace testutil
