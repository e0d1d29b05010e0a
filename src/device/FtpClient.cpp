/*
 * Deletes one clip file through an FTP session that lives only for the call, going from name
 * checks through login and slot folder to the delete, and turns any exception on the way into a
 * log line and a false result.
 */
#include "device/FtpClient.h"

#include "core/ErrorLog.h"

#include <stdexcept>

FtpClient::FtpClient(std::string host, std::uint16_t port, std::chrono::milliseconds timeout)
    : _host(std::move(host)), _port(port), _timeout(timeout)
{
}

bool FtpClient::delete_file(const std::string& slot_id, const std::string& name) const
{
    try {
        // Checked before connecting: a name the deck reports must not become commands.
        if (FtpSession::has_control_chars(name))
            throw std::invalid_argument("Clip name contains control characters: refusing to delete");
        if (FtpSession::has_control_chars(slot_id))
            throw std::invalid_argument("Slot id contains control characters: refusing to delete");
        FtpSession session(_host, _port, _timeout);
        session.login();
        session.enter_slot_folder(slot_id);
        session.delete_file(name);
        // The server has confirmed the delete by now, so a failed QUIT is only logged and the
        // result stays true.
        if (auto refusal = session.quit())
            log_error("FTP delete", "the server did not take QUIT after the delete: " + *refusal);
        return true;
    } catch (const std::exception& exc) {
        log_error("FTP delete", FtpSession::failure_text(exc));
    } catch (...) {
        log_error("FTP delete", "unknown failure");
    }
    return false;
}
