#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What one upload reported through its callbacks.
struct UploadOutcome {
    std::vector<int> progress;
    int done = 0;
    std::vector<std::string> errors;

    int reports() const { return done + static_cast<int>(errors.size()); }
};

// Runs an FTPUploader on this thread against 127.0.0.1:port and collects its reports.
UploadOutcome run_upload(const std::filesystem::path& file, const std::string& slot, std::uint16_t port);

// Bytes that differ from block to block, so a lost or repeated block shows.
std::string sample_bytes(std::size_t size, unsigned seed = 1);
