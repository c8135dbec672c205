// SPDX-License-Identifier: GPL-2.0-or-later
#include "track/gpx_writer.h"

#include "base/fixed_format.h"
#include "base/translit.h"
#include "base/version.h"
#include "config/config.h"
#include "geo/units.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

// What follows the last point; it stays at the end of the file.
constexpr std::string_view TAIL = "</trkseg>\n</trk>\n</gpx>";

// The bounds and the number of points change with every point, so their
// lines are padded with blanks (whitespace between elements, which XML
// ignores) to the longest text they can hold and rewritten in place.
constexpr std::size_t BOUNDS_WIDTH =
    std::string_view("<bounds minlat=\"\" minlon=\"\" maxlat=\"\" maxlon=\"\"/>").size()
    + 2 * std::string_view("-90.000000").size() + 2 * std::string_view("-180.000000").size();
constexpr std::size_t NUMBER_WIDTH = std::string_view("<number>2147483647</number>").size();

// Room for an element of a point: "%.2f" of the largest double has 309
// digits before the point.
constexpr std::size_t ELEMENT_MAX = 400;

// "_2" to "_99" before ".gpx" when the name is taken.
constexpr int LAST_SUFFIX = 99;

// The five characters that XML text and attribute values must not carry raw,
// and every character outside ASCII as a character reference: the file is
// declared ISO-8859-1, and text from outside is UTF-8, so a reader gets the
// same characters back. A byte that is no part of UTF-8 stays as it is.
std::string xmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (static_cast<unsigned char>(c) >= 0x80) {
            const Utf8Char u = decodeUtf8(text.substr(at));
            if (u.valid) {
                char reference[16];
                std::snprintf(reference, sizeof reference, "&#%u;", static_cast<unsigned>(u.codePoint));
                out += reference;
                at += u.length;
            } else {
                out += c;
                ++at;
            }
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c; break;
        }
        ++at;
    }
    return out;
}

// The device identity strings are set at start-up; a missing one reads as unknown.
std::string_view identity(const char* text) { return text != nullptr ? text : "UNKNOWN"; }

// GPX longitudes lie in [-180, 180): the antimeridian is written as -180.
double gpxLongitude(double degreesEast) { return degreesEast >= 179.9999995 ? degreesEast - 360.0 : degreesEast; }

// The fields of a date and time of the file's header.
struct Stamp {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

Stamp stampOf(const std::tm& t)
{
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

Stamp stampOf(const TrackPoint& p)
{
    const double second = std::floor(static_cast<double>(p.second));
    return {p.year, p.month, p.day, p.hour, p.minute, second >= 0 && second < 60 ? static_cast<int>(second) : 0};
}

struct Bounds {
    double minLat = 90;      // degrees
    double minLon = 180;     // degrees, positive east
    double maxLat = -90;
    double maxLon = -180;

    void add(double lat, double lon)
    {
        minLat = lat < minLat ? lat : minLat;
        minLon = lon < minLon ? lon : minLon;
        maxLat = lat > maxLat ? lat : maxLat;
        maxLon = lon > maxLon ? lon : maxLon;
    }
};

// The length of a formatted text that fit its buffer, else 0.
std::size_t fitted(int length, std::size_t size)
{
    return length > 0 && static_cast<std::size_t>(length) < size ? static_cast<std::size_t>(length) : 0;
}

void appendPadded(std::string& out, const char* text, int length, std::size_t width)
{
    const std::size_t used = length > 0 ? static_cast<std::size_t>(length) : 0;
    out.append(text, used);
    out.append(used < width ? width - used : 0, ' ');
    out += '\n';
}

class GpxWriter final : public TrackWriter {
public:
    GpxWriter()
    {
        point_.reserve(1024);
        elevation_.reserve(32);
        extensions_.reserve(128);
    }

    void begin(const TrackStart& start, const std::string& baseDir) override;
    int create(const TrackPoint& first) override;
    void openPoint(const TrackPoint& point) override;
    void addElevation(double meters) override;
    void addSpeed(double metersPerSecond) override { extension("speed", metersPerSecond); }
    void addCourse(double degrees) override { extension("course", degrees); }
    int closePoint() override;
    void finish() override;

private:
    std::string header(const Stamp& named, const Stamp& created);
    // The lines from the bounds to the number of points, for these values.
    void formSpan(std::string& out, const Bounds& bounds, std::int32_t count) const;
    void extension(const char* tag, double value);
    void restore();

    TrackStart start_;
    std::string folder_;     // the track directory, with its trailing slash
    std::string fileName_;
    TrackFile file_;
    Bounds bounds_;
    std::int32_t pointCount_ = 0;
    // Where the rewritten lines start, what they hold on the card, and the
    // fixed lines between the bounds and the number.
    off_t spanAt_ = 0;
    std::string span_;
    std::string nextSpan_;
    std::string middle_;
    // Where the tail starts: the next point goes there.
    off_t tailAt_ = 0;

    // The open point, written when it is closed: GPX wants the elevation
    // before the time, and it comes later.
    bool pointOpen_ = false;
    double pointLat_ = 0;    // degrees
    double pointLon_ = 0;    // degrees, positive east
    char head_[96] = {};
    char time_[64] = {};
    std::string elevation_;
    std::string extensions_;
    std::string point_;
};

void GpxWriter::begin(const TrackStart& start, const std::string& baseDir)
{
    start_ = start;
    folder_ = baseDir + "Tracks/";
    fileName_.clear();
    bounds_ = Bounds {};
    pointCount_ = 0;
    pointOpen_ = false;
}

std::string GpxWriter::header(const Stamp& named, const Stamp& created)
{
    std::string text;
    char line[256];
    auto add = [&](int length) { text.append(line, length > 0 ? static_cast<std::size_t>(length) : 0); };
    text += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n";
    text += "<gpx version=\"1.1\" creator=\"Pelmarindove by " + xmlEscape(WEB_DOMAIN) + "\"\n";
    text += "xmlns=\"http://www.topografix.com/GPX/1/1\"\n";
    text += "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n";
    text += std::string("xmlns:") + GPX_EXTENSIONS_PREFIX + "=\"" + xmlEscape(gpxExtensionsNamespace()) + "\"\n";
    text += "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n";
    text += "<metadata>\n";
    text += "<name>" + xmlEscape(fileName_) + "</name>\n";
    text += "<desc>Track file recorded by Pelmarindove</desc>\n";
    text += "<author>\n";
    text += "<name>Pelmarindove by Wexo</name>\n";
    text += "<email id=\"" + xmlEscape(CONTACT_EMAIL_USER) + "\" domain=\"" + xmlEscape(CONTACT_EMAIL_DOMAIN)
            + "\"/>\n";
    text += "</author>\n";
    text += "<link href=\"" + xmlEscape(WEB_PAGE) + "\">\n";
    text += "<text>Pelmarindove website</text>\n";
    text += "</link>\n";
    add(formatText(line, sizeof line, "<time>%d-%02d-%02dT%02d:%02d:%02dZ</time>\n", created.year, created.month,
                   created.day, created.hour, created.minute, created.second));

    middle_ = "</metadata>\n<trk>\n";
    const int length = formatText(line, sizeof line, "<name>Track created on %d/%02d/%4d at %2d:%02d:%02d</name>\n",
                                  named.day, named.month, named.year, named.hour, named.minute, named.second);
    middle_.append(line, length > 0 ? static_cast<std::size_t>(length) : 0);
    middle_ += "<src>" + xmlEscape(identity(config.tomtomModel)) + " - Device serial number ID: "
               + xmlEscape(identity(config.tomtomSerialId)) + "</src>\n";

    spanAt_ = static_cast<off_t>(text.size());
    formSpan(span_, bounds_, pointCount_);
    text += span_;
    text += "<trkseg>\n";
    return text;
}

void GpxWriter::formSpan(std::string& out, const Bounds& bounds, std::int32_t count) const
{
    char line[160];
    out.clear();
    // No bounds before the first point: blanks hold their place.
    int length = 0;
    if (count > 0) {
        length = formatText(line, sizeof line, "<bounds minlat=\"%f\" minlon=\"%f\" maxlat=\"%f\" maxlon=\"%f\"/>",
                            bounds.minLat, bounds.minLon, bounds.maxLat, bounds.maxLon);
    }
    appendPadded(out, line, length, BOUNDS_WIDTH);
    out += middle_;
    length = formatText(line, sizeof line, "<number>%ld</number>", static_cast<long>(count));
    appendPadded(out, line, length, NUMBER_WIDTH);
}

int GpxWriter::create(const TrackPoint& first)
{
    // A unit whose clock was never set names and dates the file by the
    // first fix, in UTC, rather than by a day of 1970.
    const Stamp named = start_.clockSet ? stampOf(start_.local) : stampOf(first);
    const Stamp created = start_.clockSet ? stampOf(start_.utc) : stampOf(first);
    char base[96];
    std::snprintf(base, sizeof base, "Track_%d-%02d-%02d_%02d-%02d-%02d", named.year, named.month, named.day,
                  named.hour, named.minute, named.second);
    int error = EEXIST;
    for (int suffix = 1; suffix <= LAST_SUFFIX && error == EEXIST; ++suffix) {
        fileName_ = suffix == 1 ? std::string(base) + ".gpx" : std::string(base) + "_" + std::to_string(suffix) + ".gpx";
        error = file_.create(folder_, fileName_);
    }
    if (error != 0) {
        return error;
    }
    bounds_ = Bounds {};
    pointCount_ = 0;
    std::string text = header(named, created);
    tailAt_ = static_cast<off_t>(text.size());
    text += TAIL;
    error = file_.writeAt(0, text);
    if (error == 0) {
        error = file_.sync();
    }
    if (error != 0) {
        file_.remove();
    }
    return error;
}

void GpxWriter::openPoint(const TrackPoint& point)
{
    pointLat_ = point.latitude * DEG_PER_RAD;
    pointLon_ = gpxLongitude(-(point.longitude * DEG_PER_RAD));
    formatText(head_, sizeof head_, "<trkpt lat=\"%f\" lon=\"%f\">\n", pointLat_, pointLon_);
    // A time of day has no second 60: what would round up to it stays below.
    const double second = std::fmin(static_cast<double>(point.second), 59.999);
    formatText(time_, sizeof time_, "<time>%d-%02d-%02dT%02d:%02d:%06.3fZ</time>\n", point.year, point.month,
               point.day, point.hour, point.minute, second);
    elevation_.clear();
    extensions_.clear();
    pointOpen_ = true;
}

void GpxWriter::addElevation(double meters)
{
    char text[ELEMENT_MAX];
    elevation_.assign(text, fitted(formatText(text, sizeof text, "<ele>%.1f</ele>\n", meters), sizeof text));
}

void GpxWriter::extension(const char* tag, double value)
{
    char text[ELEMENT_MAX];
    extensions_.append(text, fitted(formatText(text, sizeof text, "<%s:%s>%.2f</%s:%s>\n", GPX_EXTENSIONS_PREFIX, tag,
                                               value, GPX_EXTENSIONS_PREFIX, tag),
                                    sizeof text));
}

int GpxWriter::closePoint()
{
    if (!pointOpen_ || !file_.isOpen()) {
        return 0;
    }
    pointOpen_ = false;
    point_.assign(head_);
    point_ += elevation_;
    point_ += time_;
    if (!extensions_.empty()) {
        point_ += "<extensions>\n";
        point_ += extensions_;
        point_ += "</extensions>\n";
    }
    point_ += "</trkpt>\n";
    point_ += TAIL;

    Bounds bounds = bounds_;
    bounds.add(pointLat_, pointLon_);
    formSpan(nextSpan_, bounds, pointCount_ + 1);

    // The point and the tail go over the old tail; the file grows, so a
    // write the card refuses is cut off again and the old tail put back.
    int error = file_.writeAt(tailAt_, point_);
    if (error == 0) {
        error = file_.writeAt(spanAt_, nextSpan_);
    }
    if (error == 0) {
        error = file_.sync();
    }
    if (error != 0) {
        restore();
        return error;
    }
    tailAt_ += static_cast<off_t>(point_.size() - TAIL.size());
    bounds_ = bounds;
    pointCount_++;
    span_.swap(nextSpan_);
    return 0;
}

// The file as it was before the refused point. The cut keeps the old tail's
// bytes, so putting it back needs no room on the card.
void GpxWriter::restore()
{
    file_.truncate(tailAt_ + static_cast<off_t>(TAIL.size()));
    file_.writeAt(tailAt_, TAIL);
    file_.writeAt(spanAt_, span_);
    file_.sync();
}

void GpxWriter::finish()
{
    if (pointCount_ == 0) {
        file_.remove();
    }
    file_.close();
    pointOpen_ = false;
    fileName_.clear();
    folder_.clear();
}

} // namespace

std::unique_ptr<TrackWriter> makeGpxTrackWriter() { return std::make_unique<GpxWriter>(); }

std::string gpxExtensionsNamespace() { return std::string(WEB_PAGE) + "xmlns/gpx-track/1"; }
