#include "base/text_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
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

} // namespace

int readWholeFile(const char* path, std::string& content)
{
    content.clear();
    // Not blocking: a pipe in the place of the file must not hold the caller.
    Descriptor file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) {
        return errno;
    }
    struct stat st {};
    if (fstat(file.fd, &st) != 0) {
        return errno;
    }
    if (S_ISDIR(st.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(st.st_mode)) {
        return FILE_NOT_REGULAR;
    }
    if (st.st_size > 0) {
        content.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::size_t used = 0;
    for (;;) {
        content.resize(used + READ_CHUNK_BYTES);
        ssize_t got = read(file.fd, content.data() + used, READ_CHUNK_BYTES);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            int error = errno;
            content.clear();
            return error;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    content.resize(used);
    return 0;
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
