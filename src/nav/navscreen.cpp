// PLACEHOLDER: replaced by the module's implementation.
#include "nav/navscreen.h"

void NavRedrawScreen() {}
