#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Cuts what another controller sends into whole commands, read by read: a one-line command
// ("transport info"), or a multi-line one whose first line ends in ":" and which ends with a
// blank line ("clips add:" "name: a.mov" ""). Line ends may be LF or CR LF. A command comes
// out as its lines joined by LF, a multi-line one with its closing blank line ("…\n\n"), so
// that written with one more LF it reaches the deck whole. Not thread-safe: one reader feeds it.
class CommandFramer {
public:
    static constexpr std::size_t MAX_LINE = 64 * 1024;
    static constexpr std::size_t MAX_COMMAND = 64 * 1024;

    // Appends received bytes; returns each command they complete, in order. After a fault
    // nothing more comes out: the sender is closed.
    std::vector<std::string> feed(std::string_view bytes);

    // Why the stream can no longer be read ("a line longer than 64 KiB"), once it cannot.
    const std::optional<std::string>& fault() const { return _fault; }
    // A multi-line command is begun and not yet ended.
    bool inside_command() const { return _in_command; }

private:
    void _take_line(std::string_view line, std::vector<std::string>& out);

    std::string _line; // an unfinished line
    std::string _command; // the multi-line command in progress
    bool _in_command = false;
    std::optional<std::string> _fault;
};
