#pragma once

#include <filesystem>

// Opens and closes both ends of the FIFO without waiting, so that whoever is stuck opening it
// for reading or for writing goes on (a reader then finds the end of the stream, a writer no
// reader). A test calls it when a check failed, so that the failure ends the test instead of
// hanging it.
void release_fifo_openers(const std::filesystem::path& fifo);
