/*
 * Turns board changes into event text by comparing versions: first the whole board's, then each
 * deck's against what _sent remembers. collect sends changed decks, then fresh times for running
 * ones, then the keep-alive, and updates _sent as it goes. opening renders straight from the board
 * and leaves _sent alone, so a new client does not disturb the others' pacing.
 */
#include "api/EventFeed.h"

#include "api/DeckStateJson.h"

namespace {

std::string event_text(std::string_view name, std::string_view data)
{
    // The data is one line of JSON: escaped outside text never holds a line break, so no
    // name can end the event or start another.
    std::string out;
    // The fixed parts take 16 characters, which leaves 8 for the name; "removed" needs 7.
    out.reserve(data.size() + 24);
    out += "event: ";
    out += name;
    out += "\ndata: ";
    out += data;
    out += "\n\n";
    return out;
}

} // namespace

EventFeed::EventFeed(std::shared_ptr<DeckStateBoard> board, FeedOptions options, Clock::time_point now)
    : _board(std::move(board)), _options(options), _keepalive_due(now + options.keepalive)
{
}

std::string EventFeed::deck_event(const DeckState& state, Clock::time_point now)
{
    return event_text("deck", deck_json(state, now));
}

std::vector<EventFeed::Message> EventFeed::collect(Clock::time_point now)
{
    std::vector<Message> out;
    const std::uint64_t version = _board->version();
    // The version is read before the entries, so a change published in between is at worst looked
    // at again next time, where the deck's own version skips it.
    if (version != _board_version) {
        _board_version = version;
        for (auto& entry : _board->entries()) {
            Sent& sent = _sent[entry.number];
            if (entry.version == sent.version)
                continue;
            sent.version = entry.version;
            sent.state = entry.state;
            sent.at = now;
            // A null state means the deck is gone. Its record stays with the new version, so the
            // removal goes out once.
            if (!entry.state) {
                sent.json.clear();
                out.push_back(
                    {entry.number, event_text("removed", "{\"number\": " + std::to_string(entry.number) + "}")});
                continue;
            }
            sent.json = deck_json(*entry.state, now);
            out.push_back({entry.number, event_text("deck", sent.json)});
        }
    }
    for (auto& [number, sent] : _sent) {
        if (!sent.state || !sent.state->clock.running() || now - sent.at < _options.time_interval)
            continue;
        // Moved on even if nothing is sent; otherwise next_due would stay in the past.
        sent.at = now;
        // A deck past its end stops changing; nothing is sent until it does.
        std::string json = deck_json(*sent.state, now);
        if (json == sent.json)
            continue;
        sent.json = std::move(json);
        out.push_back({number, event_text("deck", sent.json)});
    }
    if (now >= _keepalive_due) {
        // Counted from now, so a late call sends one keep-alive, not several.
        _keepalive_due = now + _options.keepalive;
        out.push_back({0, ": keep-alive\n\n"});
    }
    return out;
}

std::string EventFeed::opening(Clock::time_point now, int deck) const
{
    std::string out = "retry: 2000\n\n";
    for (const auto& entry : _board->entries())
        if (entry.state && (deck == 0 || entry.number == deck))
            out += deck_event(*entry.state, now);
    return out;
}

EventFeed::Clock::time_point EventFeed::next_due() const
{
    Clock::time_point due = _keepalive_due;
    for (const auto& [number, sent] : _sent)
        if (sent.state && sent.state->clock.running())
            due = std::min(due, sent.at + _options.time_interval);
    return due;
}
