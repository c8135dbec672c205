// SPDX-License-Identifier: GPL-2.0-or-later
// The device program itself: no arguments, no environment, the paths as written.
#include "platform/platform.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

// Runs the device program through a shell pipe on a machine without the card folder and checks
// that its whole output is one error line and its exit status 1.
TEST(DeviceProgram, WithoutTheMemoryCardItSaysSoAndEndsWithStatusOne)
{
    if (std::filesystem::exists(BASE_DIR)) {
        GTEST_SKIP() << "this machine has a " << BASE_DIR << "; the device program would use it";
    }
    // popen passes on standard output alone, so 2>&1 is needed to catch a message on standard
    // error as well.
    std::FILE* out = popen((testutil::programCommand(PELMARINDOVE_DEVICE_PROGRAM) + " 2>&1").c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    std::array<char, 256> buffer {};
    while (std::fgets(buffer.data(), buffer.size(), out) != nullptr) {
        text += buffer.data();
    }
    int status = pclose(out);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(text, "ERROR: Unable to create the logFile file!\n");
}

} // namespace
