// SPDX-License-Identifier: GPL-2.0-or-later
// The window of a build without SDL2 (the device builds): it never opens.
#include "sim_window.h"

namespace {

constexpr const char* NO_WINDOW = "this pelmarindove-sim was built without window support (SDL2 was not found)";

} // namespace

bool windowCanOpen(std::string& error)
{
    error = NO_WINDOW;
    return false;
}

bool windowStart(const WindowSettings&, std::function<bool()>, std::function<void()>, std::string& error)
{
    error = NO_WINDOW;
    return false;
}

void windowStop() {}
