#include "track/track_writer.h"

#include <cerrno>
#include <sys/stat.h>

TrackFilePtr createTrackFile(const std::string& folder, const std::string& name)
{
    std::string path = folder + name;
    TrackFilePtr file(std::fopen(path.c_str(), "w"));
    if (!file && errno == ENOENT && mkdir(folder.c_str(), 0777) == 0) {
        file.reset(std::fopen(path.c_str(), "w"));
    }
    return file;
}
