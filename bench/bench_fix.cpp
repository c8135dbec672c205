// The cost of one whole fix on the navigation screen, 480 x 272 file screen:
// one second of receiver output (GGA, GSA, three GSV, RMC) through the
// parser, the batch step, the navigator on a leg of a real flight plan, every
// redraw the fix causes and the flush. One variant turns the track by a whole
// degree each second (the rose is redrawn), the other keeps it within one
// degree. The pieces of a fix are measured on their own below.
//
// Under callgrind, collect inside feedFix only (see bench/README.md).
#include "app/app.h"
#include "config/config.h"
#include "display/fb.h"
#include "display/fields.h"
#include "display/hsi.h"
#include "gps/gps.h"
#include "gps/nmea.h"
#include "nav/navigator.h"
#include "nav/navscreen.h"
#include "nav/navstart.h"
#include "nav/navupdate.h"
#include "platform/platform.h"

#include "bench_root.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = BENCH_WIDTH;
constexpr int HEIGHT = BENCH_HEIGHT;
constexpr double EARTH_RADIUS_M = 6371000.0;
constexpr double PI = 3.141592653589793;
constexpr double DEG = PI / 180.0;
constexpr double START_LAT = 48.1173;
constexpr double START_LON = 11.5167;
constexpr double LEG_COURSE = 48.0; // degrees true, along the first leg
constexpr int SECONDS = 3600;       // one hour of fixes before the flight starts again


BenchRoot& benchRoot()
{
    static BenchRoot root;
    return root;
}

// The point at distance metres along course degrees from (lat, lon), on a sphere.
void travel(double lat, double lon, double course, double metres, double& outLat, double& outLon)
{
    const double d = metres / EARTH_RADIUS_M;
    const double p1 = lat * DEG;
    const double l1 = lon * DEG;
    const double c = course * DEG;
    const double p2 = std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(c));
    const double l2 = l1 + std::atan2(std::sin(c) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * std::sin(p2));
    outLat = p2 / DEG;
    outLon = l2 / DEG;
}

void appendSentence(std::string& out, const char* body)
{
    unsigned sum = 0;
    for (const char* p = body; *p != '\0'; ++p) {
        sum ^= static_cast<unsigned char>(*p);
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum & 0xFFu);
    out += '$';
    out += body;
    out += tail;
}

// ddmm.mmmm with its hemisphere, as receivers write it.
std::string nmeaAngle(double deg, int degreeDigits, char positive, char negative)
{
    const char hemisphere = deg >= 0 ? positive : negative;
    double a = std::fabs(deg);
    int whole = static_cast<int>(a);
    double minutes = std::round((a - whole) * 60.0 * 10000.0) / 10000.0;
    if (minutes >= 60.0) {
        ++whole;
        minutes -= 60.0;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%0*d%07.4f,%c", degreeDigits, whole, minutes, hemisphere);
    return text;
}

enum class Track { NewDegree, SameDegree, Turning };

// One second of receiver output at second i of the flight: GGA, GSA, three
// GSV of twelve satellites and RMC, climbing 2 m/s.
std::string receiverSecond(int i, double lat, double lon, double course)
{
    const int t = 36000 + i; // from 10:00:00 UTC
    char utc[16];
    std::snprintf(utc, sizeof utc, "%02d%02d%02d.00", t / 3600 % 24, t / 60 % 60, t % 60);
    const std::string latText = nmeaAngle(lat, 2, 'N', 'S');
    const std::string lonText = nmeaAngle(lon, 3, 'E', 'W');
    const double altitude = 450.0 + 2.0 * i;

    std::string out;
    char body[128];
    std::snprintf(body, sizeof body, "GPGGA,%s,%s,%s,1,12,0.9,%.1f,M,47.3,M,,", utc, latText.c_str(), lonText.c_str(),
                  altitude);
    appendSentence(out, body);
    appendSentence(out, "GPGSA,A,3,04,05,07,09,13,15,16,21,25,26,29,30,1.6,0.9,1.4");
    static constexpr int PRN[12] = {4, 5, 7, 9, 13, 15, 16, 21, 25, 26, 29, 30};
    for (int m = 0; m < 3; ++m) {
        int n = std::snprintf(body, sizeof body, "GPGSV,3,%d,12", m + 1);
        for (int k = 0; k < 4; ++k) {
            const int s = 4 * m + k;
            n += std::snprintf(body + n, sizeof body - static_cast<std::size_t>(n), ",%02d,%02d,%03d,%02d", PRN[s],
                               10 + 5 * s, (30 * s + i / 60) % 360, 30 + (s + i) % 15);
        }
        appendSentence(out, body);
    }
    std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,%s,%.1f,%.1f,140624,3.1,E,A", utc, latText.c_str(), lonText.c_str(),
                  81.0 + 0.1 * (i % 3), course);
    appendSentence(out, body);
    return out;
}

// Second i of the flight: an aircraft at 150 km/h weaving gently about the
// first leg; the reported track turns by a whole degree each second or stays
// within one.
std::string secondOfFlight(int i, Track track)
{
    const double along = i * 150.0 / 3.6;
    const double weave = 300.0 * std::sin(i * 0.05); // metres right of the leg
    double lat = 0;
    double lon = 0;
    double onLegLat = 0;
    double onLegLon = 0;
    travel(START_LAT, START_LON, LEG_COURSE, along, onLegLat, onLegLon);
    travel(onLegLat, onLegLon, LEG_COURSE + 90.0, weave, lat, lon);
    const double course = track == Track::NewDegree ? std::fmod(LEG_COURSE + i, 360.0) : LEG_COURSE + 0.1 * (i % 4);
    return receiverSecond(i, lat, lon, course);
}

// The turning flight, a minute that repeats: a 3 degrees a second turn of
// ten seconds, to the right in odd minutes and back to the left in even ones,
// then fifty seconds on the new heading with a slow weave of a degree and a
// half either way, once round in the fifty seconds. The aircraft flies
// where it points at 150 km/h; the rose turns on about one fix in six.
constexpr int TURN_PERIOD = 60;
constexpr int TURN_SECONDS = 10;
constexpr double TURN_RATE = 3.0;    // degrees a second
constexpr double WEAVE_DEGREES = 1.5; // either way

double turningHeading(int i)
{
    const int minute = i / TURN_PERIOD;
    const int s = i % TURN_PERIOD;
    const double side = TURN_RATE * TURN_SECONDS / 2; // the headings alternate about the leg
    const double from = minute % 2 == 0 ? LEG_COURSE - side : LEG_COURSE + side;
    const double towards = minute % 2 == 0 ? 1.0 : -1.0;
    if (s < TURN_SECONDS) {
        return from + towards * TURN_RATE * s;
    }
    const double phase = 2 * PI * (s - TURN_SECONDS) / (TURN_PERIOD - TURN_SECONDS);
    return from + towards * TURN_RATE * TURN_SECONDS + WEAVE_DEGREES * std::sin(phase);
}

std::vector<std::string> turningFlight()
{
    std::vector<std::string> out;
    out.reserve(SECONDS);
    double lat = START_LAT;
    double lon = START_LON;
    for (int i = 0; i < SECONDS; ++i) {
        const double heading = turningHeading(i);
        out.push_back(receiverSecond(i, lat, lon, heading));
        travel(lat, lon, heading, 150.0 / 3.6, lat, lon);
    }
    return out;
}

// A flight plan of three waypoints along the leg, the departure at the start.
std::string flightPlan()
{
    double lat1 = 0;
    double lon1 = 0;
    double lat2 = 0;
    double lon2 = 0;
    travel(START_LAT, START_LON, LEG_COURSE, 300000.0, lat1, lon1);
    travel(lat1, lon1, LEG_COURSE + 20.0, 200000.0, lat2, lon2);
    char text[1024];
    std::snprintf(text, sizeof text,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\">\n<rte>\n"
                  "<rtept lat=\"%.6f\" lon=\"%.6f\"><ele>450</ele><name>EDDM</name></rtept>\n"
                  "<rtept lat=\"%.6f\" lon=\"%.6f\"><ele>2500</ele><name>NORTH</name></rtept>\n"
                  "<rtept lat=\"%.6f\" lon=\"%.6f\"><ele>300</ele><name>EDDP</name></rtept>\n"
                  "</rte>\n</gpx>\n",
                  START_LAT, START_LON, lat1, lon1, lat2, lon2);
    return text;
}

// The hour of receiver output, one chunk per second, built once per variant.
const std::vector<std::string>& flight(Track track)
{
    static std::vector<std::string> flights[3];
    std::vector<std::string>& f = flights[static_cast<int>(track)];
    if (f.empty() && track == Track::Turning) {
        f = turningFlight();
    }
    if (f.empty()) {
        f.reserve(SECONDS);
        for (int i = 0; i < SECONDS; ++i) {
            f.push_back(secondOfFlight(i, track));
        }
    }
    return f;
}

// Kept out of line so that callgrind can collect inside it alone.
__attribute__((noipa)) void feedFix(const std::string& chunk)
{
    parseNmeaBuffer(chunk.data(), static_cast<long>(chunk.size()));
}

// The same outside what callgrind collects.
__attribute__((noipa)) void warmUpFix(const std::string& chunk)
{
    parseNmeaBuffer(chunk.data(), static_cast<long>(chunk.size()));
}

// A fresh start: empty receiver record, the plan loaded and started, the
// navigation screen drawn, and a first few fixes so that every field shows.
void startFlight(const std::vector<std::string>& chunks, std::size_t& next)
{
    BenchRoot& root = benchRoot();
    setCurrentScreen(SCREEN_NONE);
    NavRelease();
    Navigator = NavigatorRecord {};
    {
        std::lock_guard lock(gps.mutex);
        static_cast<GpsFix&>(gps) = GpsFix {};
    }
    resetNmeaParser();
    config.distUnit = NM;
    config.speedUnit = KNOTS;
    config.trackErrUnit = NM;

    const std::string plan = root.card("Routes/bench.gpx");
    std::ofstream(plan, std::ios::binary | std::ios::trunc) << flightPlan();
    if (NavLoadFlightPlan(plan.c_str()) != 3) {
        std::fputs("cannot load the flight plan\n", stderr);
        std::exit(1);
    }
    next = 0;
    warmUpFix(chunks[next++]);
    warmUpFix(chunks[next++]);
    NavStartNavigation();
    if (Navigator.status != NAV_TO_WAYPOINT) {
        std::fprintf(stderr, "navigation did not start on the first leg (status %u)\n", Navigator.status.load());
        std::exit(1);
    }
    setCurrentScreen(SCREEN_HSI);
    {
        std::lock_guard lock(gps.mutex);
        NavRedrawScreen();
        FbFlush();
    }
    for (int i = 0; i < 3; ++i) {
        warmUpFix(chunks[next++]);
    }
}

void runFlight(benchmark::State& state, Track track)
{
    const std::vector<std::string>& chunks = flight(track);
    std::size_t next = 0;
    startFlight(chunks, next);
    std::size_t bytes = 0;
    for (auto _ : state) {
        if (next == chunks.size()) {
            state.PauseTiming();
            startFlight(chunks, next);
            state.ResumeTiming();
        }
        bytes += chunks[next].size();
        feedFix(chunks[next++]);
    }
    if (Navigator.status != NAV_TO_WAYPOINT) {
        state.SkipWithError("the navigator left the first leg");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    setCurrentScreen(SCREEN_NONE);
}

void BM_FixNewDegree(benchmark::State& state) { runFlight(state, Track::NewDegree); }
void BM_FixSameDegree(benchmark::State& state) { runFlight(state, Track::SameDegree); }
// The whole fix on the turning flight: averaged over whole minutes of it
// (--fixes=300 is five), the cost of a fix in flight.
void BM_FixTurning(benchmark::State& state) { runFlight(state, Track::Turning); }

// The parser and batch step alone: the same hour, off the navigation screen
// and without a flight plan, so nothing is drawn or navigated.
void BM_FixParseOnly(benchmark::State& state)
{
    const std::vector<std::string>& chunks = flight(Track::NewDegree);
    benchRoot();
    setCurrentScreen(SCREEN_NONE);
    NavRelease();
    Navigator = NavigatorRecord {};
    std::size_t next = chunks.size();
    for (auto _ : state) {
        if (next == chunks.size()) {
            state.PauseTiming();
            {
                std::lock_guard lock(gps.mutex);
                static_cast<GpsFix&>(gps) = GpsFix {};
            }
            resetNmeaParser();
            next = 0;
            state.ResumeTiming();
        }
        feedFix(chunks[next++]);
    }
}

} // namespace

// --fixes=N runs each case for exactly N fixes, once: the difference of the
// instruction counts of two such runs (under an emulator's counter, which
// counts the whole process) divided by the difference of N is the cost of
// one fix (bench/README.md).
int main(int argc, char** argv)
{
    long fixes = 0;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--fixes=", 8) == 0) {
            fixes = std::strtol(argv[i] + 8, nullptr, 10);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    for (auto [name, run] : {std::pair {"BM_FixNewDegree", &BM_FixNewDegree}, std::pair {"BM_FixSameDegree", &BM_FixSameDegree},
                             std::pair {"BM_FixTurning", &BM_FixTurning}, std::pair {"BM_FixParseOnly", &BM_FixParseOnly}}) {
        benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(name, run);
        if (fixes > 0) {
            registered->Iterations(fixes);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
