#pragma once

#include <string>

// The value of the environment variable name; empty when it is unset or set empty, which
// every caller treats alike. Not to race with a thread that changes the environment.
std::string environment_value(const char* name);
