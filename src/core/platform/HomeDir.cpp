/*
 * Takes the first source that gives a path; an empty HOME counts as unset.
 */
#include "core/platform/HomeDir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

std::filesystem::path user_home_dir()
{
    if (const char* env = std::getenv("HOME"); env && *env)
        return std::filesystem::path(env);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return std::filesystem::path(pw->pw_dir);
    return std::filesystem::path(".");
}
