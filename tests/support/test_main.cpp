// SPDX-License-Identifier: GPL-2.0-or-later
// The entry point of every test program: the core wired as the program's
// start-up wires it (the fix fan-out installed, the drawing checked against
// the fix-and-drawing lock), then the tests.
#include "fix/fanout.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    installFixFanOut();
    return RUN_ALL_TESTS();
}
