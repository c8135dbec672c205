// SPDX-License-Identifier: GPL-2.0-or-later
// The GPX track file of a recording: Tracks/Track_<start>.gpx, GPX 1.1.
#pragma once

#include "track/track_writer.h"

#include <memory>
#include <string>

// The file is a complete GPX 1.1 document after every closed point: the
// point goes on the card together with the closing tags after it, and the
// number of points and their bounds, near the top, are rewritten in place.
std::unique_ptr<TrackWriter> makeGpxTrackWriter();

// The namespace of the point elements GPX 1.1 has no place for (speed and
// course), inside each point's extensions, and the prefix the file gives it.
std::string gpxExtensionsNamespace();
inline constexpr char GPX_EXTENSIONS_PREFIX[] = "pel";
