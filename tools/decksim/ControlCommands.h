#pragma once

#include <optional>
#include <string>
#include <string_view>

class DeckSimulator;

namespace decksim {

// The faults an operator can set off by typing into a running command-line deck, one
// command a line: hang, resume, drop, refuse N (seconds).
class ControlCommands {
public:
    explicit ControlCommands(DeckSimulator& deck) : deck_(deck) { }

    // Acts on one line and returns the one-line answer ("ok: hung", "error: ..."), without
    // a line break; nothing for a blank line.
    std::optional<std::string> apply(std::string_view line);

private:
    std::string refuse(std::string_view seconds);

    DeckSimulator& deck_;
};

} // namespace decksim
