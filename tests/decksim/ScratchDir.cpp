/*
 * Makes a uniquely named folder with mkdtemp, which overwrites the trailing XXXXXX in place.
 */
#include "ScratchDir.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "decksim-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    // With ec, a failed removal is ignored instead of thrown from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}
