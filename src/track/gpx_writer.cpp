#include "track/gpx_writer.h"

#include "base/fixed_format.h"
#include "base/translit.h"
#include "base/version.h"
#include "config/config.h"
#include "geo/units.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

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

class GpxWriter final : public TrackWriter {
public:
    void begin(const std::tm& localStart, const std::string& baseDir) override;
    bool create(const TrackPoint& first) override;
    void openPoint(const TrackPoint& point) override;
    void addElevation(double meters) override { element("ele", 1, meters); }
    void addSpeed(double metersPerSecond) override { element("speed", 2, metersPerSecond); }
    void addCourse(double degrees) override { element("course", 2, degrees); }
    void closePoint() override;
    void finish() override;

private:
    void writeHeader();
    void writeTrailer();
    void element(const char* tag, int decimals, double value);

    double minLat = 90;      // degrees
    double minLon = 180;     // degrees, positive east
    double maxLat = -90;     // degrees
    double maxLon = -180;    // degrees, positive east
    std::int32_t startYear = 0;
    std::int32_t startMonth = 0;
    std::int32_t startDay = 0;
    std::int32_t startHour = 0;
    std::int32_t startMinute = 0;
    std::int32_t startSecond = 0;
    std::string fileName;
    std::string folder;      // the track directory, with its trailing slash
    std::int32_t pointCount = 0;
    TrackFilePtr file;
    // Where the trailer starts: after the header, then after the last closed
    // point. The next point is written over the trailer from here.
    long trailerAt = 0;
};

void GpxWriter::begin(const std::tm& localStart, const std::string& baseDir)
{
    char name[96];
    std::snprintf(name, sizeof name, "Track_%d-%02d-%02d_%02d-%02d-%02d.gpx", localStart.tm_year + 1900,
                  localStart.tm_mon + 1, localStart.tm_mday, localStart.tm_hour, localStart.tm_min,
                  localStart.tm_sec);
    minLat = 90;
    minLon = 180;
    maxLat = -90;
    maxLon = -180;
    pointCount = 0;
    startYear = localStart.tm_year + 1900;
    startMonth = localStart.tm_mon + 1;
    startDay = localStart.tm_mday;
    startHour = localStart.tm_hour;
    startMinute = localStart.tm_min;
    startSecond = localStart.tm_sec;
    fileName = name;
    folder = baseDir + "Tracks/";
}

bool GpxWriter::create(const TrackPoint& /*first*/)
{
    file = createTrackFile(folder, fileName);
    if (!file) {
        return false;
    }
    writeHeader();
    trailerAt = std::ftell(file.get());
    return true;
}

void GpxWriter::writeHeader()
{
    std::FILE* f = file.get();
    std::fputs("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n", f);
    std::fprintf(f, "<gpx version=\"1.1\" creator=\"Pelmarindove by %s\"\n", xmlEscape(WEB_DOMAIN).c_str());
    std::fputs("xmlns=\"http://www.topografix.com/GPX/1/1\"\n", f);
    std::fputs("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n", f);
    std::fputs("xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd\">\n",
               f);
    std::fputs("<trk>\n", f);
    std::fprintf(f, "<name>Track created on %d/%02d/%4d at %2d:%02d:%02d</name>\n", startDay, startMonth,
                 startYear, startHour, startMinute, startSecond);
    std::fprintf(f, "<src>%s - Device serial number ID: %s</src>\n", xmlEscape(identity(config.tomtomModel)).c_str(),
                 xmlEscape(identity(config.tomtomSerialId)).c_str());
    std::fputs("<trkseg>\n", f);
}

void GpxWriter::writeTrailer()
{
    std::FILE* f = file.get();
    std::fputs("</trkseg>\n", f);
    filePrintf(f, "<number>%ld</number>\n", static_cast<long>(pointCount));
    std::fputs("</trk>\n", f);
    std::fputs("<metadata>\n", f);
    filePrintf(f, "<name>%s</name>\n", xmlEscape(fileName).c_str());
    std::fputs("<desc>Track file recorded by Pelmarindove</desc>\n", f);
    std::fputs("<author>\n", f);
    std::fputs("<name>Pelmarindove by Wexo</name>\n", f);
    filePrintf(f, "<email id=\"%s\" domain=\"%s\"/>\n", xmlEscape(CONTACT_EMAIL_USER).c_str(),
               xmlEscape(CONTACT_EMAIL_DOMAIN).c_str());
    std::fputs("</author>\n", f);
    filePrintf(f, "<link href=\"%s\">\n", xmlEscape(WEB_PAGE).c_str());
    std::fputs("<text>Pelmarindove website</text>\n", f);
    std::fputs("</link>\n", f);
    // The local start time, with the Z that this recorder's track files have always carried.
    filePrintf(f, "<time>%d-%02d-%02dT%02d:%02d:%02dZ</time>\n", startYear, startMonth, startDay, startHour,
               startMinute, startSecond);
    filePrintf(f, "<bounds minlat=\"%f\" minlon=\"%f\" maxlat=\"%f\" maxlon=\"%f\"/>\n", minLat, minLon, maxLat,
               maxLon);
    std::fputs("</metadata>\n", f);
    std::fputs("</gpx>", f);
}

void GpxWriter::openPoint(const TrackPoint& point)
{
    pointCount++;
    double latDeg = point.latitude * DEG_PER_RAD;
    double lonDeg = -(point.longitude * DEG_PER_RAD);
    if (latDeg < minLat) {
        minLat = latDeg;
    }
    if (lonDeg < minLon) {
        minLon = lonDeg;
    }
    if (latDeg > maxLat) {
        maxLat = latDeg;
    }
    if (lonDeg > maxLon) {
        maxLon = lonDeg;
    }
    std::fseek(file.get(), trailerAt, SEEK_SET);
    filePrintf(file.get(), "<trkpt lat=\"%f\" lon=\"%f\">\n<time>%d-%02d-%02dT%02d:%02d:%06.3fZ</time>\n",
               latDeg, lonDeg, point.year, point.month, point.day, point.hour, point.minute,
               static_cast<double>(point.second));
}

void GpxWriter::element(const char* tag, int decimals, double value)
{
    filePrintf(file.get(), "<%s>%.*f</%s>\n", tag, decimals, value, tag);
}

void GpxWriter::closePoint()
{
    std::fputs("</trkpt>\n", file.get());
    // The unit is often switched off without EXIT: every closed point goes to
    // the card at once, followed by the trailer of the points so far. The
    // point, its elements and the new trailer reach the card in one write.
    trailerAt = std::ftell(file.get());
    writeTrailer();
    std::fflush(file.get());
}

void GpxWriter::finish()
{
    // Every closed point is followed by the trailer of the points so far:
    // the file is complete as it stands.
    file.reset();
    fileName.clear();
    folder.clear();
}

} // namespace

std::unique_ptr<TrackWriter> makeGpxTrackWriter() { return std::make_unique<GpxWriter>(); }
