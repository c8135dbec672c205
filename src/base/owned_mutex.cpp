// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/owned_mutex.h"

#include <cstdio>
#include <cstdlib>

// Prints which locking rule was broken to stderr, then aborts.
void OwnedMutex::fail(const char* what)
{
    std::fprintf(stderr, "OwnedMutex: %s\n", what);
    std::abort();
}
