// PLACEHOLDER: replaced by the module's implementation.
#include "touch/tsreader.h"

bool TSreaderInit() { return false; }
std::int16_t TSreaderStart() { return TS_UNINITIALISED; }
int TSreaderWaitTouch(TouchEvent*) { return -1; }
void TSreaderStop() {}
int TSreaderRelease() { return -1; }
void TSreaderCancelWait() {}
bool TSreaderIsWaiting() { return false; }
std::uint64_t TSreaderWaitCount() { return 0; }
