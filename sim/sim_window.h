// SPDX-License-Identifier: GPL-2.0-or-later
// A live window of the screen file: the mouse is the finger. All of the
// simulator's window-system code sits behind this header; a build without
// SDL2 links a stand-in that refuses to open.
#pragma once

#include <functional>
#include <string>

struct WindowSettings {
    std::string screenPath; // the raw RGB565 screen file
    int width = 0;          // screen pixels
    int height = 0;
    int scale = 2;          // window pixels per screen pixel
    int touchFd = -1;       // touch records are written here
};

// Whether a window can be opened at all (built with window support, a
// display to open it on); false with the reason in error.
bool windowCanOpen(std::string& error);

// Opens the window and runs it on a thread of its own until finished()
// turns true or windowStop is called. Closing the window calls
// requestClose once. False with the reason when it cannot open.
bool windowStart(const WindowSettings& settings, std::function<bool()> finished, std::function<void()> requestClose,
                 std::string& error);

// Closes the window and waits for its thread.
void windowStop();
