/*
 * Maps each command type to its line, the reply code that confirms it and the action name shown
 * for it. to_wire lets the variant choose the matching wire overload, then checks the finished
 * line; raw_command goes the other way, comparing a given line with the known queries to find its
 * reply code.
 */
#include "protocol/Commands.h"

#include <type_traits>

namespace {

// Bytes are read as unsigned so that those from 0x80 up, as in UTF-8 names, are not negative and
// mistaken for control characters.
bool has_control_chars(const std::string& text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

// Starts with its own space so it can be appended directly: single mode at 50 gives "play: single
// clip: true speed: 50", and at 100 nothing is added.
std::string speed_suffix(int speed)
{
    return speed == 100 ? std::string() : " speed: " + std::to_string(speed);
}

WireCommand wire(const StopCommand&)
{
    return {"stop", 200, "Stop"};
}
WireCommand wire(const RecordCommand&)
{
    return {"record", 200, "Record"};
}
WireCommand wire(const PingCommand&)
{
    return {"ping", 200, ""};
}
WireCommand wire(const GotoClip& c)
{
    return {"goto: clip id: " + std::to_string(c.clip_id), 200, "Cue"};
}
WireCommand wire(const SkipClip& c)
{
    // Only the sign of step counts: -3 still goes back one clip, and 0 goes forward one.
    return {c.step < 0 ? "goto: clip id: -1" : "goto: clip id: +1", 200, "Cue"};
}
WireCommand wire(const GotoTimecode& c)
{
    return {"goto: timecode: " + c.timecode, 200, "Seek"};
}
WireCommand wire(const SelectSlot& c)
{
    return {"slot select: slot id: " + c.slot_id, 200, "Slot select"};
}
WireCommand wire(const Shuttle& c)
{
    return {"shuttle: speed: " + std::to_string(c.speed), 200, "Shuttle"};
}
WireCommand wire(const Play& c)
{
    switch (c.mode) {
    case PlayMode::loop_clip:
        return {"play: loop: true single clip: true" + speed_suffix(c.speed), 200, "Play"};
    case PlayMode::loop_all:
        return {"play: loop: true" + speed_suffix(c.speed), 200, "Play"};
    case PlayMode::single:
        // Leaves the switch for the return below it, which also covers a value outside the enum.
        break;
    }
    return {"play: single clip: true" + speed_suffix(c.speed), 200, "Play"};
}
WireCommand wire(const SetPlayrange& c)
{
    return {"playrange set: in: " + c.in + " out: " + c.out, 200, "In/out range"};
}
WireCommand wire(const ClearPlayrange&)
{
    return {"playrange clear", 200, "In/out clear"};
}
WireCommand wire(const SetVideoInput& c)
{
    return {"configuration: video input: " + c.input, 200, "Input"};
}
WireCommand wire(const NotifyTransport&)
{
    return {"notify: transport: true", 200, ""};
}
WireCommand wire(const NotifySlot&)
{
    return {"notify: slot: true", 200, ""};
}
WireCommand wire(const NotifyDisplayTimecode&)
{
    return {"notify: display timecode: true", 200, ""};
}
WireCommand wire(const DeviceInfoQuery&)
{
    return {"device info", 204, ""};
}
WireCommand wire(const SlotInfoQuery&)
{
    return {"slot info", 202, ""};
}
WireCommand wire(const ClipsQuery&)
{
    return {"clips get", 205, ""};
}
WireCommand wire(const TransportInfoQuery&)
{
    return {"transport info", 208, ""};
}

} // namespace

std::optional<WireCommand> to_wire(const DeckCommand& command)
{
    // A type added to DeckCommand needs its own wire overload, or this does not compile.
    WireCommand out = std::visit([](const auto& c) { return wire(c); }, command);
    // Checking the built line rather than single fields covers every command that carries text: a
    // timecode of "01:00:00:00\nrecord" yields nothing instead of two commands.
    if (has_control_chars(out.line))
        return std::nullopt;
    return out;
}

WireCommand raw_command(std::string line)
{
    // A query written out by hand waits for its own block all the same.
    for (const DeckCommand& query : {DeckCommand{DeviceInfoQuery{}}, DeckCommand{SlotInfoQuery{}},
                                     DeckCommand{ClipsQuery{}}, DeckCommand{TransportInfoQuery{}}}) {
        // The match is exact, including case and spaces, so "Clips get" is not recognised and
        // falls through to code 0.
        WireCommand known = std::visit([](const auto& c) { return wire(c); }, query);
        if (known.line == line)
            return known;
    }
    return {std::move(line), 0, ""};
}
