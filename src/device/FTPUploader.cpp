#include "device/FTPUploader.h"

#include "core/ErrorLog.h"

#include <Poco/Exception.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// How long a broken transfer waits for the server's reason before reporting the break.
constexpr std::chrono::milliseconds REFUSAL_WAIT{1000};
// How long the removal of a partial file may take: the server was failing already.
constexpr std::chrono::milliseconds PARTIAL_REMOVAL_WAIT{2000};

std::string errno_text(int err)
{
    return std::generic_category().message(err);
}

} // namespace

FTPUploader::FTPUploader(std::string ip_, std::string filepath_, std::string slot_id_,
                         std::function<void(int)> on_progress_, std::function<void()> on_done_,
                         std::function<void(std::string)> on_error_, std::uint16_t port_)
    : ip(std::move(ip_)), filepath(std::move(filepath_)), slot_id(std::move(slot_id_)),
      on_progress(std::move(on_progress_)), on_done(std::move(on_done_)), on_error(std::move(on_error_)), port(port_)
{
}

void FTPUploader::run()
{
    std::optional<std::string> failure;
    try {
        _upload();
    } catch (const std::exception& exc) {
        failure = FtpSession::failure_text(exc);
    } catch (...) {
        failure = "unknown failure";
    }

    // A throwing callback must not turn a finished upload into a failed one, or report twice.
    if (!failure) {
        try {
            if (on_done)
                on_done();
        } catch (const std::exception& exc) {
            log_error("FTP upload done callback", exc);
        } catch (...) {
        }
        return;
    }
    log_error("FTP upload", *failure);
    try {
        if (on_error)
            on_error(*failure);
    } catch (const std::exception& exc) {
        log_error("FTP upload error callback", exc);
    } catch (...) {
    }
}

void FTPUploader::_upload()
{
    const auto slash = filepath.rfind('/');
    const std::string base_name = slash == std::string::npos ? filepath : filepath.substr(slash + 1);
    // Checked before connecting: nothing of such a name may reach the server.
    if (FtpSession::has_control_chars(base_name))
        throw std::invalid_argument("File name contains control characters: refusing to upload");
    if (FtpSession::has_control_chars(slot_id))
        throw std::invalid_argument("Slot id contains control characters: refusing to upload");
    if (base_name.empty())
        throw std::invalid_argument("No file name in path: " + filepath);

    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(filepath, ec);
    if (ec)
        throw std::runtime_error("Cannot read " + filepath + ": " + ec.message());
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(filepath.c_str(), "rb"));
    if (!file)
        throw std::runtime_error("Cannot read " + filepath + ": " + errno_text(errno));

    FtpSession session(ip, port);
    session.login();
    log_error("FTP", "navigated to: " + session.enter_slot_folder(slot_id));
    session.binary_mode();
    auto data = session.open_data_connection();
    session.start_store(base_name);
    try {
        _send_file(session, data, file.get(), size, base_name);
    } catch (...) {
        // A clip cut short would be listed like any other and could go on air.
        _remove_partial(session, data, base_name);
        throw;
    }
    if (auto refusal = session.quit())
        log_error("FTP upload", "the server did not take QUIT after the transfer: " + *refusal);
}

void FTPUploader::_send_file(FtpSession& session, Poco::Net::StreamSocket& data, std::FILE* file, std::uintmax_t size,
                             const std::string& name)
{
    // Block by block: clips run to many gigabytes.
    std::vector<char> block(BLOCK_SIZE);
    std::uintmax_t sent = 0;
    for (;;) {
        if (_cancelled)
            throw std::runtime_error("Upload cancelled");
        const size_t n = std::fread(block.data(), 1, block.size(), file);
        if (n == 0) {
            if (std::ferror(file))
                throw std::runtime_error("Cannot read " + filepath + ": " + errno_text(errno));
            break;
        }
        try {
            session.send_data(data, block.data(), n);
        } catch (const Poco::Exception&) {
            // A server that cannot take the rest (a full disk, a quota) drops the data
            // connection and says why on the control connection: that is the reason to show.
            session.raise_refusal(REFUSAL_WAIT);
            throw;
        }
        sent += n;
        const int percent
            = size == 0 ? 100 : static_cast<int>(static_cast<double>(sent) / static_cast<double>(size) * 100.0);
        if (on_progress)
            on_progress(percent);
    }
    session.finish_transfer(data);
    // A server that says 226 may still have stored less (a full disk it noticed late).
    if (auto stored = session.size_of(name); stored && *stored != size)
        throw std::runtime_error("Upload incomplete: the deck holds " + std::to_string(*stored) + " of "
                                 + std::to_string(size) + " bytes");
}

void FTPUploader::_remove_partial(FtpSession& session, Poco::Net::StreamSocket& data, const std::string& name)
{
    try {
        data.close();
    } catch (...) {
    }
    try {
        // Only a server that still answers is asked, and not for long.
        session.set_timeout(PARTIAL_REMOVAL_WAIT);
        if (session.command("DELE " + name) / 100 == 2) {
            log_error("FTP upload", "removed the partial file " + name);
            session.quit();
            return;
        }
        log_error("FTP upload", "could not remove the partial file " + name + ": " + session.last_reply());
    } catch (const std::exception& exc) {
        log_error("FTP upload", "could not remove the partial file " + name + ": " + FtpSession::failure_text(exc));
    }
}
