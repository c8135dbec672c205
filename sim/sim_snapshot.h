// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures of the screen file.
#pragma once

#include <string>

// Writes the raw RGB565 screen file (width x height, little-endian) as an
// 8-bit RGB PNG. False with a message in error when it cannot.
bool writeScreenPng(const std::string& screenPath, int width, int height, const std::string& pngPath,
                    std::string& error);
