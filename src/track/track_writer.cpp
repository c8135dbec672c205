#include "track/track_writer.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

TrackFilePtr create(const std::string& folder, const std::string& name, const char* mode)
{
    std::string path = folder + name;
    TrackFilePtr file(std::fopen(path.c_str(), mode));
    if (!file && errno == ENOENT && mkdir(folder.c_str(), 0777) == 0) {
        file.reset(std::fopen(path.c_str(), mode));
    }
    return file;
}

} // namespace

TrackFilePtr createTrackFile(const std::string& folder, const std::string& name) { return create(folder, name, "w"); }

// "x": the C library's exclusive create (O_EXCL), so an existing file is never touched.
TrackFilePtr createNewTrackFile(const std::string& folder, const std::string& name) { return create(folder, name, "wx"); }
