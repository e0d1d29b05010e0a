/*
 * Runs one upload to its end while collecting its callbacks' reports, and makes test data from a
 * seed.
 */
#include "Uploads.h"

#include "device/FTPUploader.h"

#include <random>

UploadOutcome run_upload(const std::filesystem::path& file, const std::string& slot, std::uint16_t port)
{
    UploadOutcome outcome;
    // The callbacks write into outcome by reference, so it must outlive the uploader's run.
    FTPUploader uploader(
        "127.0.0.1", file.string(), slot, [&](int percent) { outcome.progress.push_back(percent); },
        [&] { ++outcome.done; }, [&](std::string text) { outcome.errors.push_back(std::move(text)); }, port);
    uploader.run();
    return outcome;
}

std::string sample_bytes(std::size_t size, unsigned seed)
{
    // The same seed gives the same bytes on every run.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random() & 0xff);
    return bytes;
}
