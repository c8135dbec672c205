// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/config.h"

Config config;
