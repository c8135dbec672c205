// The GPS receiver: the reading thread on the GPS device.
#pragma once

// 1 when the reading thread is running; 0 when the device cannot be opened
// (the status line says why) or the thread could not be created.
int startGPSreceiver();
// Stops and joins the thread (also while the device is silent), destroys
// what the start prepared.
void stopGPSreceiver();
