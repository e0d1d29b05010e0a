#pragma once

#include <filesystem>

// The user's home folder: $HOME, else the account's entry, else the working folder.
std::filesystem::path user_home_dir();
