// SPDX-License-Identifier: GPL-2.0-or-later
// The card's start script: runs the program from the card, or from a copy in
// a place that can run programs when the card cannot, and ends with the
// program's own exit status. A stand-in program reports where it ran from.
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

class StartScript : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(card);
        fs::copy_file(PELMARINDOVE_SOURCE_DIR "/scripts/card-files/start.sh", card + "/start.sh");
        fs::create_directories(scratch);
    }

    // A program that prints the path it was started as and ends with status 7.
    void placeProgram(mode_t mode)
    {
        testutil::writeFile(card + "/pelmarindove", "#!/bin/sh\necho \"ran $0\"\nexit 7\n");
        chmod((card + "/pelmarindove").c_str(), mode);
    }

    Outcome start()
    {
        std::string command = "TMPDIR='" + scratch + "' sh '" + card + "/start.sh' 2>&1";
        std::FILE* out = popen(command.c_str(), "r");
        Outcome outcome;
        if (out == nullptr) {
            return outcome;
        }
        std::array<char, 256> buffer {};
        while (std::fgets(buffer.data(), buffer.size(), out) != nullptr) {
            outcome.output += buffer.data();
        }
        int status = pclose(out);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return outcome;
    }

    testutil::TempDir work;
    std::string card = work / "sdcard/Pelmarindove";
    std::string scratch = work / "tmp";
};

TEST_F(StartScript, RunsTheProgramFromTheCardAndKeepsItsStatus)
{
    placeProgram(0755);
    Outcome outcome = start();
    EXPECT_EQ(outcome.status, 7);
    EXPECT_EQ(outcome.output, "ran " + card + "/pelmarindove\n");
}

TEST_F(StartScript, ACardThatCannotRunProgramsRunsACopyAndRemovesIt)
{
    placeProgram(0644);
    Outcome outcome = start();
    EXPECT_EQ(outcome.status, 7);
    ASSERT_EQ(outcome.output.rfind("ran " + scratch + "/pelmarindove.", 0), 0u) << outcome.output;
    EXPECT_TRUE(fs::is_empty(scratch)) << "the copy stays behind";
    EXPECT_EQ(fs::status(card + "/pelmarindove").permissions() & fs::perms::owner_exec, fs::perms::none)
        << "the card's file is left as it was";
}

TEST_F(StartScript, AMissingProgramIsSaid)
{
    Outcome outcome = start();
    EXPECT_EQ(outcome.status, 127);
    EXPECT_EQ(outcome.output, "start.sh: " + card + "/pelmarindove is missing\n");
}

} // namespace
