#pragma once

#include "device/FtpSession.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// Uploads one file into a slot's folder on a deck. Construction only stores the
// arguments; run() does the work on the calling thread, so the caller picks the thread.
class FTPUploader {
public:
    static constexpr std::size_t BLOCK_SIZE = 8192;

    FTPUploader(std::string ip, std::string filepath, std::string slot_id, std::function<void(int)> on_progress,
                std::function<void()> on_done, std::function<void(std::string)> on_error,
                std::uint16_t port = FTP_PORT);

    // Never raises. Reports whole percentages through on_progress after each block, then
    // exactly one of on_done or on_error (with the failure's text, also logged). A file the
    // server holds whole (by SIZE, where it answers) is done; a transfer that failed after
    // the store began has its partial file removed while the server still answers.
    void run();
    // Ends a running upload after the block in flight, as a failure ("Upload cancelled"):
    // the panel that started it is gone, or the program is closing.
    void cancel() { _cancelled = true; }

    const std::string ip;
    const std::string filepath;
    const std::string slot_id;
    const std::function<void(int)> on_progress;
    const std::function<void()> on_done;
    const std::function<void(std::string)> on_error;
    const std::uint16_t port;

private:
    void _upload();
    void _send_file(FtpSession& session, Poco::Net::StreamSocket& data, std::FILE* file, std::uintmax_t size,
                    const std::string& name);
    void _remove_partial(FtpSession& session, Poco::Net::StreamSocket& data, const std::string& name);

    std::atomic<bool> _cancelled{false};
};
