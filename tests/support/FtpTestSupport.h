#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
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
std::string sample_bytes(size_t size, unsigned seed = 1);

// True when the error log holds an entry with this context whose last line is
// "Exception: {message}".
bool has_log_entry(std::string_view log, std::string_view context, std::string_view message);
// True when the error log holds any entry with this context.
bool has_log_context(std::string_view log, std::string_view context);

// A port on 127.0.0.1 nothing listens on (bound and released).
std::uint16_t unused_port();
