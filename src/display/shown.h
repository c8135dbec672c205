// SPDX-License-Identifier: GPL-2.0-or-later
// What the screen remembers: the parts a drawer keeps as shown so that it
// draws only what changed, forgotten in one place. A part lies in a box of
// the screen at a layer, its place in the order of a full draw; the renderer
// forgets it when the screen is cleared or when a drawing of a lower layer
// meets its box, since a full draw would then have drawn the part after
// that drawing, on top of it. Drawings of the part's own layer or above
// leave it: they come after it in a full draw too. Every primitive of the
// renderer reports its box here before it paints.
//
// Callers hold the drawing lock, as for every drawing (base/drawing_lock.h).
#pragma once

#include <cstddef>
#include <cstdint>

// The layers of a full draw, lowest first.
inline constexpr int FB_LAYER_BASE = 0;       // menus, and drawing outside any scope
inline constexpr int FB_LAYER_INSTRUMENT = 1; // the rose, the tape and the target marker
inline constexpr int FB_LAYER_COURSE = 2;     // the course part on the rose
inline constexpr int FB_LAYER_TEXT = 3;       // texts drawn once (FbPrintfOnce)

// A part as its drawer holds it: a handle to the renderer's record.
struct FbShown {
    std::int32_t id = -1;
    std::uint32_t stamp = 0;
};

// Notes the part as shown in the box at the current scope's layer.
void FbRemember(FbShown& part, int left, int top, int right, int bottom);
// Whether the part still shows what it was remembered with.
inline bool FbStillShown(const FbShown& part);
void FbForget(FbShown& part);

namespace fbshown {
// The parts of a higher layer whose boxes meet the scope's box: only they
// can be drawn over by a drawing within it.
inline constexpr int SCOPE_CANDIDATES = 8;
struct Scope {
    int layer = FB_LAYER_BASE;
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    bool wholeScreen = true; // no box: every part is a candidate
    // Drawing within the box stays in this disc: the parts the disc meets
    // are the candidates.
    bool disc = false;
    int cx = 0;
    int cy = 0;
    int r = 0;
    bool overflow = false;   // more candidates than listed: every part is one
    int candidates = 0;
    std::int32_t candidate[SCOPE_CANDIDATES] {};
    // What a drawing asks of the record, from the fields above.
    enum : std::uint8_t { CHECK_ALWAYS, CHECK_OUTSIDE_THE_BOX, CHECK_NEVER } check = CHECK_ALWAYS;
};
} // namespace fbshown

// Drawing on top of everything, for the life of the scope: the texts drawn
// once. It draws over no remembered part.
class FbDrawingOnTop {
public:
    inline FbDrawingOnTop();
    inline ~FbDrawingOnTop();
    FbDrawingOnTop(const FbDrawingOnTop&) = delete;
    FbDrawingOnTop& operator=(const FbDrawingOnTop&) = delete;

private:
    int outerLayer_;
    decltype(fbshown::Scope::check) outerCheck_;
};

// Drawing of one layer within a box (edges included), for the life of the
// scope; scopes nest. Outside any scope drawings are of FB_LAYER_BASE.
class FbDrawing {
public:
    FbDrawing(int layer, int left, int top, int right, int bottom);
    // Drawing that stays within the disc (its box the disc's).
    FbDrawing(int layer, int cx, int cy, int r);
    ~FbDrawing();
    FbDrawing(const FbDrawing&) = delete;
    FbDrawing& operator=(const FbDrawing&) = delete;

private:
    fbshown::Scope outer_;
    std::uint32_t remembered_;
};

// For the renderer: a primitive paints within the box (edges included), or
// in the disc; the screen was cleared.
namespace fbshown {
// The record's table: a part's box, layer and the stamp its drawer holds (0:
// the entry is free).
struct Part {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    int layer = 0;
    std::uint32_t stamp = 0;
};
// The navigation screen remembers some thirty parts; a part beyond the
// table is never taken as shown and so is drawn every time.
inline constexpr std::size_t PARTS = 64;
struct Record {
    Part parts[PARTS] {};
    std::size_t used = 0; // entries [0, used) may hold parts
    std::uint32_t nextStamp = 1;
    std::uint32_t remembered = 0; // parts remembered anew or moved, modulo 2^32
};
extern Record record;
extern Scope scope;
void drawnOverSlow(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
void discDrawnOverSlow(std::int64_t cx, std::int64_t cy, std::int64_t r);
inline bool needsCheck(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
{
    const Scope& s = scope;
    if (s.check != Scope::CHECK_OUTSIDE_THE_BOX) {
        return s.check == Scope::CHECK_ALWAYS;
    }
    return left < s.left || top < s.top || right > s.right || bottom > s.bottom;
}
inline void drawnOver(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
{
    if (needsCheck(left, top, right, bottom)) {
        drawnOverSlow(left, top, right, bottom);
    }
}
inline void discDrawnOver(std::int64_t cx, std::int64_t cy, std::int64_t r)
{
    if (needsCheck(cx - r, cy - r, cx + r, cy + r)) {
        discDrawnOverSlow(cx, cy, r);
    }
}
void cleared();
} // namespace fbshown

inline bool FbStillShown(const FbShown& part)
{
    const fbshown::Record& r = fbshown::record;
    return part.stamp != 0 && static_cast<std::uint32_t>(part.id) < r.used
        && r.parts[static_cast<std::size_t>(part.id)].stamp == part.stamp;
}

inline FbDrawingOnTop::FbDrawingOnTop()
    : outerLayer_(fbshown::scope.layer)
    , outerCheck_(fbshown::scope.check)
{
    fbshown::scope.layer = FB_LAYER_TEXT;
    fbshown::scope.check = fbshown::Scope::CHECK_NEVER;
}

inline FbDrawingOnTop::~FbDrawingOnTop()
{
    fbshown::scope.layer = outerLayer_;
    fbshown::scope.check = outerCheck_;
}
