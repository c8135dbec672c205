// SPDX-License-Identifier: GPL-2.0-or-later
// Snapshots in a simulator built without libpng (the device release's).
#include "sim_snapshot.h"

bool writeScreenPng(const std::string&, int, int, const std::string&, std::string& error)
{
    error = "this simulator was built without PNG support";
    return false;
}
