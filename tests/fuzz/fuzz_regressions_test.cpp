// SPDX-License-Identifier: GPL-2.0-or-later
// Every input the fuzz targets ever found, fed through the same entry points
// in the regular build: fuzz/regressions/TARGET/ holds them, one file each,
// named as libFuzzer wrote them. The real data the targets start from is
// replayed the same way, so the entry points themselves stay sound.
#include "fuzz_inputs.h"

#include "support/testutil.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Input = std::function<void(const std::uint8_t*, std::size_t)>;

// The regular files of a folder in name order, READMEs and dot files left
// out; none when it is absent.
std::vector<fs::path> filesIn(const fs::path& dir, const std::function<bool(const fs::path&)>& wanted)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.rfind("README", 0) != 0 && name[0] != '.' && wanted(e.path())) {
            files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool any(const fs::path&) { return true; }

void feed(const Input& input, const fs::path& file)
{
    SCOPED_TRACE(file.string());
    const std::string bytes = testutil::readFile(file.string());
    // An input that fails aborts the test program, named by the trace above.
    input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void replayFound(const char* target, const Input& input)
{
    const fs::path dir = fs::path(PELMARINDOVE_SOURCE_DIR) / "fuzz" / "regressions" / target;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    for (const fs::path& file : filesIn(dir, any)) {
        feed(input, file);
    }
}

} // namespace

TEST(FuzzRegressions, FoundNmeaInputs) { replayFound("nmea", fuzzinput::nmea); }
TEST(FuzzRegressions, FoundFlightPlans) { replayFound("flightplan", fuzzinput::flightPlan); }
TEST(FuzzRegressions, FoundConfigFiles) { replayFound("config", fuzzinput::config); }
TEST(FuzzRegressions, FoundAirspaceFiles) { replayFound("airspace", fuzzinput::airspace); }
TEST(FuzzRegressions, FoundWaypointFiles) { replayFound("waypoints", fuzzinput::waypoints); }

TEST(FuzzRegressions, SeedsPassTheEntryPoints)
{
    REQUIRE_TESTDATA("nmea", "gpx", "airspace/france.txt");
    const fs::path data = testutil::testdataDir();
    const fs::path card = fs::path(PELMARINDOVE_SOURCE_DIR) / "demo" / "card";
    const std::vector<fs::path> logs
        = filesIn(data / "nmea", [](const fs::path& f) { return f.extension() != ".chk" && f.extension() != ".csv"; });
    ASSERT_FALSE(logs.empty());
    for (const fs::path& log : logs) {
        feed(fuzzinput::nmea, log);
    }
    auto isGpx = [](const fs::path& f) {
        std::string ext = f.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        return ext == ".gpx";
    };
    for (const fs::path& dir : {data / "gpx", card / "Routes"}) {
        for (const fs::path& plan : filesIn(dir, isGpx)) {
            feed(fuzzinput::flightPlan, plan);
        }
    }
    feed(fuzzinput::config, card / "config.xml");
    feed(fuzzinput::airspace, data / "airspace" / "france.txt");
    feed(fuzzinput::waypoints, fs::path(PELMARINDOVE_SOURCE_DIR) / "fuzz" / "waypoints_seed.cup");
}
