// SPDX-License-Identifier: GPL-2.0-or-later
// The route log's section on the airspace along the planned legs.
#pragma once

// Writes "* Airspace along the route" into the open route log: leg by leg,
// the airspaces the straight climb or descent between the two points'
// altitudes crosses (where it enters and leaves, in the distance unit from
// the leg's start) and those it passes under or over within the margins;
// a WARNING line first when the plan crosses a prohibited or restricted
// area. Writes nothing when no airspaces are loaded. Main thread, while
// the route is planned.
void NavLogAirspaceAlongRoute();
