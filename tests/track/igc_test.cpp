// SPDX-License-Identifier: GPL-2.0-or-later
// The records of the IGC flight log, line by line, against values worked
// out by hand, and through the tests' own reader of the record grammar.
#include "track/igc.h"

#include "support/igc_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

// A header with only its date and ID: every setting absent.
IgcHeader dated(int year, int month, int day, const char* uniqueId)
{
    IgcHeader header;
    header.year = year;
    header.month = month;
    header.day = day;
    header.uniqueId = uniqueId;
    return header;
}

// Builds the string from the returned length, so the comparison covers the closing CR LF and does
// not rely on a terminator.
std::string bRecord(const IgcFix& fix)
{
    char line[IGC_LINE_MAX];
    std::size_t length = igcBRecord(fix, line, sizeof line);
    return std::string(line, length);
}

TEST(IgcRecords, BRecordsRoundToThousandthsOfMinutes)
{
    struct Case {
        IgcFix fix;
        const char* expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Minutes that round to 60.000 must carry: 47.99999999 is 47 degrees 59.9999994', written as
    // 4800000N and not 4760000N. The hemisphere follows the sign even when the value rounds to
    // zero, hence 00000000W. A negative altitude spends one of its five characters on the sign, so
    // -12.4 gives -0012 and the lower end is -9999. Satellite counts are held to 00 to 99.
    const Case cases[] = {
        // 48°07.038' N, 11°31.000' E, 3D, 545 m, 8 satellites
        {{9, 5, 7, 48.1173, 11.516666666, true, 545.4, 8}, "B0905074807038N01131000EA000000054508\r\n"},
        // south and west, a 2D fix, below the sea, one satellite
        {{23, 59, 59, -33.5, -70.25, false, -12.4, 1}, "B2359593330000S07015000WV00000-001201\r\n"},
        // 0.0000005' short of a whole degree rounds up into the degree
        {{0, 0, 0, 47.99999999, -0.000001, true, 0.5, 12}, "B0000004800000N00000000WA000000000112\r\n"},
        // altitudes beyond five characters are held at the ends; NaN is 0
        {{12, 0, 0, 0.0, 179.9999999, true, 123456.0, 100}, "B1200000000000N18000000EA000009999999\r\n"},
        {{12, 0, 0, 10.0, 20.0, true, -20000.0, -3}, "B1200001000000N02000000EA00000-999900\r\n"},
        {{12, 0, 0, 10.0, 20.0, true, nan, 4}, "B1200001000000N02000000EA000000000004\r\n"},
    };
    for (const Case& c : cases) {
        const std::string line = bRecord(c.fix);
        EXPECT_EQ(line, c.expected) << c.fix.latDeg << " " << c.fix.lonDeg << " " << c.fix.altMeters;
        // The reader checks a whole log, so the lone B record is put behind a minimal header.
        testutil::IgcLog log = testutil::readIgc(igcHeaderText(dated(2026, 6, 20, "ABC")) + line);
        // The message after << is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(log.errors.empty()) << line << log.errors.front();
    }
}

TEST(IgcRecords, TheHeaderDeclaresTheFlightAndTheRecorder)
{
    // The initializers go by position, with flight number 3 after the date. The CR and LF in the
    // pilot's name each become a blank, hence two blanks before the X; left in, they would break
    // the header line in two.
    IgcHeader header {2026, 6, 20, 3, igcUniqueId("SN-0042\n"), "Anna Müller\r\nX", "Ikarus C42", "D-MABC", "1.0.0",
                      "GO 720"};
    const std::string text = igcHeaderText(header);
    testutil::IgcLog log = testutil::readIgc(text);
    ASSERT_TRUE(log.errors.empty()) << log.errors.front();
    // Nine characters are the A, XXX, the three of the ID and CR LF.
    EXPECT_EQ(text.substr(0, 9), "AXXX" + header.uniqueId + "\r\n");
    for (const char* expected : {"HFDTEDATE:200626,03", "HFPLTPILOTINCHARGE:Anna Mueller  X",
                                 "HFGTYGLIDERTYPE:Ikarus C42", "HFGIDGLIDERID:D-MABC", "HFDTMGPSDATUM:WGS84",
                                 "HFRFWFIRMWAREVERSION:1.0.0", "HFRHWHARDWAREVERSION:GO 720",
                                 "HFFTYFRTYPE:Pelmarindove,Pelmarindove 1.0.0", "HFALGALTGPS:GEO"}) {
        EXPECT_NE(std::find(log.headers.begin(), log.headers.end(), expected), log.headers.end()) << expected << "\n"
                                                                                                  << text;
    }
    EXPECT_NE(text.find("\r\nHFPRSPRESSALTSENSOR:NONE,NO PRESSURE SENSOR,PRESSURE ALTITUDE 00000\r\n"), std::string::npos);
    // One extension, SIU, in characters 36 and 37: the basic B record takes 35, and the two
    // satellite digits follow it.
    EXPECT_NE(text.find("\r\nI013637SIU\r\n"), std::string::npos);
    ASSERT_EQ(log.comments.size(), 1u);
    EXPECT_EQ(log.comments[0], "LXXXNOT SIGNED: NO G RECORD, THE RECORDER HAS NO APPROVED KEY");

    // Absent settings give empty values.
    testutil::IgcLog bare = testutil::readIgc(igcHeaderText(dated(2026, 1, 2, "0AZ")));
    EXPECT_TRUE(bare.errors.empty());
    // The line is still written when its setting is absent, ending right after the colon.
    EXPECT_NE(std::find(bare.headers.begin(), bare.headers.end(), "HFPLTPILOTINCHARGE:"), bare.headers.end());
}

TEST(IgcRecords, UniqueIdAndLongFileName)
{
    const std::string id = igcUniqueId("SN-0042\n");
    ASSERT_EQ(id.size(), 3u);
    // Digits and capitals only, so the ID fits both the A record and the file name.
    for (char c : id) {
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << id;
    }
    EXPECT_EQ(igcUniqueId("sn 0042"), id) << "case, blanks and the line feed do not count";
    EXPECT_NE(igcUniqueId("SN-0043\n"), id);
    EXPECT_EQ(igcFileName(2026, 6, 20, "K7Q", 1), "2026-06-20-XXX-K7Q-01.igc");
    // An ID of digits stays text and keeps its zeros.
    EXPECT_EQ(igcFileName(2027, 12, 31, "000", 42), "2027-12-31-XXX-000-42.igc");
}

TEST(IgcRecords, LRecordsArePrintable)
{
    char line[IGC_LINE_MAX];
    std::size_t length = igcLRecord("RECORDING PAUSED\n", line, sizeof line);
    // The trailing line feed leaves nothing behind, not even a blank before the CR LF.
    EXPECT_EQ(std::string(line, length), "LXXXRECORDING PAUSED\r\n");
    // LXXXX with CR LF needs seven characters; with room for five the result is length 0, not a
    // shortened record.
    EXPECT_EQ(igcLRecord("X", line, 5), 0u) << "a line that does not fit is not written";
}

} // namespace
