// SPDX-License-Identifier: GPL-2.0-or-later
// Reader of "config.xml" in the base directory.
#pragma once

// Reads the pilot's settings into config; a missing or wrong file keeps the
// defaults and says so in the log. Never fails.
void loadConfig();
