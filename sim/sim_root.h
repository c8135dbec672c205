// SPDX-License-Identifier: GPL-2.0-or-later
// The card and device tree under the simulator's root directory.
#pragma once

#include <string>

// Creates a missing root as a fresh unit; in an existing one adds only the
// missing hardware stand-ins (screen file, touch and GPS pipes) and resizes a
// screen file of the wrong size. Never touches the card. False with a message
// in error when the tree cannot be prepared.
bool prepareSimRoot(const std::string& root, int width, int height, std::string& error);

// Opens the named pipe at path for writing without waiting for a reader, and
// as a reader too, so the program never sees end-of-file. -1 when path is not
// a named pipe or cannot be opened.
int openPipeWriter(const std::string& path);
