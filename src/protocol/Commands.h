#pragma once

#include <optional>
#include <string>
#include <variant>

// The commands this program sends a deck, as values. to_wire turns one into its line; no
// other part of the program writes the protocol's words.

enum class PlayMode { single, loop_clip, loop_all };

struct StopCommand { };
struct RecordCommand { };
struct PingCommand { };
struct GotoClip {
    int clip_id = 0;
};
// One clip on (+1) or back (-1) from the deck's current clip.
struct SkipClip {
    int step = 1;
};
struct GotoTimecode {
    std::string timecode;
};
struct SelectSlot {
    std::string slot_id;
};
struct Shuttle {
    int speed = 100;
};
// Speed in percent; 100 leaves the speed out of the line.
struct Play {
    PlayMode mode = PlayMode::single;
    int speed = 100;
};
struct SetPlayrange {
    std::string in;
    std::string out;
};
struct ClearPlayrange { };
struct SetVideoInput {
    std::string input;
};
struct NotifyTransport { };
struct NotifySlot { };
struct NotifyDisplayTimecode { };
struct DeviceInfoQuery { };
struct SlotInfoQuery { };
struct ClipsQuery { };
struct TransportInfoQuery { };

using DeckCommand
    = std::variant<StopCommand, RecordCommand, PingCommand, GotoClip, SkipClip, GotoTimecode, SelectSlot, Shuttle, Play,
                   SetPlayrange, ClearPlayrange, SetVideoInput, NotifyTransport, NotifySlot, NotifyDisplayTimecode,
                   DeviceInfoQuery, SlotInfoQuery, ClipsQuery, TransportInfoQuery>;

// One command as it goes on the wire, without its line feed, and the code of the answer
// that means it was done (200, or the query's block: 202, 204, 205, 208). 0 takes any.
struct WireCommand {
    std::string line;
    int reply_code = 0;
    // What the operator asked for, as the panel names it ("Play", "Stop"); empty for the
    // questions and checks the program asks on its own.
    std::string action;
};

// Nothing when a value holds a line break or another control character: text from an
// entry field or a deck must never end the line early and smuggle in a second command.
std::optional<WireCommand> to_wire(const DeckCommand& command);

// A line given as text (tests, rehearsal tools): a known query's line expects its block,
// any other line takes whatever answer comes next.
WireCommand raw_command(std::string line);
