// SPDX-License-Identifier: GPL-2.0-or-later
// The renderer's flush and the instrument's operations stop a program whose
// thread calls them without the fix-and-drawing lock, in the builds with the
// checks: here the test's thread holds it, and another thread draws.
#include "display/fb.h"
#include "display/hsi.h"
#include "support/fbprobe.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace {

struct Operation {
    const char* name;
    std::function<void()> call;
};

const Operation OPERATIONS[] = {
    {"FbFlush", [] { FbFlush(); }},
    {"HsiDraw", [] { HsiDraw(10, 20, 100, false, true, 30); }},
    {"HsiUpdateTrack", [] { HsiUpdateTrack(11); }},
    {"HsiUpdateNav", [] { HsiUpdateNav(21, 90, true, 31); }},
    {"HsiShowNav", [] { HsiShowNav(21, 90, true, 31); }},
    {"HsiHoldCourse", [] { HsiHoldCourse(); }},
    {"HsiReleaseCourse", [] { HsiReleaseCourse(); }},
    {"HsiDrawAltitude", [] { HsiDrawAltitude(1500); }},
    {"HsiDrawTargetAlt", [] { HsiDrawTargetAlt(1600); }},
};

} // namespace

TEST(DrawingLockDeathTest, EachCheckedOperationNeedsItOnTheCallingThread)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the checks are off with NDEBUG";
#endif
    testutil::FbScreen fb(480, 272);
    ASSERT_TRUE(fb.started());
    HsiDraw(10, 20, 100, false, true, 30);
    for (const Operation& op : OPERATIONS) {
        SCOPED_TRACE(op.name);
        op.call(); // the test's thread holds the lock
        EXPECT_DEATH(std::thread(op.call).join(), std::string(op.name) + ": called without the drawing lock held");
    }
}
