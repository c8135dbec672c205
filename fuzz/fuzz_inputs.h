// SPDX-License-Identifier: GPL-2.0-or-later
// The ways a fuzzed input enters the program, shared by the libFuzzer targets
// and by the regression test that replays what they found. Each call starts
// from a fresh state, so an input does the same whatever ran before it; a
// broken invariant aborts with a message, which both harnesses report.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzinput {

// Bytes from the GPS device: parsed as one read and again in short reads of
// varying sizes, each batch going on to a navigator flying a small route. The
// gps record after each batch must not depend on how the reads fell.
void nmea(const std::uint8_t* data, std::size_t size);

// A flight-plan file on the card: loaded, planned into its route log and, when
// it holds a route, reversed and planned again.
void flightPlan(const std::uint8_t* data, std::size_t size);

// The card's config.xml, read into the settings.
void config(const std::uint8_t* data, std::size_t size);

// An OpenAir file of the card's Airspace/: read, every outline checked, a fix
// and a leg checked at its first airspace.
void airspace(const std::uint8_t* data, std::size_t size);

// A CUP waypoint file of the card's Waypoints/: read into the store, every
// waypoint checked, and the nearest places asked for at a few positions.
void waypoints(const std::uint8_t* data, std::size_t size);

} // namespace fuzzinput
