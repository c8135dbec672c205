// SPDX-License-Identifier: GPL-2.0-or-later
// A memory card of a few pages: a tmpfs mounted over a folder in a private
// mount namespace of a child process, so that a test can fill it to the
// last page and see what the program does when the card refuses a write.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace smallcard {

// The unit of a tmpfs: a file takes whole pages of it.
inline constexpr std::size_t CARD_PAGE = 4096;

// What the child sent back.
struct Outcome {
    bool skipped = false; // no private mount namespace or no tmpfs here
    std::string why;      // of the skip, or of a child that did not finish
    bool finished = false;
    std::vector<std::string> fields; // what the body returned, in order
};

// Forks a child that mounts a tmpfs of cardBytes over the folder dir (which
// must exist; what it holds is hidden in the child), runs body there and
// hands back what body returned. The caller's process and dir are left as
// they were.
Outcome onSmallCard(const std::string& dir, std::size_t cardBytes, const std::function<std::vector<std::string>()>& body);

// Writes the file at path until the file system holding it has no page
// left, then gives back freePages pages of it; false when it cannot.
bool fillCard(const std::string& path, std::size_t freePages = 0);

} // namespace smallcard
