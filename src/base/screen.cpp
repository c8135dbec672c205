#include "base/screen.h"

#include <atomic>

namespace {

std::atomic<ScreenId> currentScreen {SCREEN_NONE};

} // namespace

ScreenId getCurrentScreen() { return currentScreen.load(std::memory_order_relaxed); }

void setCurrentScreen(ScreenId id) { currentScreen.store(id, std::memory_order_relaxed); }
