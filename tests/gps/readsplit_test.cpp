// SPDX-License-Identifier: GPL-2.0-or-later
// Real receivers' logs fed as one read and as reads of every size a serial
// line delivers: the gps record after each batch is the same either way.
#include "nmea_fixture.h"

#include "gps/gps.h"
#include "gps/nmea.h"
#include "support/testutil.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string>* batchRecords = nullptr;

void recordBatch() { batchRecords->push_back(gpstest::recordText()); }

struct Replay {
    std::vector<std::string> batches; // the record as each batch is complete
    std::string end;                  // the record after the last read
    int mostSatsUsed = 0;
};

// Feeds the log in reads of the sizes that readSize gives.
Replay replay(const std::string& log, const std::function<std::size_t()>& readSize)
{
    gpstest::resetGps();
    Replay r;
    batchRecords = &r.batches;
    setNmeaBatchDoneHook(recordBatch);
    for (std::size_t at = 0; at < log.size();) {
        std::size_t n = std::min(readSize(), log.size() - at);
        parseNmeaBuffer(log.data() + at, static_cast<long>(n));
        at += n;
        r.mostSatsUsed = std::max<int>(r.mostSatsUsed, gps.satsUsed);
    }
    setNmeaBatchDoneHook(nullptr);
    batchRecords = nullptr;
    r.end = gpstest::recordText();
    return r;
}

// The copies with CR LF throughout where the original has bare line feeds.
const char* const LOGS[] = {
    "NmeaSampleData.head5604.crlf.nmea",
    "TrimbleR2SampleData.crlf.nmea",
    "backfilldate.crlf.nmea",
    "bt451.crlf.nmea",
    "nl2008u.crlf.nmea",
    "quectel-eg25-g.crlf.nmea",
    "gp-320fw-2019-04-07-coldboot.log",
    "myguide-3100.log",
    "nmea-rtk.log",
    "rst39.log",
    "ublox-8.log",
    "ublox-zed-f9p-nmea.log",
};

void expectSameRecords(const Replay& whole, const Replay& split)
{
    ASSERT_EQ(split.batches.size(), whole.batches.size());
    for (std::size_t i = 0; i < whole.batches.size(); ++i) {
        // The first difference says it all; the rest would follow from it.
        ASSERT_EQ(split.batches[i], whole.batches[i]) << "after batch " << i;
    }
    EXPECT_EQ(split.end, whole.end) << "at the end";
}

} // namespace

TEST(NmeaReadSplit, RecordAfterEachBatchIsTheSameForAnyReadSizes)
{
    std::vector<std::string> files;
    for (const char* name : LOGS) {
        files.push_back(std::string("nmea/") + name);
    }
    REQUIRE_TESTDATA(files);
    const std::string dir = testutil::testdataDir() + "/nmea/";
    for (const char* name : LOGS) {
        SCOPED_TRACE(name);
        const std::string log = testutil::readFile(dir + name);
        ASSERT_FALSE(log.empty());
        const Replay whole = replay(log, [&] { return log.size(); });
        ASSERT_FALSE(whole.batches.empty());
        for (std::size_t size : {1, 64}) {
            SCOPED_TRACE(testing::Message() << "reads of " << size << " bytes");
            expectSameRecords(whole, replay(log, [size] { return size; }));
        }
        for (unsigned seed = 1; seed <= 8; ++seed) {
            SCOPED_TRACE(testing::Message() << "random reads of 1 to 300 bytes, seed " << seed);
            std::mt19937 random(seed);
            std::uniform_int_distribution<std::size_t> size(1, 300);
            expectSameRecords(whole, replay(log, [&] { return size(random); }));
        }
    }
}

// A serial receiver at 4,800 or 9,600 baud gives a few dozen bytes per read;
// the satellites used of every log that reports them still arrive.
TEST(NmeaReadSplit, SatellitesUsedArriveInShortReads)
{
    const char* const logs[] = {"quectel-eg25-g.crlf.nmea", "NmeaSampleData.head5604.crlf.nmea", "bt451.crlf.nmea",
                                "nl2008u.crlf.nmea", "ublox-8.log", "myguide-3100.log", "TrimbleR2SampleData.crlf.nmea"};
    std::vector<std::string> files;
    for (const char* name : logs) {
        files.push_back(std::string("nmea/") + name);
    }
    REQUIRE_TESTDATA(files);
    const std::string dir = testutil::testdataDir() + "/nmea/";
    for (const char* name : logs) {
        const std::string log = testutil::readFile(dir + name);
        EXPECT_GT(replay(log, [] { return std::size_t {64}; }).mostSatsUsed, 0) << name;
    }
}
