// Which screen the main loop shows. The main thread sets it; the GPS side
// asks it before it draws, from below the screens themselves.
#pragma once

#include <cstdint>

using ScreenId = std::uint32_t;
inline constexpr ScreenId SCREEN_NONE = 0;
inline constexpr ScreenId SCREEN_MENU = 1;
inline constexpr ScreenId SCREEN_CHOOSER = 2;
inline constexpr ScreenId SCREEN_HSI = 3;

// The screen the main loop shows; read by the GPS thread to decide whether it may draw.
ScreenId getCurrentScreen();
// Main thread only.
void setCurrentScreen(ScreenId id);
