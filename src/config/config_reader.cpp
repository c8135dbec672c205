#include "config/config_reader.h"

#include "base/hex.h"
#include "base/log.h"
#include "config/config.h"
#include "platform/platform.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pugixml.hpp>
#include <string>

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

// A number that is not finite ("nan", "inf", "1e999") is no setting: the
// default stays and the value is reported like an unknown unit word.
void readDouble(const pugi::xml_node& node, const char* name, double& field)
{
    if (pugi::xml_attribute attr = node.attribute(name)) {
        double value = std::strtod(attr.value(), nullptr);
        if (!std::isfinite(value)) {
            logWrite("WARNING: %s %s value \"%s\" not recognized, using the default one.\n", node.name(), name,
                     attr.value());
            return;
        }
        field = value;
    }
}

// Present unit words that are not in the table keep the default and are reported.
template <typename Unit, std::size_t N>
void readUnit(const pugi::xml_node& node, const char* name, const std::array<UnitWord<Unit>, N>& words, Unit& field,
              const char* warning)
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
    logWrite("%s", warning);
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
        readDouble(speeds, "cruise", config.cruiseSpeed);
        readDouble(speeds, "Vs", config.stallSpeed);
    } else {
        logWrite("WARNING: no speeds configuration found, using default values.\n");
    }
    if (pugi::xml_node fuel = aircraft.child("fuel")) {
        readDouble(fuel, "consumption", config.fuelConsumption);
    } else {
        logWrite("WARNING: no fuel configuration found, using default values.\n");
    }    // Optional, without a warning: only the flight log's header uses it.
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
        readDouble(sunZenith, "angle", config.sunZenith);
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
        readDouble(update, "timeInterval", config.recordTimeInterval);
        readDouble(update, "distanceInterval", config.recordDistInterval);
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
    if (pugi::xml_attribute attr = receiver.attribute("baudRate")) {
        config.gpsBaudRate = static_cast<std::int32_t>(std::strtol(attr.value(), nullptr, 10));
    }
    if (pugi::xml_attribute attr = receiver.attribute("dataBits")) {
        config.gpsDataBits = static_cast<std::int16_t>(std::strtol(attr.value(), nullptr, 10));
    }
    if (pugi::xml_attribute attr = receiver.attribute("stopBits")) {
        config.gpsStopBits = static_cast<std::int16_t>(std::strtol(attr.value(), nullptr, 10));
    }
    if (pugi::xml_attribute attr = receiver.attribute("parity")) {
        config.gpsParity = static_cast<std::int16_t>(std::strtol(attr.value(), nullptr, 10));
    }
}

} // namespace

void loadConfig()
{
    std::string path = std::string(platformBaseDir()) + "config.xml";
    pugi::xml_document doc;
    if (!platformIsRegularFile(path.c_str()) || !doc.load_file(path.c_str())) {
        logWrite("WARNING: configuration file not found: config.xml missing, using default settings.\n");
        return;
    }
    pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), "PelmarindoveConfig") != 0) {
        logWrite("ERROR: configuration file config.xml with root element wrong.\n");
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
}
