// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers shared by the test programs: temporary directories, files, pipes
// and the location of the real data beside the project.
#pragma once

#include <string>
#include <vector>

namespace testutil {

// A fresh directory under /tmp, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A root tree laid out like the device: the card folders (Routes, Tracks),
// dev/, var/run/, proc/barcelona/, mnt/flash/sysfile/. Sets the platform root to it.
class DeviceRoot : public TempDir {
public:
    DeviceRoot();
    std::string card(const std::string& name = "") const; // ROOT/mnt/sdcard/Pelmarindove/name
};

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void makeDirs(const std::string& path);

// The words that start one of the build's programs: the program itself, or
// the emulator and the program when the build is for another CPU.
std::vector<std::string> programWords(const std::string& program);
// The same as one shell command line (each word quoted).
std::string programCommand(const std::string& program);

// How many times longer the build's programs take than natively: 1, or more
// under an emulator. Limits on waiting for a whole flight scale with it.
double slowdown();

// Threads of this process (the thread sanitizer's own kept out of the count).
int threadCount();

// The real data of the tests (tests/data of the source tree).
std::string testdataDir();
// The files or folders of the list (paths inside the data folder) that are not there,
// as one line naming them; empty when all are there.
std::string missingTestdata(const std::vector<std::string>& files);
// True when the tests run in CI (the environment variable CI is set).
bool inCi();
// Stops the current test when a data file it reads is missing: a failure in
// CI, where the data must be there, else a skip naming what is missing.
#define REQUIRE_TESTDATA(...)                                                                                     \
    do {                                                                                                          \
        const std::string missingData_ = ::testutil::missingTestdata(std::vector<std::string> {__VA_ARGS__});     \
        if (!missingData_.empty()) {                                                                              \
            if (::testutil::inCi()) {                                                                             \
                GTEST_FAIL() << "test data missing in " << ::testutil::testdataDir() << ": " << missingData_;    \
            }                                                                                                     \
            GTEST_SKIP() << "test data missing in " << ::testutil::testdataDir() << ": " << missingData_;        \
        }                                                                                                         \
    } while (0)

} // namespace testutil
