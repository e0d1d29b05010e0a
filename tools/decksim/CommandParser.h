#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace decksim {

struct Command {
    std::string name;
    std::vector<std::pair<std::string, std::string>> params;
    // Set when a parameter name is not one the command knows; the deck answers
    // such lines with a syntax error rather than guessing.
    bool malformed = false;
    // Set when the command name itself is unknown.
    bool unknown = false;

    const std::string* find(std::string_view param) const;
    bool has(std::string_view param) const { return find(param) != nullptr; }
};

// Turns received lines into commands. Both forms clients use are accepted:
//   "slot select: slot id: 1"                       (single line, pairs split on known names)
//   "slot select:" / "slot id: 1" / ""              (block closed by a blank line)
// Keeps the state of an open block, so one instance belongs to one connection.
class CommandParser {
public:
    // Feed one line with its CR/LF already removed. Returns a command once one is
    // complete; nothing while a block is still open or for a stray blank line.
    std::optional<Command> feed(std::string_view line);

    bool in_block() const { return block_.has_value(); }

    // Whether text, fed after what this parser holds, carries more than one command: a
    // second one, or anything but blank lines after the first one is complete. Changes nothing.
    bool holds_several(std::string_view text) const;

    // Parameter names a command accepts, or nullptr for an unknown command.
    static const std::vector<std::string>* known_params(std::string_view command);

    // Splits "loop: true single clip: true speed: 50" into pairs using the
    // command's parameter names as separators, so values may contain spaces.
    static std::optional<std::vector<std::pair<std::string, std::string>>>
    split_params(std::string_view text, const std::vector<std::string>& names);

private:
    std::optional<Command> block_;
};

} // namespace decksim
