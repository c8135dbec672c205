// SPDX-License-Identifier: GPL-2.0-or-later
// The record of remembered parts: a small table of boxes, each with the
// stamp its drawer holds. Forgetting a part clears its stamp, so the
// drawer's handle no longer matches; an entry without a stamp is free.
#include "display/shown.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

using fbshown::Part;
using fbshown::PARTS;
fbshown::Record& record = fbshown::record;

// Edges count as part of both boxes, so boxes that share one column or row meet; a box whose right
// is below its left by one can still pass.
bool meets(const Part& p, std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
{
    return p.left <= right && left <= p.right && p.top <= bottom && top <= p.bottom;
}

// Whether the disc reaches into the part's box.
bool discMeets(const Part& p, std::int64_t cx, std::int64_t cy, std::int64_t r)
{
    // The distance from the centre to the nearest point of the box, zero where the centre lies
    // between the edges: with columns 10 to 20 and cx 25 it is max(-15, 0, 5) = 5.
    const std::int64_t dx = std::max<std::int64_t>({p.left - cx, 0, cx - p.right});
    const std::int64_t dy = std::max<std::int64_t>({p.top - cy, 0, cy - p.bottom});
    return dx * dx + dy * dy <= r * r;
}

bool isCandidate(const Part& p, const fbshown::Scope& s)
{
    // A part of the scope's own layer fails the strict comparison, so siblings never forget one
    // another.
    return p.stamp != 0 && p.layer > s.layer
        && (s.disc ? discMeets(p, s.cx, s.cy, s.r) : meets(p, s.left, s.top, s.right, s.bottom));
}

void addCandidate(fbshown::Scope& s, std::size_t id)
{
    if (s.candidates == fbshown::SCOPE_CANDIDATES) {
        // The list is now incomplete, so drawnOverSlow must go through the whole table instead.
        s.overflow = true;
    } else {
        s.candidate[s.candidates++] = static_cast<std::int32_t>(id);
    }
}

// The candidates of the last scopes, kept while no part was remembered
// anew, moved or freed: the drawers open the same few scopes every fix.
struct KnownScope {
    // Holds the list and its check together. FbForget leaves the remembered count alone, so a kept
    // list may name a freed entry; drawnOverSlow tests the stamp again for that reason.
    fbshown::Scope scope;
    std::uint32_t remembered = 0;
    bool valid = false;
};
std::array<KnownScope, 8> knownScopes;
std::size_t knownNext = 0;

bool sameScope(const fbshown::Scope& a, const fbshown::Scope& b)
{
    return a.layer == b.layer && a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom
        && a.disc == b.disc && a.cx == b.cx && a.cy == b.cy && a.r == b.r;
}

void setCheck(fbshown::Scope& s)
{
    using S = fbshown::Scope;
    // With no candidates, a drawing inside the box can meet no higher part, so only one that
    // leaves the box needs the table.
    s.check = s.layer >= FB_LAYER_TEXT               ? S::CHECK_NEVER
        : s.wholeScreen || s.overflow || s.candidates > 0 ? S::CHECK_ALWAYS
                                                          : S::CHECK_OUTSIDE_THE_BOX;
}

void listCandidates(fbshown::Scope& s)
{
    s.candidates = 0;
    s.overflow = false;
    if (s.wholeScreen || s.layer >= FB_LAYER_TEXT) {
        setCheck(s);
        return; // every part is one, or none lies above
    }
    for (const KnownScope& k : knownScopes) {
        if (k.valid && k.remembered == record.remembered && sameScope(k.scope, s)) {
            s = k.scope;
            return;
        }
    }
    for (std::size_t i = 0; i < record.used; ++i) {
        if (isCandidate(record.parts[i], s)) {
            addCandidate(s, i);
        }
    }
    setCheck(s);
    // Stored after setCheck, so that a later hit restores the check as well. The slots are filled
    // in turn, the ninth new scope replacing the first.
    knownScopes[knownNext] = {s, record.remembered, true};
    knownNext = (knownNext + 1) % knownScopes.size();
}

} // namespace

namespace fbshown {

Scope scope;
Record record;

void drawnOverSlow(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
{
    const Scope& s = scope;
    // The list covers only parts that meet the scope's box, so a drawing that leaves it cannot
    // rely on the list.
    const bool inside = !s.wholeScreen && left >= s.left && top >= s.top && right <= s.right && bottom <= s.bottom;
    if (inside && !s.overflow) {
        for (int k = 0; k < s.candidates; ++k) {
            Part& p = record.parts[static_cast<std::size_t>(s.candidate[k])];
            // A listed entry may since have been freed and taken by a part of the scope's own
            // layer, so stamp and layer are tested again.
            if (p.stamp != 0 && p.layer > s.layer && meets(p, left, top, right, bottom)) {
                p.stamp = 0;
            }
        }
        return;
    }
    for (std::size_t i = 0; i < record.used; ++i) {
        Part& p = record.parts[i];
        if (p.stamp != 0 && p.layer > s.layer && meets(p, left, top, right, bottom)) {
            p.stamp = 0;
        }
    }
}

void discDrawnOverSlow(std::int64_t cx, std::int64_t cy, std::int64_t r)
{
    const Scope& s = scope;
    for (std::size_t i = 0; i < record.used; ++i) {
        Part& p = record.parts[i];
        if (p.stamp != 0 && p.layer > s.layer && discMeets(p, cx, cy, r)) {
            p.stamp = 0;
        }
    }
}

void cleared()
{
    for (std::size_t i = 0; i < record.used; ++i) {
        record.parts[i].stamp = 0;
    }
    // nextStamp is not reset: a handle from before the clearing cannot match a new part in the
    // same entry. Raising the count below also outdates the known scopes.
    record.used = 0;
    ++record.remembered;
    scope.candidates = 0;
    scope.overflow = false;
    setCheck(scope);
}

} // namespace fbshown

namespace {

void enterScope(int layer, int left, int top, int right, int bottom, bool disc, int cx, int cy, int r)
{
    fbshown::Scope& s = fbshown::scope;
    s.layer = layer;
    s.left = left;
    s.top = top;
    s.right = right;
    s.bottom = bottom;
    s.wholeScreen = false;
    s.disc = disc;
    s.cx = cx;
    s.cy = cy;
    s.r = r;
    listCandidates(s);
}

} // namespace

FbDrawing::FbDrawing(int layer, int left, int top, int right, int bottom)
    : outer_(fbshown::scope)
    , remembered_(record.remembered)
{
    enterScope(layer, left, top, right, bottom, false, 0, 0, 0);
}

FbDrawing::FbDrawing(int layer, int cx, int cy, int r)
    : outer_(fbshown::scope)
    , remembered_(record.remembered)
{
    enterScope(layer, cx - r, cy - r, cx + r, cy + r, true, cx, cy, r);
}

FbDrawing::~FbDrawing()
{
    // Scopes must end in the reverse order of their opening, or the wrong one is put back.
    fbshown::scope = outer_;
    // Parts remembered inside may lie above the outer scope: listed again.
    if (remembered_ != record.remembered) {
        listCandidates(fbshown::scope);
    }
}

void FbRemember(FbShown& part, int left, int top, int right, int bottom)
{
    fbshown::Scope& s = fbshown::scope;
    Part* entry = nullptr;
    std::size_t id = 0;
    // A live handle keeps its entry and is rewritten in place when its box or layer changes.
    if (FbStillShown(part)) {
        id = static_cast<std::size_t>(part.id);
        const Part& p = record.parts[id];
        if (p.left == left && p.top == top && p.right == right && p.bottom == bottom && p.layer == s.layer) {
            return; // remembered as it stands
        }
    } else {
        // Takes the lowest free entry; if none is free below used, id ends at used, the next
        // unused one.
        while (id < record.used && record.parts[id].stamp != 0) {
            ++id;
        }
        if (id == PARTS) {
            // The table is full: an empty handle makes FbStillShown false, so the drawer paints
            // again.
            part = {};
            return;
        }
        record.used = std::max(record.used, id + 1);
    }
    entry = &record.parts[id];
    const std::uint32_t stamp = record.nextStamp++;
    // Zero marks a free entry, so the counter skips it on wrapping.
    if (record.nextStamp == 0) {
        record.nextStamp = 1;
    }
    ++record.remembered;
    *entry = {left, top, right, bottom, s.layer, stamp};
    part = {static_cast<std::int32_t>(id), stamp};
    // Remembered at the scope's own layer: never a candidate of its scope.
}

void FbForget(FbShown& part)
{
    // A handle that no longer matches must not clear the entry, which may hold another part by
    // now.
    if (FbStillShown(part)) {
        record.parts[static_cast<std::size_t>(part.id)].stamp = 0;
    }
    part = {};
}
