#pragma once

#include <optional>
#include <string>
#include <string_view>

class DeckSimulator;

namespace decksim {

// What an operator can do by typing into a running command-line deck, one command a line:
// set off faults (hang, resume, drop, refuse N seconds) and press the deck's own transport
// buttons (play [SPEED], stop, seek TIMECODE, goto CLIP_ID, speed N, loop on|off).
class ControlCommands {
public:
    explicit ControlCommands(DeckSimulator& deck) : deck_(deck) { }

    // Acts on one line and returns the one-line answer ("ok: hung", "error: ..."), without
    // a line break; nothing for a blank line.
    std::optional<std::string> apply(std::string_view line);

private:
    std::string refuse(std::string_view seconds);
    std::optional<std::string> panel(std::string_view word, std::string_view rest);

    DeckSimulator& deck_;
};

} // namespace decksim
