#include "api/DeckStateJson.h"

#include "api/JsonText.h"
#include "core/Timecode.h"

#include <algorithm>
#include <cmath>

namespace {

// Whole tenths of a second. Written from an integer: no float noise.
long long tenths_down(double seconds)
{
    return static_cast<long long>(std::floor(std::clamp(seconds, 0.0, 1e9) * 10 + 1e-6));
}

long long tenths_nearest(double seconds)
{
    return static_cast<long long>(std::llround(std::clamp(seconds, 0.0, 1e9) * 10));
}

void append_tenths(std::string& out, long long tenths)
{
    out += std::to_string(tenths / 10);
    out += '.';
    out += static_cast<char>('0' + tenths % 10);
}

// "name": tenths, "name_text": the timecode at the deck's rate; null for both when unknown.
void append_time(std::string& out, const char* name, std::optional<double> seconds, std::optional<long long> tenths,
                 const DeckState& deck)
{
    out += ", \"";
    out += name;
    out += "\": ";
    if (tenths)
        append_tenths(out, *tenths);
    else
        out += "null";
    out += ", \"";
    out += name;
    out += "_text\": ";
    if (seconds) {
        out += '"';
        out += Timecode::from_seconds(*seconds, deck.fps, deck.drop_frame).to_string();
        out += '"';
    } else {
        out += "null";
    }
}

void append_optional(std::string& out, const std::optional<std::string>& text)
{
    out += text ? json_string(*text) : "null";
}

// A number to the thousandth, written from an integer: no float noise, and no locale's
// decimal comma.
void append_thousandths(std::string& out, double value)
{
    const long long thousandths = std::llround(std::clamp(value, -1e9, 1e9) * 1000);
    const long long magnitude = thousandths < 0 ? -thousandths : thousandths;
    if (thousandths < 0)
        out += '-';
    out += std::to_string(magnitude / 1000);
    out += '.';
    const std::string fraction = std::to_string(magnitude % 1000);
    out.append(3 - fraction.size(), '0');
    out += fraction;
}

} // namespace

std::string deck_json(const DeckState& deck, DeckClock::Clock::time_point now)
{
    const double elapsed = deck.clock.elapsed_at(now);
    // What is left in real time: a clip played at twice its speed ends in half its time.
    const double pace = deck.clock.running() && deck.speed > 0 ? deck.speed / 100.0 : 1.0;
    std::optional<double> remaining;
    if (deck.duration)
        remaining = std::max(0.0, (*deck.duration - elapsed) / pace);
    const bool warning = deck.clock.running() && remaining && *remaining < WARNING_SECONDS;
    // Elapsed and remaining add up to the duration shown (at normal speed): elapsed is
    // rounded, remaining is what the duration leaves of it.
    const long long elapsed_tenths = tenths_nearest(elapsed);
    std::optional<long long> remaining_tenths;
    if (remaining)
        remaining_tenths = pace == 1.0 ? std::max(0LL, tenths_down(*deck.duration) - elapsed_tenths)
                                       : tenths_nearest(*remaining);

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
    out += "\", \"paused\": ";
    out += json_bool(deck.paused);
    out += ", \"speed\": ";
    out += std::to_string(deck.speed);
    out += ", \"loop\": ";
    out += json_bool(deck.loop != LoopMode::single);
    out += ", \"mode\": \"";
    out += loop_mode_name(deck.loop);
    out += '"';
    append_time(out, "elapsed", elapsed, elapsed_tenths, deck);
    append_time(out, "remaining", remaining, remaining_tenths, deck);
    out += ", \"warning\": ";
    out += json_bool(warning);
    out += ", \"duration\": ";
    if (deck.duration)
        append_tenths(out, tenths_down(*deck.duration));
    else
        out += "null";
    out += ", \"fps\": ";
    out += std::to_string(deck.fps);
    // The clock line to the thousandth, for pages that move the time between events:
    // elapsed + rate x seconds since, and remaining less the seconds since while it runs.
    out += ", \"clock\": {\"elapsed\": ";
    append_thousandths(out, elapsed);
    out += ", \"remaining\": ";
    if (remaining)
        append_thousandths(out, *remaining);
    else
        out += "null";
    out += ", \"rate\": ";
    append_thousandths(out, deck.clock.rate);
    out += '}';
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
    out += ", \"shared_clients\": ";
    out += std::to_string(deck.shared_clients);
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
