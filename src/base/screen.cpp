// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/screen.h"

#include <atomic>

namespace {

// Holds the current screen's id in an atomic, so threads can read it without locking.
std::atomic<ScreenId> currentScreen {SCREEN_NONE};

} // namespace

ScreenId getCurrentScreen() { return currentScreen.load(); }

void showScreen(ScreenId id) { currentScreen.store(id); }
