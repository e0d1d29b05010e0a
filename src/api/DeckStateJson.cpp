#include "api/DeckStateJson.h"

#include "api/JsonText.h"
#include "core/Timecode.h"

#include <algorithm>
#include <cmath>

namespace {

// Whole tenths, rounded down like the frames of the text beside them, so that "remaining"
// never shows more time than the countdown text. Written from an integer: no float noise.
void append_tenths(std::string& out, double seconds)
{
    const auto tenths = static_cast<long long>(std::floor(std::clamp(seconds, 0.0, 1e9) * 10 + 1e-6));
    out += std::to_string(tenths / 10);
    out += '.';
    out += static_cast<char>('0' + tenths % 10);
}

void append_time(std::string& out, const char* name, std::optional<double> seconds)
{
    out += ", \"";
    out += name;
    out += "\": ";
    if (seconds)
        append_tenths(out, *seconds);
    else
        out += "null";
    out += ", \"";
    out += name;
    out += "_text\": ";
    if (seconds) {
        out += '"';
        out += Timecode::from_seconds(*seconds).to_string();
        out += '"';
    } else {
        out += "null";
    }
}

void append_optional(std::string& out, const std::optional<std::string>& text)
{
    out += text ? json_string(*text) : "null";
}

} // namespace

std::string deck_json(const DeckState& deck, DeckClock::Clock::time_point now)
{
    const double elapsed = deck.clock.elapsed_at(now);
    std::optional<double> remaining;
    if (deck.duration)
        remaining = std::max(0.0, *deck.duration - elapsed);
    const bool warning = deck.clock.running() && remaining && *remaining < WARNING_SECONDS;

    std::string out;
    out.reserve(512);
    out += "{\"number\": ";
    out += std::to_string(deck.number);
    out += ", \"name\": ";
    out += json_string(deck.name);
    out += ", \"address\": ";
    out += json_string(deck.address);
    out += ", \"connected\": ";
    out += json_bool(deck.connected);
    out += ", \"group\": ";
    out += deck.group ? std::to_string(*deck.group) : "null";
    out += ", \"drift_frames\": ";
    out += deck.drift_frames ? std::to_string(*deck.drift_frames) : "null";
    out += ", \"model\": ";
    append_optional(out, deck.model);
    out += ", \"slot\": ";
    out += deck.slot ? std::to_string(*deck.slot) : "null";
    out += ", \"clip\": ";
    if (deck.clip) {
        out += "{\"name\": ";
        out += json_string(deck.clip->name);
        out += ", \"id\": ";
        out += std::to_string(deck.clip->id);
        out += '}';
    } else {
        out += "null";
    }
    out += ", \"status\": \"";
    out += status_name(deck.status);
    out += "\", \"speed\": ";
    out += std::to_string(deck.speed);
    out += ", \"loop\": ";
    out += json_bool(deck.loop != LoopMode::single);
    out += ", \"mode\": \"";
    out += loop_mode_name(deck.loop);
    out += '"';
    append_time(out, "elapsed", elapsed);
    append_time(out, "remaining", remaining);
    out += ", \"warning\": ";
    out += json_bool(warning);
    out += ", \"duration\": ";
    if (deck.duration)
        append_tenths(out, *deck.duration);
    else
        out += "null";
    out += ", \"queue\": {\"mode\": ";
    out += json_bool(deck.queue.mode);
    out += ", \"position\": ";
    out += std::to_string(deck.queue.position);
    out += ", \"length\": ";
    out += std::to_string(deck.queue.length);
    out += ", \"next\": ";
    append_optional(out, deck.queue.next);
    out += "}, \"free_recording_time\": ";
    out += deck.free_recording_time ? std::to_string(*deck.free_recording_time) : "null";
    out += '}';
    return out;
}

std::string decks_json(const std::vector<std::shared_ptr<const DeckState>>& decks, DeckClock::Clock::time_point now)
{
    std::string out = "{\"decks\": [";
    bool first = true;
    for (const auto& deck : decks) {
        if (!deck)
            continue;
        if (!first)
            out += ", ";
        first = false;
        out += deck_json(*deck, now);
    }
    out += "]}";
    return out;
}
