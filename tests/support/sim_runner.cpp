// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/sim_runner.h"

#include "platform/platform.h"
#include "support/screen_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs the simulator as a child process and talks to it through the files and pipes of its root
// tree. start spawns it with its output sent to files in work_, and tryWait or wait collects its
// end and checks the error output for sanitizer reports. A positive pid_ means there is a child
// not yet reaped, so each path that reaps it sets pid_ back to -1. Touches and NMEA text share
// writePipe, while the screen helpers decode text from the framebuffer file.
extern char** environ;

namespace testutil {

namespace {

using Clock = std::chrono::steady_clock;

// The cast is needed because a duration in double seconds does not convert implicitly to the
// clock's whole ticks.
Clock::time_point deadline(double seconds)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

SimRun::SimRun(std::string root, std::vector<std::string> program) : root_(std::move(root)), program_(std::move(program)) {}

SimRun::~SimRun()
{
    // The child is killed and reaped here, before the members are destroyed, so it is gone by the
    // time work_ goes and leaves no zombie.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void SimRun::start(const std::vector<std::string>& args)
{
    if (pid_ > 0) {
        throw std::logic_error("the simulator is already running");
    }
    std::vector<std::string> words = program_;
    words.insert(words.end(), {"--root", root_});
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change until the spawn has been
    // made.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    std::string outPath = work_ / "stdout.txt";
    std::string errPath = work_ / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // O_TRUNC drops the output of an earlier run of the same object, so stdoutText and stderrText
    // show the latest start only.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number and may leave pid_ undefined, so it is reset before
    // the throw; otherwise the destructor could signal an unrelated process.
    if (failed != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program_.front());
    }
}

SimExit SimRun::run(const std::vector<std::string>& args, double timeoutSeconds)
{
    start(args);
    return wait(timeoutSeconds);
}

namespace {

// A sanitizer's report in the simulator's error output fails the test, also a
// test that does not look at how the simulator ended.
void expectNoSanitizerReport(const std::string& errors)
{
    for (const char* mark : {"WARNING: ThreadSanitizer:", "ERROR: AddressSanitizer:", "runtime error:"}) {
        if (errors.find(mark) != std::string::npos) {
            ADD_FAILURE() << "the simulator's sanitizer reported:\n" << errors;
            return;
        }
    }
}

// Status is -1 after a death by signal, and signal is 0 after a normal exit. CPU time adds both
// parts: 1.7 s user and 0.6 s system give 1 + 1300000 / 1e6 = 2.3.
SimExit describe(int status, const rusage& usage)
{
    SimExit result;
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                      + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return result;
}

} // namespace

bool SimRun::tryWait(double seconds, SimExit& result)
{
    // With no child there is nothing to wait for: the result is a default SimExit, with exited
    // false, and the call counts as finished.
    if (pid_ <= 0) {
        result = SimExit {};
        return true;
    }
    auto end = deadline(seconds);
    for (;;) {
        int status = 0;
        rusage usage {};
        // WNOHANG makes wait4 return 0 while the child runs. The time limit is tested after this
        // poll, so even 0 seconds checks once.
        pid_t done = wait4(pid_, &status, WNOHANG, &usage);
        if (done == pid_) {
            pid_ = -1;
            result = describe(status, usage);
            expectNoSanitizerReport(stderrText());
            return true;
        }
        if (done < 0 && errno != EINTR) {
            pid_ = -1;
            result = SimExit {};
            return true;
        }
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

SimExit SimRun::wait(double timeoutSeconds)
{
    SimExit result;
    if (tryWait(timeoutSeconds, result)) {
        return result;
    }
    // The child may end by itself just before this. Being unreaped, it still owns its pid, so the
    // signal cannot hit another process; the result then shows its own exit, with timedOut set as
    // well.
    kill(pid_, SIGKILL);
    int status = 0;
    rusage usage {};
    wait4(pid_, &status, 0, &usage);
    pid_ = -1;
    result = describe(status, usage);
    result.timedOut = true;
    expectNoSanitizerReport(stderrText());
    return result;
}

void SimRun::sendSignal(int signalNumber)
{
    if (pid_ > 0) {
        kill(pid_, signalNumber);
    }
}

bool SimRun::waitForPath(const std::string& path, double timeoutSeconds, bool fifo)
{
    auto end = deadline(timeoutSeconds);
    while (Clock::now() < end) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && (!fifo || S_ISFIFO(st.st_mode))) {
            return true;
        }
        // A child that has ended will never make it; WNOWAIT leaves it for wait().
        siginfo_t info {};
        // With WNOHANG, waitid also returns 0 when nothing has ended, so si_pid, zeroed
        // beforehand, tells the two cases apart.
        if (pid_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0
            && info.si_pid == pid_) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void SimRun::writePipe(const char* devicePath, const void* data, std::size_t size)
{
    std::string path = root_ + devicePath;
    // Non-blocking: the simulator holds the pipe open, so this never waits for a
    // reader. Just after it made the pipe it may not hold it yet (ENXIO): retry.
    int fd = -1;
    // Only ENXIO, a pipe without a reader, is retried, for up to 10 seconds. Other errors, such as
    // a path that does not exist, throw at once, so wait for the pipe with waitForPath first.
    for (auto until = deadline(10); fd < 0; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && (errno != ENXIO || Clock::now() > until)) {
            throw std::runtime_error("cannot open " + path + " for writing");
        }
    }
    // A non-blocking write can take only part of the data when the pipe is nearly full, which is
    // reported as an error and not retried. The descriptor is closed before the check so that the
    // throw does not leak it.
    ssize_t written = ::write(fd, data, size);
    close(fd);
    if (written != static_cast<ssize_t>(size)) {
        throw std::runtime_error("short write into " + path);
    }
}

// Each value goes out low byte first: x = 300, which is 0x012C, becomes 2C 01.
void SimRun::touch(std::uint16_t x, std::uint16_t y, std::uint16_t pressure)
{
    // The record as the device lays it out: pressure, x, y, pad, little-endian.
    unsigned char record[8] = {
        static_cast<unsigned char>(pressure & 0xFF), static_cast<unsigned char>(pressure >> 8),
        static_cast<unsigned char>(x & 0xFF),        static_cast<unsigned char>(x >> 8),
        static_cast<unsigned char>(y & 0xFF),        static_cast<unsigned char>(y >> 8),
        0,                                           0,
    };
    writePipe(TS_DEVICE_PATH, record, sizeof record);
}

void SimRun::nmea(const std::string& text) { writePipe(GPS_DEFAULT_DEVICE_PATH, text.data(), text.size()); }

std::string SimRun::card(const std::string& name) const { return root_ + BASE_DIR + name; }

std::string SimRun::stdoutText() const { return readFile(work_ / "stdout.txt"); }

std::string SimRun::stderrText() const { return readFile(work_ / "stderr.txt"); }

std::string SimRun::log() const { return readFile(card("log.txt")); }

std::vector<std::uint16_t> SimRun::screen() const
{
    std::string bytes = readFile(root_ + FB_DEVICE_PATH);
    std::vector<std::uint16_t> pixels(bytes.size() / 2);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Without the casts to unsigned char, a byte of 0x80 or more could be sign-extended where
        // char is signed and would overwrite the other half of the pixel.
        pixels[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i])
                                               | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return pixels;
}

std::string SimRun::script(const std::string& text)
{
    // The counter goes up before use, so each call gets a file of its own, from script1.txt on,
    // and earlier scripts stay valid.
    std::string path = work_ / ("script" + std::to_string(++scripts_) + ".txt");
    writeFile(path, text);
    return path;
}

std::string screenText(const SimRun& sim, int width, int height, int x, int y, std::size_t count, std::uint16_t fg)
{
    ScreenImage image {width, height, sim.screen()};
    // The simulator may not have written the whole file yet; reading pixels beyond its end would
    // make ScreenImage::at throw.
    if (image.pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return {};
    }
    return readText(image, x, y, static_cast<int>(count), fg);
}

bool waitForScreenText(const SimRun& sim, int width, int height, int x, int y, const std::string& text,
                       std::uint16_t fg, double seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        // The length of text decides how many cells are decoded, so whatever follows on the screen
        // does not matter. Cells still being drawn simply fail to match and are read again after
        // 50 ms.
        if (screenText(sim, width, height, x, y, text.size(), fg) == text) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace testutil
