// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/text_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t READ_CHUNK_BYTES = 16384;

// Closes the descriptor when the read is done, on every path.
struct Descriptor {
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

// Opens path for reading if it is a regular file; 0 or why not.
int openRegular(const char* path, Descriptor& file, struct stat& st)
{
    // Not blocking: a pipe in the place of the file must not hold the caller.
    file.fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) {
        return errno;
    }
    if (fstat(file.fd, &st) != 0) {
        return errno;
    }
    if (S_ISDIR(st.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(st.st_mode)) {
        return FILE_NOT_REGULAR;
    }
    return 0;
}

// One read, again after a signal; the bytes read or -1 with errno.
ssize_t readSome(int fd, char* into, std::size_t size)
{
    for (;;) {
        ssize_t got = read(fd, into, size);
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

// Reads the file into content, which holds as many bytes as the file had
// when it was opened: the text is read into place, and only a file that has
// grown since costs more than its size.
int readInto(int fd, std::string& content)
{
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) {
            char more[READ_CHUNK_BYTES];
            ssize_t got = readSome(fd, more, sizeof more);
            if (got <= 0) {
                return got < 0 ? errno : 0;
            }
            content.append(more, static_cast<std::size_t>(got));
            used += static_cast<std::size_t>(got);
            continue;
        }
        ssize_t got = readSome(fd, content.data() + used, content.size() - used);
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            content.resize(used); // it shrank
            return 0;
        }
        used += static_cast<std::size_t>(got);
    }
}

} // namespace

int readWholeFile(const char* path, std::string& content)
{
    std::string().swap(content);
    Descriptor file(-1);
    struct stat st {};
    if (int error = openRegular(path, file, st); error != 0) {
        return error;
    }
    // A file larger than the address space (a 32-bit unit, a 64-bit off_t)
    // cannot be held at all.
    if (static_cast<std::uintmax_t>(st.st_size) >= content.max_size()) {
        return ENOMEM;
    }
    int error = 0;
    try {
        // One more for a terminator that a parser working in place may add.
        content.reserve(static_cast<std::size_t>(st.st_size) + 1);
        content.resize(static_cast<std::size_t>(st.st_size));
        error = readInto(file.fd, content);
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    if (error != 0) {
        std::string().swap(content);
    }
    return error;
}

int readFileChunks(const char* path, char* buffer, std::size_t size,
                   const std::function<bool(std::string_view)>& chunk)
{
    Descriptor file(-1);
    struct stat st {};
    if (int error = openRegular(path, file, st); error != 0) {
        return error;
    }
    for (;;) {
        ssize_t got = readSome(file.fd, buffer, size);
        if (got < 0) {
            return errno;
        }
        if (got == 0 || !chunk(std::string_view(buffer, static_cast<std::size_t>(got)))) {
            return 0;
        }
    }
}

const char* readFileErrorText(int error)
{
    return error == FILE_NOT_REGULAR ? "not a regular file" : std::strerror(error);
}

int lineAtOffset(std::string_view text, std::ptrdiff_t offset)
{
    std::size_t end = offset <= 0 ? 0 : std::min(text.size(), static_cast<std::size_t>(offset));
    int line = 1;
    for (std::size_t i = 0; i < end && line < INT_MAX; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
        }
    }
    return line;
}

int lineAtOffsetInFile(const char* path, std::ptrdiff_t offset)
{
    const std::size_t end = offset <= 0 ? 0 : static_cast<std::size_t>(offset);
    std::size_t at = 0;  // of the next byte in the file
    int line = 1;
    bool afterCr = false; // a CR whose line ends before the offset, unless an LF follows it
    char buffer[READ_CHUNK_BYTES];
    int error = readFileChunks(path, buffer, sizeof buffer, [&](std::string_view chunk) {
        for (char c : chunk) {
            if (afterCr && c != '\n' && line < INT_MAX) {
                ++line;
            }
            afterCr = false;
            if (at >= end) {
                return false;
            }
            if (c == '\n' && line < INT_MAX) {
                ++line;
            }
            afterCr = c == '\r';
            ++at;
        }
        return true;
    });
    if (error != 0) {
        return 0;
    }
    // A CR that ends the file ends its line.
    if (afterCr && line < INT_MAX) {
        ++line;
    }
    return line;
}

const char* fileNameOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}
