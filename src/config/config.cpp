/*
 * Defines the settings record that loadConfig changes in place, field by field.
 */
#include "config/config.h"

Config config;
