// The GPX track file of a recording: Tracks/Track_<local start>.gpx.
#pragma once

#include "track/track_writer.h"

#include <memory>

// After each closed point the file holds the trailer of the points so far,
// so that the file on the card is a complete track at every moment; the
// next point is written over that trailer.
std::unique_ptr<TrackWriter> makeGpxTrackWriter();
