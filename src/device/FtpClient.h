#pragma once

#include "device/FtpSession.h"

#include <chrono>
#include <cstdint>
#include <string>

// The file side of a deck: deletes a clip's file from a slot's folder over FTP, one
// connection per operation. Uploads go through FTPUploader.
class FtpClient {
public:
    explicit FtpClient(std::string host, std::uint16_t port = FTP_PORT,
                       std::chrono::milliseconds timeout = FTP_TIMEOUT);

    // Never raises; false when the deletion failed (logged as "FTP delete"). Names holding
    // control characters are refused before anything is sent.
    bool delete_file(const std::string& slot_id, const std::string& name) const;

private:
    const std::string _host;
    const std::uint16_t _port;
    const std::chrono::milliseconds _timeout;
};
