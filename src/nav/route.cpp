// PLACEHOLDER: replaced by the module's implementation.
#include "nav/route.h"

int NavCalculateRoute() { return -1; }
int NavReverseRoute() { return 0; }
