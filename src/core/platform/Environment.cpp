/*
 * Copies the variable's text, so the result outlives later changes to the environment.
 */
#include "core/platform/Environment.h"

#include <cstdlib>

std::string environment_value(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}
