// SPDX-License-Identifier: GPL-2.0-or-later
// A device tree in a temporary directory for the benchmark programs: the
// card's folders and, when asked, a zero-filled 480 x 272 screen file with the
// renderer started on it. Removed when the program ends.
#pragma once

#include "display/fb.h"
#include "fix/fanout.h"
#include "gps/gps.h"
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

inline constexpr int BENCH_WIDTH = 480;
inline constexpr int BENCH_HEIGHT = 272;

class BenchRoot {
public:
    // Without a screen only the folders are made and the root is set; the renderer is not started,
    // and the destructor does not close it.
    explicit BenchRoot(bool withScreen = true) : withScreen_(withScreen)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelmarindove-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        root_ = pattern;
        std::filesystem::create_directories(root_ + "/dev");
        std::filesystem::create_directories(card("Routes"));
        std::filesystem::create_directories(card("Tracks"));
        platformSetRoot(root_);
        if (withScreen_) {
            // The stream is a temporary that closes at the end of this statement, so all 261,120
            // zero bytes are in the file before FbInit runs.
            std::ofstream(root_ + "/dev/fb", std::ios::binary)
                << std::string(static_cast<std::size_t>(BENCH_WIDTH) * BENCH_HEIGHT * 2, '\0');
            platformSetScreenSize(BENCH_WIDTH, BENCH_HEIGHT);
            if (FbInit() != 1) {
                std::fputs("cannot start the renderer on the screen file\n", stderr);
                std::exit(1);
            }
        }
    }
    ~BenchRoot()
    {
        // The renderer is closed while its screen file still exists; only then is the tree
        // removed.
        if (withScreen_) {
            FbClose();
        }
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // Two copies would each close the renderer and delete the same directory.
    BenchRoot(const BenchRoot&) = delete;
    BenchRoot& operator=(const BenchRoot&) = delete;

    const std::string& path() const { return root_; }
    // Gives a full path inside the temporary tree; it creates nothing itself.
    std::string card(const std::string& name) const { return root_ + "/mnt/sdcard/Pelmarindove/" + name; }

private:
    std::string root_;
    bool withScreen_;
};

// For the benchmarks that draw on their one thread without the receiver: the
// core wired as at start-up, and the fix-and-drawing lock held from the first
// call until the program ends, as a caller that draws holds it.
inline void holdDrawingLock()
{
    installFixFanOut();
    static std::unique_lock held(gps.mutex);
}
