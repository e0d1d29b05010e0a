/*
 * Gathers bytes into a line, then passes each finished line to _take_line, which either emits it
 * as a command or adds it to the multi-line one in progress. Partial lines and commands stay in
 * the members between calls, so reads may split the stream anywhere.
 */
#include "protocol/CommandFramer.h"

#include "protocol/ReplyParsing.h"

std::vector<std::string> CommandFramer::feed(std::string_view bytes)
{
    std::vector<std::string> out;
    while (!bytes.empty() && !_fault) {
        const auto end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        // Tested before appending, so _line never outgrows MAX_LINE even when no line feed comes.
        // Commands completed earlier in the same read are still returned.
        if (_line.size() + piece.size() > MAX_LINE) {
            _fault = "a line longer than 64 KiB";
            break;
        }
        _line.append(piece);
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
        std::string line = std::move(_line);
        _line.clear();
        // Stripped only once the line is whole, so a CR and LF arriving in separate reads still
        // count as one line end.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        _take_line(line, out);
    }
    return out;
}

void CommandFramer::_take_line(std::string_view line, std::vector<std::string>& out)
{
    if (_in_command) {
        // The extra 1 is the line feed added below.
        if (_command.size() + line.size() + 1 > MAX_COMMAND) {
            _fault = "a command longer than 64 KiB";
            return;
        }
        _command.append(line);
        _command.push_back('\n');
        if (trim(line).empty()) {
            _in_command = false;
            out.push_back(std::move(_command));
            _command.clear();
        }
        return;
    }
    const std::string_view text = trim(line);
    // Blank lines between commands mean nothing; a deck passes over them too.
    if (text.empty())
        return;
    if (text.back() == ':') {
        _in_command = true;
        _command.assign(text);
        _command.push_back('\n');
        return;
    }
    out.emplace_back(text);
}
