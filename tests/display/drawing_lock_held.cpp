// SPDX-License-Identifier: GPL-2.0-or-later
// The tests of this program draw and flush on their own thread, as the main
// thread does for a picture: each one runs with the fix-and-drawing lock
// held, from before its set-up to after its tear-down.
#include "gps/gps.h"

#include <gtest/gtest.h>

namespace {

class DrawingLockHeld : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& /*test*/) override { gps.mutex.lock(); }
    void OnTestEnd(const ::testing::TestInfo& /*test*/) override { gps.mutex.unlock(); }
};

const bool held = (::testing::UnitTest::GetInstance()->listeners().Append(new DrawingLockHeld), true);

} // namespace
