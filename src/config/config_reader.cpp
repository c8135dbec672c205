// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/config_reader.h"

#include "base/fixed_format.h"
#include "base/hex.h"
#include "base/log.h"
#include "base/text_file.h"
#include "config/config.h"
#include "platform/platform.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <pugixml.hpp>
#include <span>
#include <string>
#include <string_view>

namespace {

template <typename Unit>
struct UnitWord {
    const char* text;
    Unit value;
};

constexpr std::array<UnitWord<SpeedUnit>, 7> HORIZONTAL_UNITS {{
    {"Kmh", KMH}, {"kmh", KMH}, {"KMH", KMH}, {"Knots", KNOTS}, {"knots", KNOTS}, {"MPH", MPH}, {"mph", MPH},
}};
constexpr std::array<UnitWord<SpeedUnit>, 2> VERTICAL_UNITS {{{"FtMin", FT_MIN}, {"ms", M_S}}};
constexpr std::array<UnitWord<DistanceUnit>, 6> DISTANCE_UNITS {{
    {"Km", KM}, {"km", KM}, {"NM", NM}, {"nm", NM}, {"Mile", MI}, {"mile", MI},
}};
constexpr std::array<UnitWord<TrackAutoStart>, 2> AUTO_START_WORDS {{
    {"never", AUTO_START_NEVER}, {"takeoff", AUTO_START_TAKEOFF},
}};
constexpr std::array<UnitWord<CourseReference>, 2> COURSE_REFERENCES {{
    {"true", COURSES_TRUE}, {"magnetic", COURSES_MAGNETIC},
}};
constexpr std::array<UnitWord<DistanceUnit>, 6> TRACK_ERROR_UNITS {{
    {"m", M}, {"Mt", M}, {"Ft", FT}, {"ft", FT}, {"NM", NM}, {"nm", NM},
}};

struct ColorAttribute {
    const char* name;
    Color ColorSchema::*field;
};

constexpr std::array<ColorAttribute, 20> COLOR_ATTRIBUTES {{
    {"background", &ColorSchema::background},
    {"compassRose", &ColorSchema::compassRose},
    {"dirMarker", &ColorSchema::dirMarker},
    {"magneticDir", &ColorSchema::magneticDir},
    {"routeIndicator", &ColorSchema::routeIndicator},
    {"cdi", &ColorSchema::cdi},
    {"cdiScale", &ColorSchema::cdiScale},
    {"bearing", &ColorSchema::bearing},
    {"altScale", &ColorSchema::altScale},
    {"vsi", &ColorSchema::vsi},
    {"altMarker", &ColorSchema::altMarker},
    {"text", &ColorSchema::text},
    {"ok", &ColorSchema::ok},
    {"warning", &ColorSchema::warning},
    {"caution", &ColorSchema::caution},
    {"airplaneSymbol", &ColorSchema::airplaneSymbol},
    {"buttonEnabled", &ColorSchema::buttonEnabled},
    {"buttonDisabled", &ColorSchema::buttonDisabled},
    {"buttonLabelEnabled", &ColorSchema::buttonLabelEnabled},
    {"buttonLabelDisabled", &ColorSchema::buttonLabelDisabled},
}};

// The warnings about what the file says wrongly go to the log as they come;
// the first of them also goes to the status line once the colours are read.
struct Reading {
    std::string firstWarning;
};

Reading reading;

// One warning line; the format ends with its line feed.
__attribute__((format(printf, 1, 2))) void warning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatStringV(format, args);
    va_end(args);
    logWrite("%s", text.c_str());
    if (reading.firstWarning.empty()) {
        reading.firstWarning = text;
        while (!reading.firstWarning.empty() && reading.firstWarning.back() == '\n') {
            reading.firstWarning.pop_back();
        }
    }
}

// The speeds, the consumption, the recorder's steps and the sun's zenith
// angle: zero or less is no setting (a cruise speed of 0 makes every time
// infinite, a stall speed of 0 detects a take-off at any speed). The
// tolerances and the take-off height may be zero or below.
enum class Range { ANY, ABOVE_ZERO, NOT_BELOW_ZERO };

// A text that holds no number ("fast", "") or no finite one ("nan", "inf",
// "1e999") is no setting: the default stays and the value is reported, like
// an unknown unit word; so is a value out of its range.
void readDouble(const pugi::xml_node& node, const char* name, double& field, Range range = Range::ANY)
{
    pugi::xml_attribute attr = node.attribute(name);
    if (!attr) {
        return;
    }
    const char* text = attr.value();
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || !std::isfinite(value)) {
        warning("WARNING: %s %s value \"%s\" not recognized, using the default one.\n", node.name(), name, text);
        return;
    }
    if (range == Range::ABOVE_ZERO && !(value > 0)) {
        warning("WARNING: %s %s value \"%s\" is not above zero, using the default one.\n", node.name(), name, text);
        return;
    }
    if (range == Range::NOT_BELOW_ZERO && !(value >= 0)) {
        warning("WARNING: %s %s value \"%s\" is below zero, using the default one.\n", node.name(), name, text);
        return;
    }
    field = value;
}

// A serial line setting: a whole number (read as far as it is one) that the
// port offers; anything else keeps the default and is reported.
template <typename Field, typename Supported>
void readLineSetting(const pugi::xml_node& node, const char* name, Field& field, Supported supported)
{
    pugi::xml_attribute attr = node.attribute(name);
    if (!attr) {
        return;
    }
    const char* text = attr.value();
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || !supported(value)) {
        warning("WARNING: %s %s value \"%s\" not supported, using the default one.\n", node.name(), name, text);
        return;
    }
    field = static_cast<Field>(value);
}

// Present unit words that are not in the table keep the default and are reported.
template <typename Unit, std::size_t N>
void readUnit(const pugi::xml_node& node, const char* name, const std::array<UnitWord<Unit>, N>& words, Unit& field,
              const char* unknownWord)
{
    pugi::xml_attribute attr = node.attribute(name);
    if (!attr) {
        return;
    }
    for (const UnitWord<Unit>& word : words) {
        if (std::strcmp(attr.value(), word.text) == 0) {
            field = word.value;
            return;
        }
    }
    warning("%s", unknownWord);
}

// One unsigned hexadecimal number read the way of "%x", reduced to its low
// 16 bits as it goes so that any number of digits is safe; none when the
// text holds no number.
std::optional<Color> parseHexColor(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text))) {
        text++;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        text++;
    }
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hexDigit(text[2]) >= 0) {
        text += 2;
    }
    if (hexDigit(*text) < 0) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (int digit = hexDigit(*text); digit >= 0; digit = hexDigit(*++text)) {
        value = ((value << 4) | static_cast<unsigned>(digit)) & 0xFFFFu;
    }
    if (negative) {
        value = (0x10000u - value) & 0xFFFFu;
    }
    return static_cast<Color>(value);
}

void readAircraft(const pugi::xml_node& root)
{
    pugi::xml_node aircraft = root.child("aircraft");
    if (!aircraft) {
        logWrite("WARNING: no aircraft configuration found, using default values.\n");
        return;
    }
    if (pugi::xml_node speeds = aircraft.child("speeds")) {
        readDouble(speeds, "cruise", config.cruiseSpeed, Range::ABOVE_ZERO);
        readDouble(speeds, "Vs", config.stallSpeed, Range::ABOVE_ZERO);
    } else {
        logWrite("WARNING: no speeds configuration found, using default values.\n");
    }
    if (pugi::xml_node fuel = aircraft.child("fuel")) {
        readDouble(fuel, "consumption", config.fuelConsumption, Range::ABOVE_ZERO);
    } else {
        logWrite("WARNING: no fuel configuration found, using default values.\n");
    }
    // Optional, without a warning: only the flight log's header uses it.
    if (pugi::xml_node identity = aircraft.child("identity")) {
        config.aircraftType = identity.attribute("type").value();
        config.aircraftRegistration = identity.attribute("registration").value();
    }
}

void readMeasureUnits(const pugi::xml_node& root)
{
    pugi::xml_node units = root.child("measureUnits");
    if (!units) {
        logWrite("WARNING: no speeds and distances measure units configuration found, using default values.\n");
        return;
    }
    if (pugi::xml_node speeds = units.child("speeds")) {
        readUnit(speeds, "horizontal", HORIZONTAL_UNITS, config.speedUnit,
                 "WARNING: Horizontal speed measure unit not recognized, using the default one.\n");
        readUnit(speeds, "vertical", VERTICAL_UNITS, config.vertSpeedUnit,
                 "WARNING: Vertical speed measure unit not recognized, using the default one.\n");
    } else {
        logWrite("WARNING: no speeds measure units configuration found, using default values.\n");
    }
    if (pugi::xml_node distances = units.child("distances")) {
        readUnit(distances, "distance", DISTANCE_UNITS, config.distUnit,
                 "WARNING: distance measure unit not recognized, using the default one.\n");
        readUnit(distances, "trackError", TRACK_ERROR_UNITS, config.trackErrUnit,
                 "WARNING: track error measure unit not recognized, using the default one.\n");
    } else {
        logWrite("WARNING: no distances measure units configuration found, using default values.\n");
    }
    // Optional, without a warning when absent: courses are true then.
    if (pugi::xml_node courses = units.child("courses")) {
        readUnit(courses, "reference", COURSE_REFERENCES, config.courseReference,
                 "WARNING: course reference not recognized, using the default one.\n");
    }
}

void readNavigator(const pugi::xml_node& root)
{
    pugi::xml_node navigator = root.child("navigator");
    if (!navigator) {
        logWrite("WARNING: no navigator configuration found, using default values.\n");
        return;
    }
    if (pugi::xml_node takeOff = navigator.child("takeOff")) {
        readDouble(takeOff, "diffAlt", config.takeOffDiffAlt);
    } else {
        logWrite("WARNING: take off configuration found, using default values.\n");
    }
    if (pugi::xml_node parameters = navigator.child("navParameters")) {
        readDouble(parameters, "trackErrorTolearnce", config.trackErrorTolerance);
        readDouble(parameters, "deptDistTolerance", config.deptDistTolerance);
    } else {
        logWrite("WARNING: no navigation parameters found, using default values.\n");
    }
    if (pugi::xml_node sunZenith = navigator.child("sunZenith")) {
        readDouble(sunZenith, "angle", config.sunZenith, Range::ABOVE_ZERO);
    } else {
        logWrite("WARNING: no sun zenith found, using default value.\n");
    }
}

void readTrackRecorder(const pugi::xml_node& root)
{
    pugi::xml_node recorder = root.child("trackRecorder");
    if (!recorder) {
        logWrite("WARNING: no track recorder configuration found, using default values.\n");
        return;
    }
    if (pugi::xml_node update = recorder.child("update")) {
        readDouble(update, "timeInterval", config.recordTimeInterval, Range::ABOVE_ZERO);
        readDouble(update, "distanceInterval", config.recordDistInterval, Range::ABOVE_ZERO);
    } else {
        logWrite("WARNING: recording time and distnce intervals missing, using default values.\n");
    }
    // Optional, without a warning when absent: recordings start from the menu.
    if (pugi::xml_node autoStart = recorder.child("autoStart")) {
        readUnit(autoStart, "when", AUTO_START_WORDS, config.recordAutoStart,
                 "WARNING: track recorder autoStart value not recognized, using the default one.\n");
    }
}

void readColorSchema(const pugi::xml_node& root)
{
    pugi::xml_node schema = root.child("colorSchema");
    if (!schema) {
        logWrite("WARNING: no color schema found, using default colors.\n");
        return;
    }
    pugi::xml_node colors = schema.child("colors");
    if (!colors) {
        logWrite("WARNING: in the color schema the colors are missing, using default colors.\n");
        return;
    }
    for (const ColorAttribute& color : COLOR_ATTRIBUTES) {
        if (pugi::xml_attribute attr = colors.attribute(color.name)) {
            // Text without a number leaves the colour as it was.
            if (std::optional<Color> value = parseHexColor(attr.value())) {
                config.colors.*color.field = *value;
            }
        }
    }
}

void readGpsReceiver(const pugi::xml_node& root)
{
    pugi::xml_node receiver = root.child("GPSreceiver");
    if (!receiver) {
        logWrite("WARNING: no GPS receiver configuration found, using default values.\n");
        return;
    }
    if (pugi::xml_attribute devName = receiver.attribute("devName")) {
        std::free(config.gpsDevName);
        config.gpsDevName = strdup(devName.value());
    }
    readLineSetting(receiver, "baudRate", config.gpsBaudRate,
                    [](long v) { return v > 0 && v <= 1000000 && platformSerialSpeedSupported(static_cast<int>(v)); });
    readLineSetting(receiver, "dataBits", config.gpsDataBits, [](long v) { return v >= 5 && v <= 8; });
    readLineSetting(receiver, "stopBits", config.gpsStopBits, [](long v) { return v == 1 || v == 2; });
    readLineSetting(receiver, "parity", config.gpsParity, [](long v) { return v >= 0 && v <= 2; });
}

// Optional, without a warning when absent: the built-in warnings apply.
void readAirspace(const pugi::xml_node& root)
{
    pugi::xml_node airspace = root.child("airspace");
    if (!airspace) {
        return;
    }
    AirspaceSettings& settings = config.airspace;
    if (pugi::xml_attribute warn = airspace.attribute("warn")) {
        std::uint32_t mask = 0;
        std::string_view badWord;
        if (airspaceWordList(warn.value(), mask, badWord)) {
            settings.warnWords = mask;
        } else {
            warning("WARNING: airspace warn value \"%s\" not recognized, using the default one.\n", warn.value());
        }
    }
    readDouble(airspace, "lookahead", settings.lookaheadS, Range::ABOVE_ZERO);
    readDouble(airspace, "margin", settings.marginM, Range::NOT_BELOW_ZERO);
    readDouble(airspace, "flMargin", settings.flMarginM, Range::NOT_BELOW_ZERO);
    // An empty ceiling is none, as the default.
    if (*airspace.attribute("ceiling").value() != '\0') {
        readDouble(airspace, "ceiling", settings.ceilingFt, Range::NOT_BELOW_ZERO);
    }
}

// The names the file may use: an element, its attributes and its children.
// The children are a view of an array of known elements of their own, kept
// by pointer and count: a span of the element's own type is not accepted by
// every standard library while the type is still being defined.
struct KnownElement;
struct KnownChildren {
    const KnownElement* first = nullptr;
    std::size_t count = 0;
    constexpr KnownChildren() = default;
    template <std::size_t N>
    constexpr KnownChildren(const std::array<KnownElement, N>& elements) : first(elements.data()), count(N)
    {
    }
    const KnownElement* begin() const { return first; }
    const KnownElement* end() const;
};

struct KnownElement {
    const char* name;
    std::span<const char* const> attributes;
    KnownChildren children;
};

const KnownElement* KnownChildren::end() const { return first + count; }

constexpr std::array<const char*, 2> AIRCRAFT_SPEEDS {"cruise", "Vs"};
constexpr std::array<const char*, 1> FUEL {"consumption"};
constexpr std::array<const char*, 2> IDENTITY {"type", "registration"};
constexpr std::array<KnownElement, 3> AIRCRAFT {{
    {"speeds", AIRCRAFT_SPEEDS, {}}, {"fuel", FUEL, {}}, {"identity", IDENTITY, {}},
}};
constexpr std::array<const char*, 1> PILOT {"name"};
constexpr std::array<const char*, 2> UNIT_SPEEDS {"horizontal", "vertical"};
constexpr std::array<const char*, 2> UNIT_DISTANCES {"distance", "trackError"};
constexpr std::array<const char*, 1> UNIT_COURSES {"reference"};
constexpr std::array<KnownElement, 3> MEASURE_UNITS {{
    {"speeds", UNIT_SPEEDS, {}}, {"distances", UNIT_DISTANCES, {}}, {"courses", UNIT_COURSES, {}},
}};
constexpr std::array<const char*, 1> TAKE_OFF {"diffAlt"};
constexpr std::array<const char*, 2> NAV_PARAMETERS {"trackErrorTolearnce", "deptDistTolerance"};
constexpr std::array<const char*, 1> SUN_ZENITH {"angle"};
constexpr std::array<KnownElement, 3> NAVIGATOR {{
    {"takeOff", TAKE_OFF, {}}, {"navParameters", NAV_PARAMETERS, {}}, {"sunZenith", SUN_ZENITH, {}},
}};
constexpr std::array<const char*, 2> UPDATE {"timeInterval", "distanceInterval"};
constexpr std::array<const char*, 1> AUTO_START {"when"};
constexpr std::array<KnownElement, 2> TRACK_RECORDER {{{"update", UPDATE, {}}, {"autoStart", AUTO_START, {}}}};
constexpr auto COLOR_NAMES = [] {
    std::array<const char*, COLOR_ATTRIBUTES.size()> names {};
    for (std::size_t i = 0; i < names.size(); ++i) {
        names[i] = COLOR_ATTRIBUTES[i].name;
    }
    return names;
}();
constexpr std::array<KnownElement, 1> COLOR_SCHEMA {{{"colors", COLOR_NAMES, {}}}};
constexpr std::array<const char*, 5> GPS_RECEIVER {"devName", "baudRate", "dataBits", "stopBits", "parity"};
constexpr std::array<const char*, 5> AIRSPACE {"warn", "lookahead", "margin", "flMargin", "ceiling"};
constexpr std::array<KnownElement, 8> ROOT_CHILDREN {{
    {"aircraft", {}, AIRCRAFT},
    {"pilot", PILOT, {}},
    {"measureUnits", {}, MEASURE_UNITS},
    {"navigator", {}, NAVIGATOR},
    {"trackRecorder", {}, TRACK_RECORDER},
    {"colorSchema", {}, COLOR_SCHEMA},
    {"GPSreceiver", GPS_RECEIVER, {}},
    {"airspace", AIRSPACE, {}},
}};
constexpr KnownElement ROOT {"PelmarindoveConfig", {}, ROOT_CHILDREN};

// The file as read, for the lines of names the parsed document points to.
// The document is parsed in place in a copy of it, so that every name lies
// in that copy at the offset it has in the file.
struct Source {
    std::string_view text; // as read
    const char* parsed;    // the copy the document was parsed in
    std::size_t size;

    // The line of a name of the document; a name the parser had to move (a
    // file it converted from another encoding) is given the line of the
    // element it belongs to, as the parser counts it.
    int lineOf(const char* name, const pugi::xml_node& element) const
    {
        if (std::less_equal<const char*>()(parsed, name) && std::less<const char*>()(name, parsed + size)) {
            return lineAtOffset(text, name - parsed);
        }
        return lineAtOffset(text, element.offset_debug());
    }
};

bool contains(std::span<const char* const> names, const char* name)
{
    for (const char* known : names) {
        if (std::strcmp(known, name) == 0) {
            return true;
        }
    }
    return false;
}

// Every attribute and child element of node that known does not name, in
// document order, each once. Nothing inside an unknown element is looked at.
void reportUnknownNames(const pugi::xml_node& node, const KnownElement& known, const Source& source)
{
    for (const pugi::xml_attribute& attr : node.attributes()) {
        if (!contains(known.attributes, attr.name())) {
            warning("WARNING: config.xml line %d: unknown attribute \"%s\" of <%s>, ignored.\n",
                    source.lineOf(attr.name(), node), attr.name(), node.name());
        }
    }
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        const KnownElement* rule = nullptr;
        for (const KnownElement& candidate : known.children) {
            if (std::strcmp(candidate.name, child.name()) == 0) {
                rule = &candidate;
                break;
            }
        }
        if (rule == nullptr) {
            warning("WARNING: config.xml line %d: unknown element <%s> in <%s>, ignored.\n",
                    source.lineOf(child.name(), child), child.name(), node.name());
        } else {
            reportUnknownNames(child, *rule, source);
        }
    }
}

} // namespace

void loadConfig()
{
    reading = Reading {};
    // Nothing is read yet: the colours are the defaults.
    const ColorSchema& c = config.colors;
    std::string path = std::string(platformBaseDir()) + "config.xml";
    std::string text;
    if (int error = readWholeFile(path.c_str(), text); error != 0) {
        // The file is optional: only one that is there and cannot be read is an error.
        if (error == ENOENT || error == ENOTDIR) {
            logWrite("WARNING: configuration file not found: config.xml missing, using default settings.\n");
        } else {
            showStatusAlert(STATUS_ERROR, c.caution, true, "ERROR: config.xml: %s; default settings used.",
                            readFileErrorText(error));
        }
        return;
    }
    std::string parsed = text;
    pugi::xml_document doc;
    pugi::xml_parse_result result = doc.load_buffer_inplace(parsed.data(), parsed.size());
    if (!result) {
        showStatusAlert(STATUS_ERROR, c.caution, true, "ERROR: config.xml line %d: %s; default settings used.",
                        lineAtOffset(text, result.offset), result.description());
        return;
    }
    pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), ROOT.name) != 0) {
        showStatusAlert(STATUS_ERROR, c.caution, true,
                        "ERROR: configuration file config.xml with root element wrong.");
        return;
    }
    readAircraft(root);
    // Optional, without a warning, like the aircraft's identity.
    config.pilotName = root.child("pilot").attribute("name").value();
    readMeasureUnits(root);
    readNavigator(root);
    readTrackRecorder(root);
    readColorSchema(root);
    readGpsReceiver(root);
    readAirspace(root);
    reportUnknownNames(root, ROOT, Source {text, parsed.data(), parsed.size()});
    if (!reading.firstWarning.empty()) {
        // In the colours just read, as the menu will draw it.
        showStatusAlert(STATUS_WARNING, config.colors.warning, false, "%s", reading.firstWarning.c_str());
    }
}
