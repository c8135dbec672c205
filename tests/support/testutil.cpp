// SPDX-License-Identifier: GPL-2.0-or-later
#include "support/testutil.h"

#include "platform/platform.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace testutil {

// Gives tests a throwaway directory tree, simple file access, a check for data files, and the
// means to start and time a built program. A DeviceRoot first gets its temporary directory from
// the base class, then lays the device folders in it and points the platform there. One build
// setting, the emulator command, shapes both the words that start a program and the factor for its
// running time. Thread counts come from the process's own task list.
TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "pelmarindove-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

DeviceRoot::DeviceRoot()
{
    for (const char* dir : {"mnt/sdcard/Pelmarindove/Routes", "mnt/sdcard/Pelmarindove/Tracks", "dev", "var/run",
                            "proc/barcelona", "mnt/flash/sysfile"}) {
        fs::create_directories(path() + "/" + dir);
    }
    platformSetRoot(path());
}

std::string DeviceRoot::card(const std::string& name) const { return path() + "/mnt/sdcard/Pelmarindove/" + name; }

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool fileExists(const std::string& path) { return fs::exists(path); }

void makeDirs(const std::string& path) { fs::create_directories(path); }

std::string testdataDir() { return PELMARINDOVE_TESTDATA; }

std::string missingTestdata(const std::vector<std::string>& files)
{
    std::string missing;
    for (const std::string& file : files) {
        if (!fs::exists(fs::path(testdataDir()) / file)) {
            missing += (missing.empty() ? "" : ", ") + file;
        }
    }
    return missing;
}

bool inCi()
{
    const char* ci = std::getenv("CI");
    // A CI variable that is set but empty counts as not set.
    return ci != nullptr && *ci != '\0';
}

std::vector<std::string> programWords(const std::string& program)
{
    std::vector<std::string> words;
    std::istringstream emulator(PELMARINDOVE_EMULATOR);
    // The emulator setting is split at white space, so it can carry options; an empty one adds no
    // word. The program is appended whole, so its path may hold spaces.
    for (std::string word; emulator >> word;) {
        words.push_back(word);
    }
    words.push_back(program);
    return words;
}

namespace {

int tasksListed()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

} // namespace

int threadCount()
{
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer starts a thread of its own with the first thread
    // the program makes: one made first, and gone from the task list, keeps
    // it out of the counts.
    static const bool sanitizerThreadStarted = [] {
        // Runs once, at the first call. If one thread is listed beforehand, the loop waits until
        // at most two are: that one and the sanitizer's. It gives up after 2000 tries of a
        // millisecond or more, since a joined thread can stay listed briefly.
        int alone = tasksListed();
        std::thread([] {}).join();
        for (int tries = 0; tasksListed() > alone + 1 && tries < 2000; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }();
    (void)sanitizerThreadStarted;
#endif
    return tasksListed();
}

double slowdown() { return std::string(PELMARINDOVE_EMULATOR).empty() ? 1.0 : 6.0; }

std::string programCommand(const std::string& program)
{
    std::string command;
    for (const std::string& word : programWords(program)) {
        command += command.empty() ? "'" : " '";
        for (char c : word) {
            // A single quote cannot stand inside single quotes, so the quoting is closed, an
            // escaped quote added and the quoting reopened: it's becomes 'it'\''s'.
            command += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        command += '\'';
    }
    return command;
}

} // namespace testutil
