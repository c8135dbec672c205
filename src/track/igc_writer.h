// SPDX-License-Identifier: GPL-2.0-or-later
// The IGC flight log of a recording, beside its GPX track in Tracks/:
// YYYY-MM-DD-XXX-UUU-NN.igc, named by the UTC date of the first fix.
#pragma once

#include "track/track_writer.h"

#include <memory>

// One B record per recorded point, L records at a pause and a resume. Each
// record is one line, on the card (synced) when written, so a cut loses at
// most the line being written.
std::unique_ptr<TrackWriter> makeIgcTrackWriter();
