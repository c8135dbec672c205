// PLACEHOLDER: replaced by the module's implementation.
#include "config/config_reader.h"

void loadConfig() {}
