/*
 * Gives the FTP tests an upload that runs to its end and returns what it reported, repeatable
 * sample data, searches in the error log and a port to aim at. The helpers share no state, so a
 * test may call them in any order.
 */
#include "FtpTestSupport.h"

#include "device/FTPUploader.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <random>

UploadOutcome run_upload(const std::filesystem::path& file, const std::string& slot, std::uint16_t port)
{
    UploadOutcome outcome;
    // The callbacks hold outcome by reference, so they must not be called after this function has
    // returned.
    FTPUploader uploader(
        "127.0.0.1", file.string(), slot, [&](int percent) { outcome.progress.push_back(percent); },
        [&] { ++outcome.done; }, [&](std::string text) { outcome.errors.push_back(std::move(text)); }, port);
    uploader.run();
    return outcome;
}

std::string sample_bytes(size_t size, unsigned seed)
{
    // The same seed gives the same bytes on every run.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random() & 0xff);
    return bytes;
}

bool has_log_entry(std::string_view log, std::string_view context, std::string_view message)
{
    // The exception line must follow the context line directly. The leading "] " ties the context
    // to its start, so "upload" does not match "slow upload".
    std::string entry = "] " + std::string(context) + "\nException: " + std::string(message) + "\n";
    return log.find(entry) != std::string_view::npos;
}

bool has_log_context(std::string_view log, std::string_view context)
{
    return log.find("] " + std::string(context) + "\n") != std::string_view::npos;
}

std::uint16_t unused_port()
{
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
    // The port is read before the probe's destructor releases it.
    return probe.address().port();
}
