// SPDX-License-Identifier: GPL-2.0-or-later
// The device program: no arguments, no environment, the paths as written.
#include "app/app.h"

int main() { return pelmarindoveRun(); }
