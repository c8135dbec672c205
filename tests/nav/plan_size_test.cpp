// SPDX-License-Identifier: GPL-2.0-or-later
// Plans that fit the unit: a plan of more route points than the unit holds
// is refused after a first look through the file, before the file is read
// whole, and memory that runs out while a plan is loaded is said as such.
#include "base/text_file.h"
#include "nav/gpx_route.h"
#include "plan_fixture.h"

#include <fcntl.h>
#include <fstream>
#include <gmock/gmock.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plantest;

namespace {

// n route points along a meridian, each a little north of the one before.
std::string points(int n, int from = 0)
{
    std::string body;
    char line[64];
    for (int i = from; i < from + n; i++) {
        std::snprintf(line, sizeof line, "<rtept lat=\"%.4f\" lon=\"9\"/>\n", 45.0 + i * 0.001);
        body += line;
    }
    return body;
}

std::string tooBigProblem(int n)
{
    return "ERROR: the flight plan has " + std::to_string(n) + " points; at most 2000 fit the unit.";
}

class PlanSizeTest : public PlanTest {
protected:
    // A plan loaded before, so that each refusal shows that it was let go.
    void loadAnEarlierPlan()
    {
        ASSERT_EQ(NavLoadFlightPlan(route("earlier.gpx", gpx(points(2))).c_str()), 2);
        programLog();
    }

    void expectRefused(const std::string& path, int n)
    {
        EXPECT_EQ(NavLoadFlightPlan(path.c_str()), NAV_LOAD_TOO_BIG);
        EXPECT_EQ(NavLoadProblem(), tooBigProblem(n));
        EXPECT_EQ(programLog(), "ERROR flight plan too big: '" + path + "' has " + std::to_string(n) + " route points\n");
        EXPECT_EQ(Navigator.status, NAV_NO_ROUTE);
        EXPECT_EQ(Navigator.numWayPoints, 0);
        EXPECT_EQ(Navigator.departure, nullptr);
        EXPECT_EQ(Navigator.routeLog, nullptr);
        std::string log = path.substr(0, path.size() - 3) + "txt";
        EXPECT_FALSE(testutil::fileExists(log)) << "a route log for a refused plan";
    }
};

// The count is that of the route the loader reads: the root's first "rte"
// and its own "rtept" children, not what comments, CDATA, attribute values,
// other routes or deeper elements hold.
TEST_F(PlanSizeTest, TheRoutePointsOfTheFirstRouteAreCounted)
{
    struct Case {
        const char* what;
        std::string content;
        int result; // waypoints loaded, or NAV_LOAD_TOO_BIG
        int counted; // for a refusal
    };
    const std::string hidden = "<rtept lat=\"1\" lon=\"2\"/>";
    const std::vector<Case> cases = {
        {"as many as fit", gpx(points(2000)), 2000, 0},
        {"one more", gpx(points(2001)), NAV_LOAD_TOO_BIG, 2001},
        {"many more", gpx(points(25000)), NAV_LOAD_TOO_BIG, 25000},
        {"a point commented out", gpx("<!-- " + hidden + " -->\n" + points(2000)), 2000, 0},
        {"a point in a CDATA description", gpx("<desc><![CDATA[" + hidden + "]]></desc>\n" + points(2000)), 2000, 0},
        {"a point in a processing instruction", gpx("<?note " + hidden + " ?>\n" + points(2000)), 2000, 0},
        {"points deeper in a point",
         gpx("<rtept lat=\"44\" lon=\"9\"><extensions>" + points(5) + "</extensions></rtept>\n" + points(1999)), 2000,
         0},
        {"a tag in an attribute value",
         gpx("<rtept lat=\"44\" lon=\"9\" note='a > " + hidden + " \"b\"/>'/>\n" + points(1999)), 2000, 0},
        {"a prefixed name is another element", gpx("<gpx:rtept lat=\"1\" lon=\"2\"/>\n" + points(2000)), 2000, 0},
        {"a long second route",
         "<gpx><rte>" + points(3) + "</rte>\n<rte>" + points(2500) + "</rte></gpx>\n", 3, 0},
        {"a long route deeper than the root's children",
         "<gpx><trk><rte>" + points(2500) + "</rte></trk>\n<rte>" + points(3) + "</rte></gpx>\n", 3, 0},
        {"a document type with an internal subset",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [\n<!ENTITY hidden '<rte>" + points(3) + "</rte>'>\n"
         "<!ELEMENT gpx ANY>\n]>\n<gpx><!-- <rte/> --><rte>" + points(2001) + "</rte></gpx>\n",
         NAV_LOAD_TOO_BIG, 2001},
        {"an empty first route", "<gpx><rte/><rte>" + points(2500) + "</rte></gpx>\n", NAV_LOAD_NO_WAYPOINTS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loadAnEarlierPlan();
        std::string path = route("plan.gpx", c.content);
        std::remove(root.card("Routes/plan.txt").c_str());
        if (c.result == NAV_LOAD_TOO_BIG) {
            expectRefused(path, c.counted);
        } else {
            EXPECT_EQ(NavLoadFlightPlan(path.c_str()), c.result) << NavLoadProblem();
        }
    }
}

// The file is looked through in pieces; whatever a piece ends in (a tag's
// name, a comment's or CDATA's end, a quoted value, an empty element's
// "/>"), the count is the same. The tail after the route is not
// well-formed: a refusal with the count shows that it came from the first
// look and not from the document, which would say what is wrong instead.
TEST_F(PlanSizeTest, PiecesOfTheFileMayEndAnywhere)
{
    struct Construct {
        const char* what;
        std::string text;
        std::string token; // placed across the end of the first piece
        int realPoints;    // route points the construct holds
    };
    const std::string hidden = "<rtept lat=\"1\" lon=\"2\"/>";
    const std::vector<Construct> constructs = {
        {"comment", "<!-- a -> b " + hidden + " -->", "-->", 0},
        {"comment of dashes", "<!--- " + hidden + " --->", "--->", 0},
        {"CDATA", "<desc><![CDATA[ " + hidden + " ]]]></desc>", "]]]>", 0},
        {"CDATA start", "<desc><![CDATA[ " + hidden + " ]]></desc>", "<![CDATA[", 0},
        {"comment start", "<!-- " + hidden + " -->", "<!--", 0},
        {"processing instruction", "<?note " + hidden + " ?>", "?>", 0},
        {"quoted value", "<rtept lat=\"1\" lon=\"2\" note=\"a > b /> c\"/>", "> b />", 1},
        {"empty point", "<rtept lat=\"1\" lon=\"2\"/>", "/>", 1},
        {"start tag name", "<rtept\nlat=\"1\" lon=\"2\"></rtept>", "<rtept\n", 1},
        {"end tag", "<rtept lat=\"1\" lon=\"2\"><ele>3</ele></rtept >", "</rtept >", 1},
        {"deeper point", "<rtept lat=\"1\" lon=\"2\"><extensions>" + hidden + "</extensions></rtept>",
         "</extensions>", 1},
    };
    const std::string head = "<gpx>\n<rte>\n";
    const std::string brokenTail = "</rte>\n<trk><trkseg></trk>\n</gpx>\n";
    for (const Construct& c : constructs) {
        const std::size_t at = c.text.find(c.token);
        ASSERT_NE(at, std::string::npos) << c.what;
        // Each cut: the first piece ends after k characters of the token.
        for (std::size_t k = 0; k <= c.token.size(); k++) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << k << " characters of \"" << c.token
                                            << "\" in the first piece");
            std::size_t before = head.size() + at + k;
            ASSERT_LE(before, GPX_SCAN_CHUNK_BYTES);
            std::string content = head + std::string(GPX_SCAN_CHUNK_BYTES - before, ' ') + c.text + "\n"
                                  + points(2001 - c.realPoints) + brokenTail;
            ASSERT_EQ(content.substr(GPX_SCAN_CHUNK_BYTES - k, c.token.size()), c.token);
            expectRefused(route("plan.gpx", content), 2001);
        }
    }
}

// Lines of a file that is not well-formed are counted in the file itself:
// the document is parsed in place of the text it was read into.
TEST_F(PlanSizeTest, TheLineOfAFaultIsThatOfTheFile)
{
    std::string body;
    for (int i = 0; i < 3000; i++) {
        body += i % 2 == 0 ? "<rtept\nlat=\"1\"\r\nlon=\"2\"\r/>\n" : "<rtept lat=\"1\" lon=\"2\"><name>a\r\nb</name></rtept>\r\n";
    }
    std::string content = "<gpx>\n<rte>\n" + body.substr(0, body.size() / 2) + "</rte>\n<trk></rte>\n</gpx>\n";
    int line = lineAtOffset(content, static_cast<std::ptrdiff_t>(content.find("</rte>\n</gpx>")));
    ASSERT_GT(line, 3000);
    std::string path = route("bad.gpx", content);
    EXPECT_EQ(NavLoadFlightPlan(path.c_str()), NAV_LOAD_NO_FILE);
    EXPECT_EQ(NavLoadProblem(), "ERROR: bad.gpx line " + std::to_string(line) + ": Start-end tags mismatch");
}

// Where memory runs out: reading the file, building its document. The
// limit is on the address space of a child process; the sanitizers and
// emulators that reserve or ignore address space cannot take part.
[[maybe_unused]] std::size_t addressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            std::size_t kb = 0;
            status >> kb;
            return kb * 1024;
        }
    }
    return 0;
}

constexpr std::size_t HEADROOM = std::size_t {32} << 20;

[[maybe_unused]] void limitAddressSpace()
{
    rlimit limit {};
    limit.rlim_cur = limit.rlim_max = addressSpaceInUse() + HEADROOM;
    setrlimit(RLIMIT_AS, &limit);
}

// Whether the limit holds here: a child limited so tries to map 256 MiB.
[[maybe_unused]] bool addressSpaceLimitHolds()
{
    pid_t child = fork();
    if (child == 0) {
        limitAddressSpace();
        void* block = mmap(nullptr, std::size_t {256} << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        std::_Exit(block == MAP_FAILED ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file of the given content followed by a hole up to size bytes (no
// space on the disk), which the first look never reaches.
[[maybe_unused]] std::string sparseFile(const std::string& path, const std::string& content, off_t size)
{
    testutil::writeFile(path, content);
    if (truncate(path.c_str(), size) != 0) {
        ADD_FAILURE() << "cannot extend " << path;
    }
    return path;
}

TEST_F(PlanSizeTest, MemoryThatRunsOutIsSaidAsSuch)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need an unlimited address space";
#else
    if (!addressSpaceLimitHolds()) {
        GTEST_SKIP() << "a limit on the address space (RLIMIT_AS) has no effect here, so memory cannot run out on purpose";
    }
    struct Case {
        const char* what;
        std::string path;
        int result;
        std::string problem;
    };
    const off_t huge = off_t {400} << 20;
    // 16 MiB of elements that take 16 times that as a document: more than
    // the limit, and more than the C library's other arenas (64 MiB each,
    // reserved by threads of earlier tests) can still hand out.
    std::string tinyElements;
    for (int i = 0; i < 4 << 20; i++) {
        tinyElements += "<a/>";
    }
    const std::vector<Case> cases = {
        {"a long plan far bigger than memory: refused by its count first",
         sparseFile(root.card("Routes/long.gpx"), "<gpx><rte>" + points(2001) + "</rte>", huge), NAV_LOAD_TOO_BIG,
         tooBigProblem(2001)},
        {"a short plan with more besides than memory holds",
         sparseFile(root.card("Routes/huge.gpx"), "<gpx><rte>" + points(3) + "</rte>", huge), NAV_LOAD_NO_MEMORY,
         NAV_NO_MEMORY_PROBLEM},
        {"a document bigger than memory",
         route("many.gpx", "<gpx><rte>" + points(3) + "</rte><trk>" + tinyElements + "</trk></gpx>"),
         NAV_LOAD_NO_MEMORY, NAV_NO_MEMORY_PROBLEM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        programLog();
        EXPECT_EXIT(
            {
                limitAddressSpace();
                int result = NavLoadFlightPlan(c.path.c_str());
                bool empty = Navigator.status == NAV_NO_ROUTE && Navigator.departure == nullptr
                             && Navigator.routeLog == nullptr;
                std::fprintf(stderr, "[%d %s]", result, NavLoadProblem());
                std::fflush(stderr);
                std::_Exit(result == c.result && empty ? 0 : 1);
            },
            testing::ExitedWithCode(0), testing::HasSubstr(c.problem));
        EXPECT_FALSE(testutil::fileExists(c.path.substr(0, c.path.size() - 3) + "txt"));
    }
#endif
}

} // namespace
