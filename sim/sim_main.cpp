// PLACEHOLDER: the simulator's entry point.
#include "app/app.h"

int main() { return pelmarindoveRun(); }
