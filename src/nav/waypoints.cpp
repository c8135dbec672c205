// SPDX-License-Identifier: GPL-2.0-or-later
#include "nav/waypoints.h"

#include "base/log.h"
#include "base/text_file.h"
#include "geo/geodesy.h"
#include "geo/units.h"
#include "nav/cup_reader.h"
#include "platform/platform.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <limits>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The store. The records are sorted by latitude; beside them, in the same
// order, what the search reads of each in integers: its position on a grid
// of 2^24 steps a turn (2.4 m) and the cosine of its latitude.

constexpr std::int32_t GRID_HALF_TURN = std::int32_t {1} << 23;
constexpr double GRID_PER_RAD = GRID_HALF_TURN / PI;
constexpr int COS_BITS = 16;

struct ScanEntry {
    std::int32_t lat = 0;   // grid steps, north positive
    std::int32_t lon = 0;   // grid steps, west positive
    std::uint16_t cos = 0;  // cosine of the latitude scaled by 2^16, rounded down, within one step
    bool landable = false;
};

static_assert(sizeof(CardWaypoint) + sizeof(ScanEntry) <= 64, "a waypoint takes at most 64 bytes beside its name");

struct Store {
    std::vector<CardWaypoint> records;
    std::vector<ScanEntry> scan;
    std::vector<char> names; // every name with its terminating zero, one after the other
    int landable = 0;
};

Store store;

std::int32_t gridOf(double radians) { return roundToInt(radians * GRID_PER_RAD); }

ScanEntry scanEntryOf(const CardWaypoint& w)
{
    ScanEntry e;
    e.lat = gridOf(w.latitude);
    e.lon = gridOf(w.longitude);
    // The integer cosine is within 8 units of 2^-30 of the library's: one
    // step of 2^-16 covers it with room to spare.
    const std::int32_t scaled = turnInIntegers(w.latitude).cosScaled >> (TURN_BITS - COS_BITS);
    e.cos = static_cast<std::uint16_t>(std::clamp(scaled, 0, 65535));
    e.landable = w.landable;
    return e;
}

// ---------------------------------------------------------------------------
// Loading.

constexpr char FOLDER[] = "Waypoints";

const char* plural(long long n) { return n == 1 ? "" : "s"; }

bool endsWithLower(std::string_view name, std::string_view suffix)
{
    if (name.size() <= suffix.size()) {
        return false;
    }
    std::string_view end = name.substr(name.size() - suffix.size());
    return std::equal(end.begin(), end.end(), suffix.begin(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// What one load gathers before the store takes it: the records in the
// order of the files, their names' places in the pool.
struct Loader {
    std::vector<CardWaypoint> records;
    std::vector<std::uint32_t> nameAt;
    std::vector<char> names;
    bool full = false;
    int files = 0;

    // False when the store is full: nothing more is read.
    bool add(CardWaypoint w, std::string_view name)
    {
        if (records.size() >= WPT_MAX_WAYPOINTS) {
            full = true;
            return false;
        }
        if (name.size() > WPT_MAX_NAME_BYTES) {
            std::size_t cut = WPT_MAX_NAME_BYTES;
            while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
                --cut; // not inside a UTF-8 character
            }
            name = name.substr(0, cut);
        }
        nameAt.push_back(static_cast<std::uint32_t>(names.size()));
        names.insert(names.end(), name.begin(), name.end());
        names.push_back('\0');
        records.push_back(w);
        return true;
    }
};

// The lines or waypoints of one file that could not be read.
struct Skipped {
    long long count = 0;
    long long first = 0; // line
};

void logSkipped(const char* file, const Skipped& skipped, const char* what)
{
    if (skipped.count == 1) {
        logWrite("WARNING: %s/%s: 1 %s skipped, at line %lld.\n", FOLDER, file, what, skipped.first);
    } else if (skipped.count > 1) {
        logWrite("WARNING: %s/%s: %lld %ss skipped, the first at line %lld.\n", FOLDER, file, skipped.count, what,
                 skipped.first);
    }
}

void logFull(const char* file)
{
    logWrite("WARNING: %s: the unit holds at most %zu waypoints; %s/%s and the files after it are read no further.\n",
             FOLDER, WPT_MAX_WAYPOINTS, FOLDER, file);
}

// Splits a CUP file into lines (LF, CR LF or a lone CR ends one, as in the
// program's other line counts) while it goes by a piece at a time, and
// reads each line as it ends.
class CupFile {
public:
    explicit CupFile(Loader& loader) : loader_(loader) { line_.reserve(WPT_MAX_LINE_BYTES); }

    // False once nothing more is to be read (the tasks, a full store).
    bool feed(std::string_view piece)
    {
        // The next LF and CR of the piece, each looked for again only once
        // the lines have passed it.
        std::size_t i = 0;
        std::size_t lf = 0;
        std::size_t cr = 0;
        bool lfKnown = false;
        bool crKnown = false;
        auto next = [&](char c, std::size_t& at, bool& known) {
            if (!known || at < i) {
                const void* q = std::memchr(piece.data() + i, c, piece.size() - i);
                at = q == nullptr ? piece.size() : static_cast<std::size_t>(static_cast<const char*>(q) - piece.data());
                known = true;
            }
            return at;
        };
        while (i < piece.size() && !done_) {
            if (afterCr_ && piece[i] == '\n') {
                ++i; // the LF of a CR LF
            }
            afterCr_ = false;
            if (i == piece.size()) {
                break;
            }
            const std::size_t j = std::min(next('\n', lf, lfKnown), next('\r', cr, crKnown));
            append(piece.substr(i, j - i));
            if (j == piece.size()) {
                break; // the line goes on in the next piece
            }
            afterCr_ = piece[j] == '\r';
            endLine();
            i = j + 1;
        }
        return !done_;
    }

    // The end of the file ends its last line.
    void finish()
    {
        if (!done_ && (!line_.empty() || overlong_)) {
            endLine();
        }
    }

    const Skipped& skipped() const { return skipped_; }

private:
    void append(std::string_view text)
    {
        if (overlong_) {
            return;
        }
        if (line_.size() + text.size() > WPT_MAX_LINE_BYTES) {
            overlong_ = true;
            line_.clear();
            return;
        }
        line_.append(text);
    }

    void endLine()
    {
        ++lineNumber_;
        std::string_view line = line_;
        if (lineNumber_ == 1 && line.starts_with("\xEF\xBB\xBF")) {
            line.remove_prefix(3); // a UTF-8 byte order mark
        }
        if (overlong_) {
            skip();
        } else if (lineNumber_ == 1 && cupReadHeader(line, columns_)) {
            // the columns are known
        } else if (line.find_first_not_of(" \t") == std::string_view::npos) {
            // a blank line is no waypoint and no fault
        } else if (cupTasksBegin(line)) {
            done_ = true;
        } else if (CardWaypoint w; cupReadWaypoint(line, columns_, w, name_)) {
            done_ = !loader_.add(w, name_);
        } else {
            skip();
        }
        line_.clear();
        overlong_ = false;
    }

    void skip()
    {
        if (skipped_.count++ == 0) {
            skipped_.first = lineNumber_;
        }
    }

    Loader& loader_;
    CupColumns columns_;
    std::string line_;
    std::string name_;
    bool overlong_ = false;
    bool afterCr_ = false;
    bool done_ = false;
    long long lineNumber_ = 0;
    Skipped skipped_;
};

void readCupFile(Loader& loader, const std::string& path, const char* file)
{
    CupFile cup(loader);
    char piece[4096];
    const int error = readFileChunks(path.c_str(), piece, sizeof piece, [&](std::string_view chunk) { return cup.feed(chunk); });
    if (error != 0) {
        logWrite("WARNING: %s/%s: not read: %s\n", FOLDER, file, readFileErrorText(error));
        return;
    }
    cup.finish();
    loader.files++;
    logSkipped(file, cup.skipped(), "line");
}

// A number that is the whole text but for blanks around it, and finite.
bool readNumber(const char* text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    if (end == text) {
        return false;
    }
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') {
        ++end;
    }
    return *end == '\0' && std::isfinite(out);
}

bool containsLower(std::string_view text, std::string_view word)
{
    return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
           }) != text.end();
}

// One <wpt>; false when its position or elevation does not read.
bool readGpxWaypoint(const pugi::xml_node& wpt, int ordinal, CardWaypoint& w, std::string& name)
{
    double lat = 0;
    double lon = 0;
    if (!readNumber(wpt.attribute("lat").value(), lat) || !readNumber(wpt.attribute("lon").value(), lon)
        || !(std::fabs(lat) <= 90.0) || !(std::fabs(lon) <= 180.0)) {
        return false;
    }
    w.latitude = deg2rad(lat);
    w.longitude = deg2rad(-lon);
    if (const char* ele = wpt.child("ele").child_value(); *ele != '\0') {
        double metres = 0;
        if (!readNumber(ele, metres) || !(std::fabs(metres) < 100000.0)) {
            return false;
        }
        w.elevationM = static_cast<float>(metres);
    }
    const std::string_view type = wpt.child("type").child_value();
    w.landable = containsLower(type, "airport") || containsLower(type, "airfield");
    name = wpt.child("name").child_value();
    if (name.empty()) {
        char unnamed[32];
        std::snprintf(unnamed, sizeof unnamed, "Unamed WP %d", ordinal);
        name = unnamed;
    }
    return true;
}

void readGpxFile(Loader& loader, const std::string& path, const char* file)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > WPT_MAX_GPX_BYTES) {
        logWrite("WARNING: %s/%s: not read: %lld bytes, more than the %lld a GPX waypoint file may have (a CUP file may be "
                 "larger).\n",
                 FOLDER, file, static_cast<long long>(st.st_size), WPT_MAX_GPX_BYTES);
        return;
    }
    std::string content;
    if (int error = readWholeFile(path.c_str(), content); error != 0) {
        logWrite("WARNING: %s/%s: not read: %s\n", FOLDER, file, readFileErrorText(error));
        return;
    }
    content.push_back('\0');
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer_inplace(content.data(), content.size());
    if (parsed.status == pugi::status_out_of_memory) {
        throw std::bad_alloc();
    }
    if (!parsed) {
        logWrite("WARNING: %s/%s: not read: line %d: %s\n", FOLDER, file, lineAtOffsetInFile(path.c_str(), parsed.offset),
                 parsed.description());
        return;
    }
    const pugi::xml_node root = doc.document_element();
    if (!root.child("wpt")) {
        logWrite("WARNING: %s/%s: no waypoints (<wpt>) in it.\n", FOLDER, file);
        return;
    }
    Skipped skipped;
    std::ptrdiff_t firstSkippedAt = 0;
    std::string name;
    int ordinal = 0;
    for (pugi::xml_node wpt = root.child("wpt"); wpt && !loader.full; wpt = wpt.next_sibling("wpt")) {
        ordinal++;
        CardWaypoint w;
        if (readGpxWaypoint(wpt, ordinal, w, name)) {
            loader.add(w, name);
        } else if (skipped.count++ == 0) {
            firstSkippedAt = wpt.offset_debug();
        }
    }
    loader.files++;
    if (skipped.count > 0) {
        // The parse has written into content; the file still has the lines.
        skipped.first = lineAtOffsetInFile(path.c_str(), firstSkippedAt);
        logSkipped(file, skipped, "waypoint");
    }
}

// The names of the folder's waypoint files, sorted; false when there is no
// folder to read (said in the log).
bool listFolder(const std::string& folder, std::vector<std::string>& files)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        const int error = errno;
        if (error == ENOENT) {
            logWrite("Waypoints: no folder %s/ on the card.\n", FOLDER);
        } else {
            logWrite("WARNING: Waypoints: the folder %s/ cannot be read: %s\n", FOLDER, std::strerror(error));
        }
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) {
                logWrite("WARNING: Waypoints: the folder %s/ cannot be read to its end: %s\n", FOLDER, std::strerror(errno));
            }
            break;
        }
        if (endsWithLower(entry->d_name, ".cup") || endsWithLower(entry->d_name, ".gpx")) {
            files.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    std::sort(files.begin(), files.end());
    return true;
}

// The loader's records into the store, sorted by latitude.
void takeIntoStore(Loader& loader)
{
    const std::size_t n = loader.records.size();
    // Sorted by integer keys in the order of the doubles (the sign bit
    // turned over, the rest too for negatives): on a CPU without floating
    // point a comparison of doubles is a library call.
    struct Key {
        std::uint64_t latitude;
        std::uint32_t index;
    };
    std::vector<Key> order(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto bits = std::bit_cast<std::uint64_t>(loader.records[i].latitude + 0.0); // -0 as +0
        const std::uint64_t key = (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t {1} << 63);
        order[i] = {key, static_cast<std::uint32_t>(i)};
    }
    std::sort(order.begin(), order.end(), [](const Key& a, const Key& b) {
        return a.latitude < b.latitude || (a.latitude == b.latitude && a.index < b.index);
    });
    Store next;
    next.names = std::move(loader.names);
    next.names.shrink_to_fit();
    next.records.reserve(n);
    next.scan.reserve(n);
    for (const Key& key : order) {
        const std::uint32_t i = key.index;
        CardWaypoint w = loader.records[i];
        w.name = next.names.data() + loader.nameAt[i];
        next.records.push_back(w);
        next.scan.push_back(scanEntryOf(w));
        next.landable += w.landable ? 1 : 0;
    }
    store = std::move(next);
}

} // namespace

int WaypointsLoad()
{
    WaypointsRelease();
    const std::string folder = std::string(platformBaseDir()) + FOLDER;
    std::vector<std::string> files;
    if (!listFolder(folder, files)) {
        return 0;
    }
    try {
        Loader loader;
        for (const std::string& file : files) {
            const std::string path = folder + "/" + file;
            if (endsWithLower(file, ".cup")) {
                readCupFile(loader, path, file.c_str());
            } else {
                readGpxFile(loader, path, file.c_str());
            }
            if (loader.full) {
                logFull(file.c_str());
                break;
            }
        }
        takeIntoStore(loader);
        logWrite("Waypoints: %zu loaded from %d file%s.\n", store.records.size(), loader.files, plural(loader.files));
    } catch (const std::bad_alloc&) {
        WaypointsRelease();
        logWrite("ERROR: Waypoints: not enough memory for the waypoints of %s/; none loaded.\n", FOLDER);
    }
    return static_cast<int>(store.records.size());
}

void WaypointsRelease() { store = Store {}; }

std::span<const CardWaypoint> WaypointsAll() { return store.records; }

int WaypointsCount(WaypointFilter filter)
{
    return filter == WPT_LANDABLE ? store.landable : static_cast<int>(store.records.size());
}

// ---------------------------------------------------------------------------
// The nearest places.
//
// The order of distances is that of the chords through the earth, and the
// squared chord between two points is exactly
//     (2 sin(dLat / 2))^2 + cos lat1 cos lat2 (2 sin(dLon / 2))^2.
// Since x (1 - x^2 / 24) <= 2 sin(x / 2) <= x, and 2 sin(x / 2) >= 2x / pi up to
// half a turn, the same sum with the differences themselves in place of the
// sines bounds it from above, and with the differences shrunk by those
// factors from below, both in integers on the grid, with the rounding of the
// grid and of the cosines taken against the bound. The k nearest by the upper
// bound give a distance T that the true k nearest cannot exceed; every place
// whose lower bound stays within T is then measured exactly (gcDistance), and
// only those. The places are sorted by latitude, so the search walks
// outwards from the aircraft's latitude and stops where the difference in
// latitude alone puts everything further beyond T.

namespace {

struct Bounded {
    std::int64_t upper = 0;
    std::uint32_t index = 0;
};

struct Measured {
    double distance = 0; // central angle
    std::uint32_t index = 0;
};

// Scratch of the queries, kept from one to the next on each thread.
thread_local std::vector<Bounded> heap;
thread_local std::vector<Measured> measured;

// 0.25 rad in grid steps: below it 1 - x^2 / 12 >= 1 - 1 / 128 bounds the
// square of x (1 - x^2 / 24) / x from below.
constexpr std::int64_t QUARTER_RAD_STEPS = static_cast<std::int64_t>(0.25 * GRID_PER_RAD);

// A lower bound of (2 sin(x / 2))^2 in grid steps squared for a difference
// of at least steps; it grows with steps, as the search's stop needs.
constexpr std::int64_t lowerSquare(std::int64_t steps)
{
    const std::int64_t s2 = steps * steps;
    if (steps <= QUARTER_RAD_STEPS) {
        return s2 - (s2 >> 7);
    }
    constexpr std::int64_t AT_QUARTER = QUARTER_RAD_STEPS * QUARTER_RAD_STEPS - ((QUARTER_RAD_STEPS * QUARTER_RAD_STEPS) >> 7);
    return std::max((s2 >> 2) + (s2 >> 3) + (s2 >> 6), AT_QUARTER); // 0.39 < 4 / pi^2
}

struct Aircraft {
    std::int32_t lat = 0;
    std::int32_t lon = 0;
    std::int64_t cosLow = 0; // of its latitude, scaled by 2^16: at most the true value
    std::int64_t cosHigh = 0; // at least the true value
};

// The longitude difference on the grid, within half a turn either way.
std::int64_t lonSteps(std::int32_t lon, std::int32_t from)
{
    constexpr std::uint32_t TURN_MASK = (std::uint32_t {1} << 24) - 1;
    auto d = static_cast<std::int64_t>((static_cast<std::uint32_t>(lon) - static_cast<std::uint32_t>(from)) & TURN_MASK);
    return d >= GRID_HALF_TURN ? d - 2 * GRID_HALF_TURN : d;
}

std::int64_t absolute(std::int64_t x) { return x < 0 ? -x : x; }

std::int64_t upperBound(const ScanEntry& e, const Aircraft& a)
{
    // Each grid position is within half a step of the true one: one step
    // more covers the difference of two.
    const std::int64_t dLat = absolute(std::int64_t {e.lat} - a.lat) + 1;
    const std::int64_t dLon = absolute(lonSteps(e.lon, a.lon)) + 1;
    const std::int64_t x = ((dLon * (std::int64_t {e.cos} + 2)) >> COS_BITS) + 1;
    const std::int64_t y = ((dLon * a.cosHigh) >> COS_BITS) + 1;
    return dLat * dLat + x * y;
}

std::int64_t lowerBound(const ScanEntry& e, const Aircraft& a)
{
    const std::int64_t dLat = std::max<std::int64_t>(absolute(std::int64_t {e.lat} - a.lat) - 1, 0);
    const std::int64_t dLon = std::max<std::int64_t>(absolute(lonSteps(e.lon, a.lon)) - 1, 0);
    const std::int64_t cosLow = std::max<std::int64_t>(std::int64_t {e.cos} - 1, 0);
    return lowerSquare(dLat) + ((((lowerSquare(dLon) * cosLow) >> COS_BITS) * a.cosLow) >> COS_BITS);
}

bool heapLess(const Bounded& x, const Bounded& y) { return x.upper < y.upper; }

} // namespace

int WaypointsNearest(double latitude, double longitude, WaypointFilter filter, int first, int count, NearestWaypoint* out)
{
    if (!(std::fabs(latitude) <= PI / 2) || !(std::fabs(longitude) <= TWO_PI) || first < 0 || count <= 0) {
        return 0;
    }
    const std::vector<ScanEntry>& scan = store.scan;
    const bool landableOnly = filter == WPT_LANDABLE;
    const auto wanted = static_cast<std::size_t>(std::min<long long>(
        static_cast<long long>(first) + count, WaypointsCount(filter)));
    if (wanted <= static_cast<std::size_t>(first)) {
        return 0;
    }
    Aircraft a;
    a.lat = gridOf(latitude);
    a.lon = gridOf(longitude);
    const auto cosScaled = static_cast<std::int64_t>(std::cos(latitude) * (1 << COS_BITS));
    a.cosLow = std::max<std::int64_t>(cosScaled - 1, 0);
    a.cosHigh = cosScaled + 1;

    // Outwards from the aircraft's latitude, the wanted number of places
    // nearest by the upper bound in a heap, its top the largest.
    heap.clear();
    heap.reserve(wanted);
    const auto start = std::lower_bound(scan.begin(), scan.end(), a.lat, [](const ScanEntry& e, std::int32_t lat) { return e.lat < lat; });
    auto up = static_cast<std::ptrdiff_t>(start - scan.begin());
    std::ptrdiff_t down = up - 1;
    const auto n = static_cast<std::ptrdiff_t>(scan.size());
    for (;;) {
        const std::int64_t upLat = up < n ? std::int64_t {scan[static_cast<std::size_t>(up)].lat} - a.lat : -1;
        const std::int64_t downLat = down >= 0 ? a.lat - std::int64_t {scan[static_cast<std::size_t>(down)].lat} : -1;
        if (upLat < 0 && downLat < 0) {
            break;
        }
        const bool goUp = downLat < 0 || (upLat >= 0 && upLat <= downLat);
        const std::int64_t dLat = goUp ? upLat : downLat;
        if (heap.size() == wanted && lowerSquare(std::max<std::int64_t>(dLat - 1, 0)) > heap.front().upper) {
            break; // this side and the other lie further in latitude alone
        }
        const std::ptrdiff_t i = goUp ? up++ : down--;
        const ScanEntry& e = scan[static_cast<std::size_t>(i)];
        if (landableOnly && !e.landable) {
            continue;
        }
        const Bounded b {upperBound(e, a), static_cast<std::uint32_t>(i)};
        if (heap.size() < wanted) {
            heap.push_back(b);
            std::push_heap(heap.begin(), heap.end(), heapLess);
        } else if (b.upper < heap.front().upper) {
            std::pop_heap(heap.begin(), heap.end(), heapLess);
            heap.back() = b;
            std::push_heap(heap.begin(), heap.end(), heapLess);
        }
    }
    const std::int64_t reach = heap.size() == wanted ? heap.front().upper : std::numeric_limits<std::int64_t>::max();

    // Everything within reach, measured.
    const GcPoint from = gcPoint(latitude, longitude);
    measured.clear();
    for (std::ptrdiff_t i = down + 1; i < up; ++i) {
        const ScanEntry& e = scan[static_cast<std::size_t>(i)];
        if ((landableOnly && !e.landable) || lowerBound(e, a) > reach) {
            continue;
        }
        const CardWaypoint& w = store.records[static_cast<std::size_t>(i)];
        measured.push_back({gcDistance(from, gcPoint(w.latitude, w.longitude)), static_cast<std::uint32_t>(i)});
    }
    std::sort(measured.begin(), measured.end(), [](const Measured& x, const Measured& y) {
        return x.distance < y.distance || (x.distance == y.distance && x.index < y.index);
    });

    int written = 0;
    for (std::size_t k = static_cast<std::size_t>(first); k < wanted && k < measured.size(); ++k) {
        const CardWaypoint& w = store.records[measured[k].index];
        NearestWaypoint& place = out[written++];
        place.waypoint = &w;
        place.distanceKm = rad2km(measured[k].distance);
        double bearing = rad2deg(gcInitialCourse(from, gcPoint(w.latitude, w.longitude)));
        place.bearingDeg = bearing >= 360.0 ? bearing - 360.0 : bearing;
    }
    return written;
}
