// Route calculation, the route log and route reversal.
#pragma once

// 1 on success; -1, -3, -4 or -5 on failure.
int NavCalculateRoute();
// 1 when the route was reversed and planned again, 0 otherwise.
int NavReverseRoute();

// Writes into the open route log; nothing when no log is open.
void routeLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
