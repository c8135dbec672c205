// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/small_card.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace smallcard {

namespace {

// Runs a callback in a forked child that has a size-limited tmpfs mounted over a folder, and
// carries the callback's strings back through a pipe. The child sends each string with its length
// in front and tells by its exit status whether it finished, was refused the mount or caught an
// exception. The parent reads to end of file, reaps the child and only then decodes the fields and
// judges the status. The filling helper acts on whatever file system holds its path, so it meets
// the small one only when called inside the callback.
constexpr int CHILD_SKIPPED = 77;

bool writeAll(int fd, const std::string& text)
{
    // One write may take only part of the text, so each pass goes on from the bytes already taken.
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Each field as its length, a line feed and its bytes.
void sendField(int fd, const std::string& field)
{
    // The length in front lets a field be empty or hold line feeds itself: "a\nb" goes out as
    // "3\na\nb".
    writeAll(fd, std::to_string(field.size()) + "\n");
    writeAll(fd, field);
}

std::vector<std::string> parseFields(const std::string& stream)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < stream.size()) {
        std::size_t end = stream.find('\n', at);
        if (end == std::string::npos) {
            break;
        }
        std::size_t length = std::stoul(stream.substr(at, end - at));
        // A child that died while sending leaves a cut field, which is dropped. In "3\nabc2\nx"
        // the first field ends at 5; the second would need 9 bytes of the 8, so only "abc" is
        // returned.
        if (end + 1 + length > stream.size()) {
            break;
        }
        fields.push_back(stream.substr(end + 1, length));
        at = end + 1 + length;
    }
    return fields;
}

void writeProcFile(const char* path, const std::string& text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        writeAll(fd, text);
        close(fd);
    }
}

// In the child: a mount namespace of its own with the card mounted; the
// reason when there can be none.
std::string mountCard(const std::string& dir, std::size_t cardBytes)
{
    // Read before unshare: inside a new user namespace the ids show as the overflow id until the
    // maps are written.
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid != 0) {
        // Without root, a user namespace gives the right to mount.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return "no user and mount namespace for a small card here";
        }
        // The kernel lets an unprivileged process write gid_map only after setgroups has been
        // denied.
        writeProcFile("/proc/self/setgroups", "deny");
        writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    } else if (unshare(CLONE_NEWNS) != 0) {
        return "no private mount namespace for a small card here";
    }
    // Must come before the tmpfs: under a shared mount, the new one could spread to the caller's
    // namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "mounts cannot be made private here";
    }
    // tmpfs takes a size of 0 as no limit, so cardBytes has to be above 0 for the card to fill up.
    std::string options = "size=" + std::to_string(cardBytes);
    if (mount("smallcard", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        return "no tmpfs can be mounted here";
    }
    return "";
}

} // namespace

Outcome onSmallCard(const std::string& dir, std::size_t cardBytes, const std::function<std::vector<std::string>()>& body)
{
    Outcome outcome;
    int channel[2];
    if (pipe(channel) != 0) {
        outcome.why = "no pipe";
        return outcome;
    }
    pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        outcome.why = "no child process";
        return outcome;
    }
    if (child == 0) {
        close(channel[0]);
        std::string refused = mountCard(dir, cardBytes);
        if (!refused.empty()) {
            sendField(channel[1], refused);
            // _exit skips the exit handlers and stdio buffers copied from the parent, which would
            // otherwise run or be flushed twice.
            _exit(CHILD_SKIPPED);
        }
        int status = 0;
        try {
            // body returns its whole list before the first field is sent, so when it throws, no
            // field goes out.
            for (const std::string& field : body()) {
                sendField(channel[1], field);
            }
        } catch (...) {
            status = 1;
        }
        _exit(status);
    }
    // While the parent kept its own write end open, the read loop below would never see end of
    // file.
    close(channel[1]);
    std::string stream;
    char buffer[4096];
    // Reading comes before waitpid because a child with more output than the pipe holds blocks
    // until someone reads it.
    for (;;) {
        ssize_t got = read(channel[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        stream.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.fields = parseFields(stream);
    // Checked first because the only field of a skipped run is the reason, which moves to why.
    // After a crash or exception, the fields that arrived stay in the outcome.
    if (WIFEXITED(status) && WEXITSTATUS(status) == CHILD_SKIPPED) {
        outcome.skipped = true;
        outcome.why = outcome.fields.empty() ? "no small card here" : outcome.fields.front();
        outcome.fields.clear();
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        outcome.finished = true;
    } else {
        outcome.why = WIFSIGNALED(status) ? "the child died of signal " + std::to_string(WTERMSIG(status))
                                          : "the child failed with status " + std::to_string(WEXITSTATUS(status));
    }
    return outcome;
}

bool fillCard(const std::string& path, std::size_t freePages)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const std::string block(CARD_PAGE, 'f');
    off_t size = 0;
    for (;;) {
        ssize_t wrote = write(fd, block.data(), block.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            break;
        }
        size += wrote;
    }
    // Whole pages back, and the card's last partial page with them.
    off_t keep = size - static_cast<off_t>(freePages * CARD_PAGE);
    // With 41960 bytes written and 2 pages to free, 33768 remain; cutting the odd 1000 keeps
    // 32768, which is 8 whole pages.
    keep -= keep % static_cast<off_t>(CARD_PAGE);
    // errno is still that of the write that ended the loop, so no call may come between. Stopping
    // for another reason than a full card, or asking for more pages than were written, gives
    // false.
    bool ok = errno == ENOSPC && keep >= 0 && ftruncate(fd, keep) == 0;
    close(fd);
    return ok;
}

} // namespace smallcard
