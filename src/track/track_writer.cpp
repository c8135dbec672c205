// SPDX-License-Identifier: GPL-2.0-or-later
#include "track/track_writer.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts track files on the card through plain descriptor calls, with no buffer of its own. A
// TrackFile holds its descriptor and path together from a successful create until close, and
// writeAt, truncate and sync return EBADF outside that span. Writers pass each offset themselves,
// so after a failed writeAt they can truncate back to the last good length and then sync.
std::atomic<TrackSyncHook> syncHook {nullptr};

int openNew(const std::string& path)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The new name in the folder survives a power cut only once the folder
// itself is on the card. Some file systems cannot sync a folder: that costs
// nothing but this safety.
void syncFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

TrackFile::~TrackFile() { close(); }

int TrackFile::create(const std::string& folder, const std::string& name)
{
    // An earlier file is let go even if the new one then cannot be created.
    close();
    const std::string path = folder + name;
    int fd = openNew(path);
    if (fd < 0 && errno == ENOENT) {
        // Makes one level only, so the parent must exist; EEXIST means the folder appeared
        // meanwhile, and the open is tried again.
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            return errno;
        }
        fd = openNew(path);
    }
    if (fd < 0) {
        return errno;
    }
    fd_ = fd;
    path_ = path;
    syncFolder(folder);
    return 0;
}

int TrackFile::writeAt(off_t offset, std::string_view text)
{
    if (fd_ < 0) {
        return EBADF;
    }
    // A full card takes part of a write and refuses the rest.
    while (!text.empty()) {
        ssize_t written = ::pwrite(fd_, text.data(), text.size(), offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // Without this, a write that takes nothing would repeat forever.
        if (written == 0) {
            return ENOSPC;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
        // If 60 of 100 bytes at offset 500 are taken, the next pass writes the other 40 at 560.
        offset += written;
    }
    return 0;
}

int TrackFile::truncate(off_t length)
{
    if (fd_ < 0) {
        return EBADF;
    }
    int rc = 0;
    do {
        rc = ::ftruncate(fd_, length);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

int TrackFile::sync()
{
    if (fd_ < 0) {
        return EBADF;
    }
    if (::fsync(fd_) != 0) {
        return errno;
    }
    // Loaded once, so the pointer tested is the one called even if the hook is changed meanwhile.
    if (TrackSyncHook hook = syncHook.load(std::memory_order_acquire)) {
        hook(path_);
    }
    return 0;
}

void TrackFile::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    path_.clear();
}

void TrackFile::remove()
{
    // Unlinks before close(), which clears the path; with no file open, nothing is deleted.
    if (fd_ >= 0) {
        ::unlink(path_.c_str());
    }
    close();
}

void setTrackSyncHook(TrackSyncHook hook) { syncHook.store(hook, std::memory_order_release); }

bool cardFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }
