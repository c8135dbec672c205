// SPDX-License-Identifier: GPL-2.0-or-later
// Route calculation, the route log and route reversal.
#pragma once

// What NavCalculateRoute returns. A failure leaves the status at NAV_BUSY;
// the callers then free the route.
inline constexpr int NAV_ROUTE_OK = 1;
inline constexpr int NAV_ROUTE_NOT_LOADING = -1;   // the status was neither NAV_NO_ROUTE nor NAV_BUSY
inline constexpr int NAV_ROUTE_BROKEN_LIST = -3;   // several waypoints, but the departure has no next
inline constexpr int NAV_ROUTE_NO_WAYPOINTS = -4;
inline constexpr int NAV_ROUTE_NO_DEPARTURE = -5;

int NavCalculateRoute();
// 1 when the route was reversed and planned again, 0 otherwise.
int NavReverseRoute();

// Opens the route log at Navigator.routeLogPath with the fopen mode given
// (closing one still open); false when it cannot be opened.
bool openRouteLog(const char* mode);
// Closes the route log if it is open.
void closeRouteLog();
// Writes into the open route log; nothing when no log is open.
void routeLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Once the route log is closed after a plan was planned: when it did not
// reach the card whole the pilot is told so, and a log of which nothing
// reached the card is removed rather than left empty beside the plan.
void reportRouteLogWrites();
