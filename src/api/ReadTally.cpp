/*
 * Counts reads and distinct client addresses until a summary is taken, which resets both. A zero
 * read count marks the tally as idle, and _due means nothing then.
 */
#include "api/ReadTally.h"

namespace {

std::string with_thousands(std::uint64_t number)
{
    const std::string digits = std::to_string(number);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one with 6
        // left and one with 3, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string counted(std::uint64_t n, std::string_view one, std::string_view many)
{
    return with_thousands(n) + ' ' + std::string(n == 1 ? one : many);
}

} // namespace

void ReadTally::count(std::string_view client_ip, Clock::time_point now)
{
    // Only the first read sets the due time, so steady polling cannot keep pushing it back.
    if (_reads == 0)
        _due = now + _interval;
    ++_reads;
    if (!_clients.contains(std::string(client_ip)))
        _clients.emplace(client_ip);
}

std::optional<std::string> ReadTally::take_due(Clock::time_point now)
{
    if (_reads == 0 || now < _due)
        return std::nullopt;
    return take_all();
}

std::optional<std::string> ReadTally::take_all()
{
    if (_reads == 0)
        return std::nullopt;
    std::string text = read_summary_text(_reads, _clients.size());
    _reads = 0;
    _clients.clear();
    return text;
}

std::string read_summary_text(std::uint64_t reads, std::size_t clients)
{
    return "HTTP: " + counted(reads, "read", "reads") + " from " + counted(clients, "client", "clients")
        + " in the last minute";
}
