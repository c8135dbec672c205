// SPDX-License-Identifier: GPL-2.0-or-later
// The receiver record, the parser and the navigator as the program has them
// at start-up, for the tests and the benchmarks (no test framework here, so
// that bench/ includes it as it is).
#pragma once

#include "app/app.h"
#include "gps/gps.h"
#include "gps/nmea.h"
#include "nav/navigator.h"
#include "nav/variation.h"

#include <mutex>

namespace freshstart {

// The receiver record empty, the parser and the navigator as at start-up,
// no screen shown.
inline void freshReceiverAndNavigator()
{
    setCurrentScreen(SCREEN_NONE);
    NavRelease();
    Navigator = NavigatorRecord {};
    NavResetVariation();
    {
        std::lock_guard lock(gps.mutex);
        static_cast<GpsFix&>(gps) = GpsFix {};
    }
    resetNmeaParser();
}

} // namespace freshstart
