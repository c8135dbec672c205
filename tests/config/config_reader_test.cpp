// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/config_reader.h"

#include "base/log.h"
#include "config/config.h"
#include "platform/platform.h"
#include "support/testutil.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// The whole log of a file whose root is empty, in the order the reader reports it. Tests compare
// it as one string, and one cuts off its first line, so the aircraft warning has to stay first.
// Elements that may be missing without a word, such as pilot and airspace, have no line here.
const std::string ALL_MISSING = "WARNING: no aircraft configuration found, using default values.\n"
                                "WARNING: no speeds and distances measure units configuration found, using default values.\n"
                                "WARNING: no navigator configuration found, using default values.\n"
                                "WARNING: no track recorder configuration found, using default values.\n"
                                "WARNING: no color schema found, using default colors.\n"
                                "WARNING: no GPS receiver configuration found, using default values.\n";

// Runs the reader against a card directory of its own. The reader's results land in globals,
// config and statusLine, and in the log file, so the fixture resets all three around each test,
// and load() hands back the log of one read as a string.
class ConfigReaderTest : public ::testing::Test {
protected:
    // Built before SetUp runs, as the log opened there is later read back from this root's card.
    testutil::DeviceRoot root;

    void SetUp() override
    {
        // config is global and would otherwise carry the values of the test before into this one.
        config = Config{};
        clearStatusMessage();
        ASSERT_TRUE(logOpen());
    }

    void TearDown() override
    {
        clearStatusMessage();
        logClose();
        // The device name is a heap string held by a plain pointer. It is freed before config is
        // overwritten, since after that nothing would point to it, and the fresh Config leaves no
        // dangling pointer for the next test.
        std::free(config.gpsDevName);
        config = Config{};
    }

    // Reads the given file (none when empty) and returns what was logged.
    std::string load(const std::string& content)
    {
        // The status line keeps the first message it gets, so an old one would hide what this read
        // reports.
        clearStatusMessage();
        // An empty string leaves the card as it is: with no file on a new card, or with whatever
        // was put at config.xml before the call. A test that wants a file without content has to
        // pass at least a blank.
        if (!content.empty()) {
            testutil::writeFile(root.card("config.xml"), content);
        }
        loadConfig();
        // Closed before it is read, so that all lines are in the file, then opened again for the
        // next call. Each opening starts an empty log: tests that load several times expect only
        // the lines of the latest read.
        logClose();
        std::string text = testutil::readFile(root.card("log.txt"));
        logOpen();
        return text;
    }

    // A null text means no message. It is turned into a word because a std::string cannot be made
    // from a null pointer.
    static std::string statusText() { return statusLine.text != nullptr ? statusLine.text : "(none)"; }

    static std::string withRoot(const std::string& body)
    {
        return "<?xml version=\"1.0\"?>\n<PelmarindoveConfig>\n" + body + "</PelmarindoveConfig>\n";
    }

    // Compares the global config with a fresh Config, so a changed default needs no change here.
    // The course reference, the airspace settings and the pilot and aircraft names are not part of
    // it; the tests about them check them directly.
    static void expectDefaults()
    {
        Config d;
        EXPECT_EQ(config.distUnit, d.distUnit);
        EXPECT_EQ(config.trackErrUnit, d.trackErrUnit);
        EXPECT_EQ(config.speedUnit, d.speedUnit);
        EXPECT_EQ(config.vertSpeedUnit, d.vertSpeedUnit);
        EXPECT_EQ(config.cruiseSpeed, d.cruiseSpeed);
        EXPECT_EQ(config.stallSpeed, d.stallSpeed);
        EXPECT_EQ(config.fuelConsumption, d.fuelConsumption);
        EXPECT_EQ(config.takeOffDiffAlt, d.takeOffDiffAlt);
        EXPECT_EQ(config.trackErrorTolerance, d.trackErrorTolerance);
        EXPECT_EQ(config.deptDistTolerance, d.deptDistTolerance);
        EXPECT_EQ(config.sunZenith, d.sunZenith);
        EXPECT_EQ(config.recordTimeInterval, d.recordTimeInterval);
        EXPECT_EQ(config.recordDistInterval, d.recordDistInterval);
        EXPECT_EQ(config.recordAutoStart, d.recordAutoStart);
        // A null pointer is the default device name. A test that read a name has to free and null
        // it before calling this.
        EXPECT_EQ(config.gpsDevName, nullptr);
        EXPECT_EQ(config.gpsBaudRate, d.gpsBaudRate);
        EXPECT_EQ(config.gpsDataBits, d.gpsDataBits);
        EXPECT_EQ(config.gpsStopBits, d.gpsStopBits);
        EXPECT_EQ(config.gpsParity, d.gpsParity);
        // Comparing the bytes takes in every colour at once, also one that is added to the scheme
        // later.
        EXPECT_EQ(std::memcmp(&config.colors, &d.colors, sizeof d.colors), 0);
    }
};

// The file is optional: without it the log says so and the pilot is not
// troubled. A file that is there but wrong is an error on the status line.
TEST_F(ConfigReaderTest, MissingOrWrongFileKeepsTheDefaults)
{
    EXPECT_EQ(load(""), "WARNING: configuration file not found: config.xml missing, using default settings.\n");
    expectDefaults();
    EXPECT_EQ(statusLine.text, nullptr);

    // The root's name is matched with its case: a small p makes it another element. Nothing under
    // it is read, so the cruise speed of 1 must not show up in the defaults checked next.
    EXPECT_EQ(load("<pelmarindoveConfig><aircraft><speeds cruise=\"1\"/></aircraft></pelmarindoveConfig>"),
              "ERROR: configuration file config.xml with root element wrong.\n");
    expectDefaults();
    EXPECT_EQ(statusText(), "ERROR: configuration file config.xml with root element wrong.");
    // The colours of the refused file are not read, so the message has the caution colour of the
    // built-in scheme.
    EXPECT_EQ(statusLine.color, ColorSchema {}.caution);
    EXPECT_EQ(statusLine.waiting, STATUS_ERROR);

    // The file of the load before has to go first, because a directory of the same name takes its
    // place. load("") then writes nothing and the reader meets the directory, which unlike a
    // missing file is an error.
    std::remove(root.card("config.xml").c_str());
    testutil::makeDirs(root.card("config.xml"));
    EXPECT_EQ(load(""), "ERROR: config.xml: Is a directory; default settings used.\n");
    EXPECT_EQ(statusText(), "ERROR: config.xml: Is a directory; default settings used.");
    expectDefaults();
}

// A file the XML parser refuses is read not at all: every setting keeps its
// default, also those before the fault, and the pilot reads where it is.
TEST_F(ConfigReaderTest, FileThatIsNotXmlSaysWhereAndKeepsEveryDefault)
{
    struct Case {
        const char* what;
        std::string content;
        const char* message;
    };
    const std::string head = "<?xml version=\"1.0\"?>\n<PelmarindoveConfig>\n";
    const Case cases[] = {
        {"element left open on line 7, found at the end tag that follows",
         head + "<aircraft>\n  <speeds cruise=\"150\"/>\n</aircraft>\n<navigator>\n  <takeOff diffAlt=\"40\">\n"
                "</navigator>\n</PelmarindoveConfig>\n",
         "ERROR: config.xml line 8: Start-end tags mismatch; default settings used."},
        {"value without quotes, CR LF lines",
         "<PelmarindoveConfig>\r\n<aircraft>\r\n<speeds cruise=150/>\r\n</aircraft>\r\n</PelmarindoveConfig>\r\n",
         "ERROR: config.xml line 3: Error parsing element attribute; default settings used."},
        {"a file cut short", head + "<aircraft><speeds cruise=\"150\"/>\n<fuel consumption=\"2",
         "ERROR: config.xml line 4: Error parsing element attribute; default settings used."},
        {"empty file", " ", "ERROR: config.xml line 1: No document element found; default settings used."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config = Config {};
        // The error is the whole log: a refused file brings no warnings about missing sections on
        // top.
        EXPECT_EQ(load(c.content), std::string(c.message) + "\n");
        EXPECT_EQ(statusText(), c.message);
        EXPECT_EQ(statusLine.color, ColorSchema {}.caution);
        EXPECT_EQ(statusLine.waiting, STATUS_ERROR);
        expectDefaults();
    }
}

// Every name the reader does not know is one warning with its line, in
// document order; the status line gets the first, in the warning colour
// the file sets.
TEST_F(ConfigReaderTest, UnknownNamesAreReportedWithTheirLines)
{
    std::string log = load("<?xml version=\"1.0\"?>\n"                                        // 1
                           "<PelmarindoveConfig version=\"2\">\n"                             // 2
                           "  <aircraft><speeds crusie=\"150\" Vs=\"60\"/><wings span=\"9\"/></aircraft>\n" // 3
                           "  <measureUnits><distances distanse=\"NM\"\n"                    // 4
                           "     trackError=\"ft\"/></measureUnits>\n"                       // 5
                           "  <navigater><takeOff diffAlt=\"1\"/></navigater>\n"               // 6
                           "  <!-- a comment --><colorSchema><colors warning=\"FFE0\"\n"        // 7
                           "    okay=\"07E0\"/></colorSchema>\n"                             // 8
                           "  <pilot name=\"A\" licence=\"x\"/>\n"                             // 9
                           "</PelmarindoveConfig>\n");
    // Missing elements are logged first, by section, and unknown names after them. A misspelled
    // element counts both ways: navigater is unknown and navigator is missing. What is inside an
    // unknown element is not looked at, so its takeOff gives no line.
    EXPECT_EQ(log, "WARNING: no fuel configuration found, using default values.\n"
                   "WARNING: no speeds measure units configuration found, using default values.\n"
                   "WARNING: no navigator configuration found, using default values.\n"
                   "WARNING: no track recorder configuration found, using default values.\n"
                   "WARNING: no GPS receiver configuration found, using default values.\n"
                   "WARNING: config.xml line 2: unknown attribute \"version\" of <PelmarindoveConfig>, ignored.\n"
                   "WARNING: config.xml line 3: unknown attribute \"crusie\" of <speeds>, ignored.\n"
                   "WARNING: config.xml line 3: unknown element <wings> in <aircraft>, ignored.\n"
                   "WARNING: config.xml line 4: unknown attribute \"distanse\" of <distances>, ignored.\n"
                   "WARNING: config.xml line 6: unknown element <navigater> in <PelmarindoveConfig>, ignored.\n"
                   "WARNING: config.xml line 8: unknown attribute \"okay\" of <colors>, ignored.\n"
                   "WARNING: config.xml line 9: unknown attribute \"licence\" of <pilot>, ignored.\n");
    // The missing fuel element was logged earlier but is not shown here: warnings about missing
    // elements go to the log alone, and the status line starts with the first unknown name.
    EXPECT_EQ(statusText(), "WARNING: config.xml line 2: unknown attribute \"version\" of <PelmarindoveConfig>, ignored.");
    EXPECT_EQ(statusLine.color, 0xFFE0);
    EXPECT_EQ(statusLine.waiting, STATUS_WARNING);
    // What is known beside the unknown names is read.
    EXPECT_EQ(config.cruiseSpeed, Config {}.cruiseSpeed);
    // Vs stands beside the misspelled crusie in the same element and is still taken, while the
    // cruise speed keeps its default.
    EXPECT_EQ(config.stallSpeed, 60.0);
    EXPECT_EQ(config.trackErrUnit, FT);
    // The unit came under the unknown name distanse, so the NM given there has no effect.
    EXPECT_EQ(config.distUnit, KM);
    // The takeOff element was read by nobody, as it sits inside the unknown navigater.
    EXPECT_EQ(config.takeOffDiffAlt, Config {}.takeOffDiffAlt);
    EXPECT_EQ(config.pilotName, "A");
}

TEST_F(ConfigReaderTest, EmptyRootReportsEachMissingElementOnce)
{
    // One line for each missing section and none for its children: without an aircraft element,
    // nothing is said about speeds or fuel.
    EXPECT_EQ(load(withRoot("")), ALL_MISSING);
    expectDefaults();
}

// Here the sections are present but empty, so the warnings move one level down, to the children. A
// missing child does not end the reading: the lines run on through all sections.
TEST_F(ConfigReaderTest, MissingChildrenAreReportedAndTheReaderGoesOn)
{
    std::string log = load(withRoot("<aircraft/><measureUnits/><navigator/><trackRecorder/>"
                                    "<colorSchema/><GPSreceiver/>"));
    // The GPSreceiver element holds its values as attributes and has no children to miss, so it
    // adds no line. The optional children, courses, autoStart and identity, add none either.
    EXPECT_EQ(log, "WARNING: no speeds configuration found, using default values.\n"
                   "WARNING: no fuel configuration found, using default values.\n"
                   "WARNING: no speeds measure units configuration found, using default values.\n"
                   "WARNING: no distances measure units configuration found, using default values.\n"
                   "WARNING: take off configuration found, using default values.\n"
                   "WARNING: no navigation parameters found, using default values.\n"
                   "WARNING: no sun zenith found, using default value.\n"
                   "WARNING: recording time and distnce intervals missing, using default values.\n"
                   "WARNING: in the color schema the colors are missing, using default colors.\n");
    expectDefaults();
}

// The sections and some of their children stand in another order than the reader logs them. This
// shows that elements are looked up by name, not by position.
TEST_F(ConfigReaderTest, EveryValueIsReadInAnyOrder)
{
    std::string log = load(withRoot(
        "<GPSreceiver devName=\"/dev/ttyS1\" baudRate=\"4800\" dataBits=\"7\" stopBits=\"2\" parity=\"2\"/>\n"
        "<colorSchema><colors background=\"0x001F\" compassRose=\"1f\" dirMarker=\"F800\" magneticDir=\"f800\""
        " routeIndicator=\"0XABCD\" cdi=\"12345\" cdiScale=\"  7\" bearing=\"nothex\" text=\"-1\"/></colorSchema>\n"
        "<trackRecorder><update timeInterval=\"2.5\" distanceInterval=\"25\"/></trackRecorder>\n"
        "<navigator><sunZenith angle=\"90.833\"/><navParameters trackErrorTolearnce=\"12\" deptDistTolerance=\"500\"/>"
        "<takeOff diffAlt=\"40\"/></navigator>\n"
        "<measureUnits><distances distance=\"nm\" trackError=\"Ft\"/><speeds horizontal=\"knots\" vertical=\"ms\"/>"
        "</measureUnits>\n"
        "<aircraft><fuel consumption=\"22.5\"/><speeds cruise=\"90.5\" Vs=\" 45abc\"/></aircraft>\n"
        "<aircraft><speeds cruise=\"999\"/></aircraft>\n"));
    // Nothing is warned about, not even the colour without a number or the text after the 45 in
    // Vs. The second aircraft element is passed over in silence too.
    EXPECT_EQ(log, "");
    EXPECT_EQ(config.cruiseSpeed, 90.5); // the first aircraft element counts
    // The value is " 45abc": leading blanks are skipped and the number ends at the first character
    // that cannot belong to it.
    EXPECT_EQ(config.stallSpeed, 45.0);
    EXPECT_EQ(config.fuelConsumption, 22.5);
    EXPECT_EQ(config.speedUnit, KNOTS);
    EXPECT_EQ(config.vertSpeedUnit, M_S);
    EXPECT_EQ(config.distUnit, NM);
    EXPECT_EQ(config.trackErrUnit, FT);
    EXPECT_EQ(config.takeOffDiffAlt, 40.0);
    // The key is spelled trackErrorTolearnce in the file, and the reader takes it only so. Under
    // another spelling it would be an unknown name and the default would stay.
    EXPECT_EQ(config.trackErrorTolerance, 12.0);
    EXPECT_EQ(config.deptDistTolerance, 500.0);
    EXPECT_EQ(config.sunZenith, 90.833);
    EXPECT_EQ(config.recordTimeInterval, 2.5);
    EXPECT_EQ(config.recordDistInterval, 25.0);
    ASSERT_NE(config.gpsDevName, nullptr);
    EXPECT_STREQ(config.gpsDevName, "/dev/ttyS1");
    EXPECT_EQ(config.gpsBaudRate, 4800);
    EXPECT_EQ(config.gpsDataBits, 7);
    EXPECT_EQ(config.gpsStopBits, 2);
    EXPECT_EQ(config.gpsParity, 2);
    const ColorSchema& c = config.colors;
    // Colours are hexadecimal with or without 0x, in capitals or small letters: "0x001F" and "1f"
    // give the same value.
    EXPECT_EQ(c.background, 0x001F);
    EXPECT_EQ(c.compassRose, 0x001F);
    EXPECT_EQ(c.dirMarker, 0xF800);
    EXPECT_EQ(c.magneticDir, 0xF800);
    EXPECT_EQ(c.routeIndicator, 0xABCD);
    // "12345" is 0x12345, and a colour keeps its low 16 bits, which leaves 0x2345.
    EXPECT_EQ(c.cdi, 0x2345);       // only the last four digits
    EXPECT_EQ(c.cdiScale, 0x0007);
    EXPECT_EQ(c.bearing, ColorSchema{}.bearing); // no number: unchanged
    // "-1" is read as a signed number, and its low 16 bits are all set.
    EXPECT_EQ(c.text, 0xFFFF);
    EXPECT_EQ(c.vsi, ColorSchema{}.vsi); // absent
}

// Each unit has a fixed set of accepted spellings rather than a comparison that ignores case:
// knots and Knots are taken, KNOTS is not. A refused word leaves the default unit and is logged.
TEST_F(ConfigReaderTest, UnitWordsAreMatchedExactly)
{
    struct Case {
        const char* attributes;
        const char* warning; // empty: accepted
    };
    // A word also has to belong to its attribute: km is a distance but no unit for the track
    // error. An attribute that is there but empty is refused like a wrong word.
    const Case cases[] = {
        {"<speeds horizontal=\"KNOTS\"/>", "WARNING: Horizontal speed measure unit not recognized, using the default one.\n"},
        {"<speeds horizontal=\"Kmh\" vertical=\"ftmin\"/>",
         "WARNING: Vertical speed measure unit not recognized, using the default one.\n"},
        {"<distances distance=\"KM\"/>", "WARNING: distance measure unit not recognized, using the default one.\n"},
        {"<distances trackError=\"km\"/>", "WARNING: track error measure unit not recognized, using the default one.\n"},
        {"<distances trackError=\"\"/>", "WARNING: track error measure unit not recognized, using the default one.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        config = Config{};
        std::string log = load(withRoot(std::string("<measureUnits>") + c.attributes + "</measureUnits>"));
        // Searched for, not compared whole, because the sections this short file leaves out are
        // logged as well.
        EXPECT_NE(log.find(c.warning), std::string::npos) << log;
        EXPECT_EQ(config.speedUnit, KMH);
        EXPECT_EQ(config.vertSpeedUnit, FT_MIN);
        EXPECT_EQ(config.distUnit, KM);
        EXPECT_EQ(config.trackErrUnit, M);
    }
    // The values come from enums of several settings; kept as int, they fit into one table.
    const std::pair<const char*, int> accepted[] = {
        {"<speeds horizontal=\"mph\"/>", MPH}, {"<speeds horizontal=\"MPH\"/>", MPH},
        {"<speeds horizontal=\"Knots\"/>", KNOTS}, {"<distances distance=\"Mile\"/>", MI},
        {"<distances distance=\"mile\"/>", MI}, {"<distances trackError=\"nm\"/>", NM},
        {"<distances trackError=\"Mt\"/>", M},
    };
    for (auto [attributes, value] : accepted) {
        SCOPED_TRACE(attributes);
        config = Config{};
        std::string log = load(withRoot(std::string("<measureUnits>") + attributes + "</measureUnits>"));
        EXPECT_EQ(log.find("not recognized"), std::string::npos);
        // Picks the setting to check from the attribute's name. The equals sign in "distance="
        // matters: without it the element name distances would match too, and the track error
        // cases would be compared with the distance unit.
        int got = std::strstr(attributes, "horizontal") ? int{config.speedUnit}
            : std::strstr(attributes, "distance=")      ? int{config.distUnit}
                                                        : int{config.trackErrUnit};
        EXPECT_EQ(got, value);
    }
}

// Courses are true unless the exact word "magnetic" says otherwise; a
// missing element says nothing, since older cards have none.
TEST_F(ConfigReaderTest, CourseReference)
{
    const std::string warning = "WARNING: course reference not recognized, using the default one.\n";
    const std::pair<const char*, CourseReference> accepted[] = {
        {"", COURSES_TRUE},
        {"<courses/>", COURSES_TRUE},
        {"<courses reference=\"true\"/>", COURSES_TRUE},
        {"<courses reference=\"magnetic\"/>", COURSES_MAGNETIC},
    };
    for (auto [element, value] : accepted) {
        SCOPED_TRACE(element);
        config = Config{};
        // The empty speeds and distances elements keep the log free of warnings about them. The
        // search for "course" then finds a line only if the reader complained about the course
        // reference.
        std::string log = load(withRoot(std::string("<measureUnits><speeds/><distances/>") + element + "</measureUnits>"));
        EXPECT_EQ(log.find("course"), std::string::npos) << log;
        EXPECT_EQ(config.courseReference, value);
    }
    // The empty word is refused although a courses element without the attribute is accepted: a
    // missing attribute and an empty one are different things to the reader.
    for (const char* word : {"Magnetic", "MAGNETIC", "mag", "grid", ""}) {
        SCOPED_TRACE(word);
        config = Config{};
        std::string log = load(withRoot(std::string("<measureUnits><speeds/><distances/><courses reference=\"") + word +
                                        "\"/></measureUnits>"));
        const std::size_t at = log.find(warning);
        EXPECT_NE(at, std::string::npos) << log;
        // The second search starts right behind the first warning, so a repeated one would be
        // found.
        EXPECT_EQ(log.find("course", at + warning.size()), std::string::npos) << log; // once
        EXPECT_EQ(config.courseReference, COURSES_TRUE);
    }
}

// The recorder starts by itself only when asked to, with the exact word.
TEST_F(ConfigReaderTest, TrackRecorderAutoStart)
{
    const std::string warning = "WARNING: track recorder autoStart value not recognized, using the default one.\n";
    // A missing element, a missing attribute and the word never all give the same result, and none
    // of them is warned about.
    const std::pair<const char*, TrackAutoStart> accepted[] = {
        {"", AUTO_START_NEVER},
        {"<autoStart/>", AUTO_START_NEVER},
        {"<autoStart when=\"never\"/>", AUTO_START_NEVER},
        {"<autoStart when=\"takeoff\"/>", AUTO_START_TAKEOFF},
    };
    for (auto [element, value] : accepted) {
        SCOPED_TRACE(element);
        config = Config{};
        std::string log = load(withRoot(std::string("<trackRecorder><update/>") + element + "</trackRecorder>"));
        EXPECT_EQ(log.find("autoStart"), std::string::npos) << log;
        EXPECT_EQ(config.recordAutoStart, value);
    }
    // Neither case nor blanks are forgiven: "takeoff " with a blank at its end is refused, and so
    // is an empty value.
    for (const char* word : {"TakeOff", "takeoff ", "always", ""}) {
        SCOPED_TRACE(word);
        config = Config{};
        std::string log = load(withRoot(std::string("<trackRecorder><update/><autoStart when=\"") + word
                                        + "\"/></trackRecorder>"));
        EXPECT_NE(log.find(warning), std::string::npos) << log;
        EXPECT_EQ(config.recordAutoStart, AUTO_START_NEVER);
    }
}

// The airspace element is optional; each bad value keeps its default with a warning.
TEST_F(ConfigReaderTest, AirspaceWarnings)
{
    const AirspaceSettings defaults;
    // Without the element the default set of words stays, and a ceiling of -1 means that there is
    // none.
    load(withRoot(""));
    EXPECT_EQ(config.airspace.warnWords, AIRSPACE_DEFAULT_WARN_WORDS);
    EXPECT_EQ(config.airspace.ceilingFt, -1);

    config = Config{};
    // Unlike the unit words, the words of this list may have blanks around them and be in small
    // letters: " e" and " ctr " set the bits of E and CTR. The flMargin of 0 is a valid setting,
    // not a missing one.
    std::string log = load(withRoot("<airspace warn=\" e, ctr ,GP,other\" lookahead=\"90\" margin=\"50\" "
                                    "flMargin=\"0\" ceiling=\"3500\"/>"));
    EXPECT_EQ(log.find("airspace"), std::string::npos) << log;
    // Exactly these four bits: a given list replaces the default set and does not add to it.
    EXPECT_EQ(config.airspace.warnWords, airspaceWordBit(airspaceWordIndex("E")) | airspaceWordBit(airspaceWordIndex("CTR")) |
                                             airspaceWordBit(airspaceWordIndex("GP")) | airspaceWordBit(AIRSPACE_WORD_OTHER));
    EXPECT_EQ(config.airspace.lookaheadS, 90);
    EXPECT_EQ(config.airspace.marginM, 50);
    EXPECT_EQ(config.airspace.flMarginM, 0);
    EXPECT_EQ(config.airspace.ceilingFt, 3500);

    // Nothing warns with an empty list; an empty ceiling is none.
    config = Config{};
    load(withRoot("<airspace warn=\"\" ceiling=\"\"/>"));
    EXPECT_EQ(config.airspace.warnWords, 0u);
    EXPECT_EQ(config.airspace.ceilingFt, -1);

    struct Bad {
        const char* attributes;
        const char* warning;
    };
    for (const Bad& b : std::vector<Bad> {
             {"warn=\"A,B,X\"", "WARNING: airspace warn value \"A,B,X\" not recognized, using the default one.\n"},
             {"warn=\"A,,B\"", "WARNING: airspace warn value \"A,,B\" not recognized, using the default one.\n"},
             {"lookahead=\"0\"", "WARNING: airspace lookahead value \"0\" is not above zero, using the default one.\n"},
             {"margin=\"-5\"", "WARNING: airspace margin value \"-5\" is below zero, using the default one.\n"},
             {"flMargin=\"wide\"", "WARNING: airspace flMargin value \"wide\" not recognized, using the default one.\n"},
             {"ceiling=\"nan\"", "WARNING: airspace ceiling value \"nan\" not recognized, using the default one.\n"},
             {"celing=\"3000\"", "WARNING: config.xml line 3: unknown attribute \"celing\" of <airspace>, ignored.\n"},
         }) {
        SCOPED_TRACE(b.attributes);
        config = Config{};
        log = load(withRoot(std::string("<airspace ") + b.attributes + "/>\n"));
        EXPECT_NE(log.find(b.warning), std::string::npos) << log;
        // The status line has the same text as the log without the line's end, so the last
        // character is cut off. The sections missing from this file are logged too but do not take
        // its place.
        EXPECT_EQ(statusText(), std::string(b.warning).substr(0, std::strlen(b.warning) - 1));
        EXPECT_EQ(config.airspace.warnWords, defaults.warnWords);
        EXPECT_EQ(config.airspace.lookaheadS, defaults.lookaheadS);
        EXPECT_EQ(config.airspace.marginM, defaults.marginM);
        EXPECT_EQ(config.airspace.flMarginM, defaults.flMarginM);
        EXPECT_EQ(config.airspace.ceilingFt, defaults.ceilingFt);
    }
}

// Numbers are read from the start of the value as strtod and strtol do it: blanks before them are
// skipped, an exponent counts, and text behind them is ignored.
TEST_F(ConfigReaderTest, NumbersFollowTheStandardConversions)
{
    load(withRoot("<aircraft><speeds cruise=\"1e2\" Vs=\" 61.5kmh\"/></aircraft>"
                  "<GPSreceiver baudRate=\" 9600baud\" dataBits=\"x\" devName=\"/dev/a\"/>"
                  "<GPSreceiver devName=\"/dev/b\"/>"));
    EXPECT_EQ(config.cruiseSpeed, 100.0);
    EXPECT_EQ(config.stallSpeed, 61.5);
    EXPECT_EQ(config.gpsBaudRate, 9600);
    EXPECT_EQ(config.gpsDataBits, 8); // no number: the default stays
    // Of two GPSreceiver elements the first counts, as with the aircraft, so /dev/b is never seen.
    EXPECT_STREQ(config.gpsDevName, "/dev/a");
    // A second read replaces the device name without leaking the first.
    load(withRoot("<GPSreceiver devName=\"/dev/ttyUSB0\"/>"));
    EXPECT_STREQ(config.gpsDevName, "/dev/ttyUSB0");
}

// The receiver's line takes what a serial port offers; anything else keeps
// its default, with a warning.
TEST_F(ConfigReaderTest, SerialLineSettingsTheRadioCannotHaveKeepTheirDefaults)
{
    struct Case {
        const char* attributes;
        int baudRate, dataBits, stopBits, parity;
        const char* warned; // the attribute warned about, or ""
    };
    // A rate has to be one the port knows, so 4801 is refused although it is close to 4800. The
    // value of twenty digits does not fit an int, and 65538 is 65536 + 2: cut to 16 bits it would
    // pass for a valid parity of 2.
    const Case cases[] = {
        {"baudRate=\"4800\" dataBits=\"7\" stopBits=\"2\" parity=\"1\"", 4800, 7, 2, 1, ""},
        {"baudRate=\"4801\"", 115200, 8, 1, 0, "baudRate"},
        {"baudRate=\"-9600\"", 115200, 8, 1, 0, "baudRate"},
        {"baudRate=\"99999999999999999999\"", 115200, 8, 1, 0, "baudRate"},
        {"dataBits=\"9\"", 115200, 8, 1, 0, "dataBits"},
        {"stopBits=\"0\"", 115200, 8, 1, 0, "stopBits"},
        {"parity=\"3\"", 115200, 8, 1, 0, "parity"},
        {"parity=\"65538\"", 115200, 8, 1, 0, "parity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        config = Config {};
        std::string log = load(withRoot(std::string("<GPSreceiver ") + c.attributes + "/>"));
        EXPECT_EQ(config.gpsBaudRate, c.baudRate);
        EXPECT_EQ(config.gpsDataBits, c.dataBits);
        EXPECT_EQ(config.gpsStopBits, c.stopBits);
        EXPECT_EQ(config.gpsParity, c.parity);
        if (*c.warned == '\0') {
            // The search text has GPSreceiver in one word, as the element is written. The warning
            // for a missing section says "GPS receiver" and would not match.
            EXPECT_EQ(log.find("WARNING: GPSreceiver"), std::string::npos) << log;
        } else {
            EXPECT_NE(log.find(std::string("WARNING: GPSreceiver ") + c.warned + " value \""), std::string::npos) << log;
            EXPECT_NE(log.find("not supported, using the default one.\n"), std::string::npos) << log;
        }
    }
}

// A word is no number, and a speed, a consumption, an interval or the sun's
// angle of zero or less is no setting: the default stays, with a warning,
// the first of which the pilot reads on the status line. The tolerances and
// the take-off height may be zero or less.
TEST_F(ConfigReaderTest, ValuesOutOfTheirRangeKeepTheDefault)
{
    struct Case {
        const char* element; // under the root, with the attribute's place marked by @
        const char* attribute;
        const char* value;
        // A pointer to the member lets one loop check every setting, both against the expected
        // number and against its default.
        double Config::*field;
        bool taken;
    };
    // Each setting of the first kind is tried at or below zero, and two with small values above
    // it, 0.5 and 0.1, to show that the limit is zero itself. "-0" is refused too, since a
    // negative zero is not above zero.
    const Case cases[] = {
        {"<aircraft><speeds @/></aircraft>", "cruise", "fast", &Config::cruiseSpeed, false},
        {"<aircraft><speeds @/></aircraft>", "cruise", "0", &Config::cruiseSpeed, false},
        {"<aircraft><speeds @/></aircraft>", "cruise", "-90", &Config::cruiseSpeed, false},
        {"<aircraft><speeds @/></aircraft>", "cruise", "", &Config::cruiseSpeed, false},
        {"<aircraft><speeds @/></aircraft>", "cruise", "0.5", &Config::cruiseSpeed, true},
        {"<aircraft><speeds @/></aircraft>", "Vs", "0", &Config::stallSpeed, false},
        {"<aircraft><speeds @/></aircraft>", "Vs", "-0", &Config::stallSpeed, false},
        {"<aircraft><fuel @/></aircraft>", "consumption", "0", &Config::fuelConsumption, false},
        {"<navigator><sunZenith @/></navigator>", "angle", "0", &Config::sunZenith, false},
        {"<trackRecorder><update @/></trackRecorder>", "timeInterval", "-1", &Config::recordTimeInterval, false},
        {"<trackRecorder><update @/></trackRecorder>", "distanceInterval", "0", &Config::recordDistInterval, false},
        {"<trackRecorder><update @/></trackRecorder>", "distanceInterval", "0.1", &Config::recordDistInterval, true},
        {"<navigator><takeOff @/></navigator>", "diffAlt", "0", &Config::takeOffDiffAlt, true},
        {"<navigator><takeOff @/></navigator>", "diffAlt", "-20", &Config::takeOffDiffAlt, true},
        {"<navigator><takeOff @/></navigator>", "diffAlt", "high", &Config::takeOffDiffAlt, false},
        {"<navigator><navParameters @/></navigator>", "deptDistTolerance", "0", &Config::deptDistTolerance, true},
        {"<navigator><navParameters @/></navigator>", "trackErrorTolearnce", "0", &Config::trackErrorTolerance, true},
    };
    for (const Case& c : cases) {
        std::string attribute = std::string(c.attribute) + "=\"" + c.value + "\"";
        SCOPED_TRACE(attribute);
        config = Config {};
        std::string element = c.element;
        // The attribute takes the place of the @, so "<speeds @/>" becomes "<speeds cruise="0"/>".
        element.replace(element.find('@'), 1, attribute);
        std::string log = load(withRoot(element));
        // The search from index 1 skips the section's own bracket and finds the child's. From
        // "<aircraft><speeds cruise=..." this leaves "speeds cruise=...", and the cut at the first
        // blank leaves "speeds", the name that the warning begins with.
        std::string parent = element.substr(element.find('<', 1) + 1);
        parent = parent.substr(0, parent.find(' '));
        if (c.taken) {
            EXPECT_EQ(config.*c.field, std::strtod(c.value, nullptr));
            EXPECT_EQ(log.find(c.attribute), std::string::npos) << log;
            // Other sections are missing from this file and are logged, but that alone puts
            // nothing on the status line.
            EXPECT_EQ(statusLine.text, nullptr);
            continue;
        }
        EXPECT_EQ(config.*c.field, Config {}.*c.field);
        // Tells the two texts of the warning apart. strtod gives 0 for "fast" as well as for "0",
        // so only the lack of a digit shows that there was no number: "fast" and the empty value
        // are not recognized, "0", "-0" and "-90" are not above zero.
        bool noNumber = std::strtod(c.value, nullptr) == 0.0 && std::strpbrk(c.value, "0123456789") == nullptr;
        std::string expected = "WARNING: " + parent + " " + c.attribute + " value \"" + c.value + "\" "
                               + (noNumber ? "not recognized" : "is not above zero") + ", using the default one.";
        EXPECT_NE(log.find(expected + "\n"), std::string::npos) << log;
        EXPECT_EQ(statusText(), expected);
        EXPECT_EQ(statusLine.color, ColorSchema {}.warning);
    }

    // Two bad values: both are logged, the first stays on the status line.
    config = Config {};
    std::string log = load(withRoot("<aircraft><speeds cruise=\"0\" Vs=\"0\"/></aircraft>"));
    EXPECT_NE(log.find("WARNING: speeds cruise value \"0\" is not above zero, using the default one.\n"
                       "WARNING: speeds Vs value \"0\" is not above zero, using the default one.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(statusText(), "WARNING: speeds cruise value \"0\" is not above zero, using the default one.");
    // These are the default speeds as plain numbers, so a change of the defaults has to be made
    // here as well.
    EXPECT_EQ(config.cruiseSpeed, 100.0);
    EXPECT_EQ(config.stallSpeed, 55.0);
}

// A number that is not finite keeps the default, with one warning that
// names the setting and its value.
TEST_F(ConfigReaderTest, NumbersThatAreNotFiniteKeepTheDefault)
{
    // strtod accepts all of these: nan, inf and infinity in either case, nan(1) as a form of NaN,
    // and 1e999 and -1e400, which are too large for a double and become infinite. Every section
    // and its required children are present, so that the log holds nothing but these warnings.
    std::string log = load(withRoot("<aircraft><speeds cruise=\"nan\" Vs=\"inf\"/><fuel consumption=\"1e999\"/></aircraft>"
                                    "<measureUnits><speeds/><distances/></measureUnits>"
                                    "<navigator><takeOff diffAlt=\"-inf\"/>"
                                    "<navParameters trackErrorTolearnce=\"NaN\" deptDistTolerance=\"-1e400\"/>"
                                    "<sunZenith angle=\"infinity\"/></navigator>"
                                    "<trackRecorder><update timeInterval=\"1e999\" distanceInterval=\"nan(1)\"/>"
                                    "</trackRecorder>"
                                    "<colorSchema><colors/></colorSchema><GPSreceiver/>"));
    // The minus values are reported as not recognized, not as below a limit. The takeOff height
    // and the tolerances, which may be zero or less, refuse them just the same.
    EXPECT_EQ(log, "WARNING: speeds cruise value \"nan\" not recognized, using the default one.\n"
                   "WARNING: speeds Vs value \"inf\" not recognized, using the default one.\n"
                   "WARNING: fuel consumption value \"1e999\" not recognized, using the default one.\n"
                   "WARNING: takeOff diffAlt value \"-inf\" not recognized, using the default one.\n"
                   "WARNING: navParameters trackErrorTolearnce value \"NaN\" not recognized, using the default one.\n"
                   "WARNING: navParameters deptDistTolerance value \"-1e400\" not recognized, using the default one.\n"
                   "WARNING: sunZenith angle value \"infinity\" not recognized, using the default one.\n"
                   "WARNING: update timeInterval value \"1e999\" not recognized, using the default one.\n"
                   "WARNING: update distanceInterval value \"nan(1)\" not recognized, using the default one.\n");
    expectDefaults();

    // Finite values next to them are still taken.
    config = Config {};
    log = load(withRoot("<aircraft><speeds cruise=\"nan\" Vs=\"61.5\"/></aircraft>"));
    EXPECT_EQ(config.cruiseSpeed, Config {}.cruiseSpeed);
    EXPECT_EQ(config.stallSpeed, 61.5);
    EXPECT_NE(log.find("WARNING: speeds cruise value \"nan\" not recognized, using the default one.\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Vs value"), std::string::npos) << log;
}

TEST_F(ConfigReaderTest, OnlyColoursLeavesEverythingElseAlone)
{
    std::string log = load(withRoot("<colorSchema><colors ok=\"07E0\"/></colorSchema>"));
    // The same lines as for an empty root, less the one about the colours.
    EXPECT_EQ(log, "WARNING: no aircraft configuration found, using default values.\n"
                   "WARNING: no speeds and distances measure units configuration found, using default values.\n"
                   "WARNING: no navigator configuration found, using default values.\n"
                   "WARNING: no track recorder configuration found, using default values.\n"
                   "WARNING: no GPS receiver configuration found, using default values.\n");
    EXPECT_EQ(config.colors.ok, 0x07E0);
    // Put back after its own check, since expectDefaults() compares the whole scheme.
    config.colors.ok = ColorSchema{}.ok;
    expectDefaults();
}


// The flight log's identity keys are optional and never warned about.
TEST_F(ConfigReaderTest, PilotAndAircraftIdentity)
{
    // All sections and their required children are there, most of them empty, so any line in the
    // log would have to come from the identity keys. The name holds a two-byte UTF-8 character and
    // has to arrive byte for byte.
    std::string log = load(withRoot("<pilot name=\"Anna M\xC3\xBCller\"/>"
                                    "<aircraft><speeds/><fuel/><identity type=\"Ikarus C42\" registration=\"D-MABC\"/></aircraft>"
                                    "<measureUnits><speeds/><distances/></measureUnits><navigator><takeOff/><navParameters/>"
                                    "<sunZenith/></navigator><trackRecorder><update/></trackRecorder>"
                                    "<colorSchema><colors/></colorSchema><GPSreceiver/>"));
    EXPECT_EQ(log, "");
    EXPECT_EQ(config.pilotName, "Anna M\xC3\xBCller");
    EXPECT_EQ(config.aircraftType, "Ikarus C42");
    EXPECT_EQ(config.aircraftRegistration, "D-MABC");

    config = Config {};
    // The aircraft section is present here, so the expected log is that of an empty root from its
    // second line on. An identity element without attributes leaves the names empty and adds no
    // warning.
    EXPECT_EQ(load(withRoot("<aircraft><speeds/><fuel/><identity/></aircraft>")), ALL_MISSING.substr(ALL_MISSING.find('\n') + 1));
    EXPECT_EQ(config.pilotName, "");
    EXPECT_EQ(config.aircraftType, "");
    EXPECT_EQ(config.aircraftRegistration, "");
}

// The example on the device's card names every key, each at its default but
// the recorder's start at take-off, which the card turns on.
TEST_F(ConfigReaderTest, TheCardsExampleHoldsEveryKeyAtItsDefault)
{
    // Read from the source tree, so the test checks the very file that is kept in
    // scripts/card-files and not a copy of it.
    std::string example = testutil::readFile(PELMARINDOVE_SOURCE_DIR "/scripts/card-files/config.xml");
    // A plain search for text. Some keys are given with their element in front, which also ties
    // the attribute to the element it has to stand in.
    for (const char* key : {"cruise=", "Vs=", "consumption=", "horizontal=", "vertical=", "distance=", "trackError=",
                            "diffAlt=", "trackErrorTolearnce=", "deptDistTolerance=", "angle=", "timeInterval=",
                            "distanceInterval=", "devName=", "baudRate=", "dataBits=", "stopBits=", "parity=",
                            "background=", "buttonLabelDisabled=", "<pilot name=", "<identity type=", "registration=",
                            "<autoStart when=", "<airspace warn=", "lookahead=", "flMargin=", "ceiling="}) {
        EXPECT_NE(example.find(key), std::string::npos) << key;
    }
    // An empty log means that the example lacks no section, has no name the reader does not know
    // and no value it refuses. A new required element in the reader has to be added to the example
    // too.
    EXPECT_EQ(load(example), "");
    ASSERT_NE(config.gpsDevName, nullptr);
    EXPECT_STREQ(config.gpsDevName, "/var/run/gpsfeed");
    // Freed and set to null because expectDefaults() wants no device name, and so that TearDown
    // does not free the same string again.
    std::free(config.gpsDevName);
    config.gpsDevName = nullptr;
    EXPECT_EQ(config.recordAutoStart, AUTO_START_TAKEOFF);
    // Differs from the default on purpose and was checked just above, so it is put back for the
    // comparison at the end.
    config.recordAutoStart = Config{}.recordAutoStart;
    // The card's day scheme: full-strength colours, white text, enabled
    // buttons apart from disabled ones in face and label.
    const ColorSchema& c = config.colors;
    // Paired with the table below by position: a colour added or moved here needs the same change
    // there, as the loop takes its length from the table alone.
    const Color scheme[] = {c.background, c.compassRose, c.dirMarker, c.magneticDir, c.routeIndicator,
                            c.cdi, c.cdiScale, c.bearing, c.altScale, c.vsi,
                            c.altMarker, c.text, c.ok, c.warning, c.caution,
                            c.airplaneSymbol, c.buttonEnabled, c.buttonDisabled, c.buttonLabelEnabled,
                            c.buttonLabelDisabled};
    const Color expected[] = {0x0000, 0xFFFF, 0xF800, 0x07FF, 0x07E0, 0xFFE0, 0xFFFF, 0xF81F, 0xFFFF, 0x07FF,
                              0xFFFF, 0xFFFF, 0x07E0, 0xFFE0, 0xF800, 0xFD20, 0x001F, 0x4208, 0xFFFF, 0xA514};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(scheme[i], expected[i]) << "colour " << i;
    }
    // The scheme has been checked against its own table, so the built-in colours are put back and
    // the last call compares the remaining settings.
    config.colors = ColorSchema {};
    expectDefaults();
}

} // namespace
