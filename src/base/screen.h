// SPDX-License-Identifier: GPL-2.0-or-later
// Which screen the main loop shows. The main thread sets it; the GPS side
// asks it before it draws, from below the screens themselves.
#pragma once

#include <cstdint>

using ScreenId = std::uint32_t;
inline constexpr ScreenId SCREEN_NONE = 0;
inline constexpr ScreenId SCREEN_MENU = 1;
inline constexpr ScreenId SCREEN_CHOOSER = 2;
inline constexpr ScreenId SCREEN_HSI = 3;
inline constexpr ScreenId SCREEN_EXIT_QUESTION = 4; // "Switch off?"
inline constexpr ScreenId SCREEN_NEAREST = 5;         // the nearest places, redrawn with each fix
inline constexpr ScreenId SCREEN_DIRECT_QUESTION = 6; // "Go direct to NAME?"
inline constexpr ScreenId SCREEN_LAST = SCREEN_DIRECT_QUESTION;

// The screen in the back buffer, which the GPS thread draws on when it is
// the navigation screen; read by the GPS side to decide whether it may draw.
ScreenId getCurrentScreen();
// Makes id the screen in the back buffer. The main thread calls it under the
// fix-and-drawing lock only (the screens' setCurrentScreen does), so that a
// screen never changes while the GPS thread draws.
void showScreen(ScreenId id);
