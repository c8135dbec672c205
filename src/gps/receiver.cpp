// PLACEHOLDER: replaced by the module's implementation.
#include "gps/receiver.h"

int startGPSreceiver() { return 1; }
void stopGPSreceiver() {}
