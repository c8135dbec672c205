// SPDX-License-Identifier: GPL-2.0-or-later
// The GPS receiver: the reading thread on the GPS device.
#pragma once

// 1 when the reading thread is running, also for a device that cannot be
// opened yet (the status line says why; the thread tries it again every
// 2 seconds, as it does a device that goes away); 0 when the thread could
// not be created.
int startGPSreceiver();
// Stops and joins the thread (also while the device is silent), destroys
// what the start prepared.
void stopGPSreceiver();
