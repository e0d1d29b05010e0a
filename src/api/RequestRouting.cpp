#include "api/RequestRouting.h"

#include "api/DeckStateBoard.h"
#include "api/DeckStateJson.h"
#include "api/JsonText.h"
#include "api/WebPages.h"
#include "core/ErrorLog.h"
#include "core/LogQuote.h"
#include "core/Utf8Text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_ascii_number(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct Endpoint {
    std::string_view path;
    ApiAction action;
    std::string_view answer; // followed by the deck id
};

constexpr std::array<Endpoint, 7> ACTION_ENDPOINTS{{
    {"/play", ApiAction::play, "Playing deck "},
    {"/stop", ApiAction::stop, "Stopped deck "},
    {"/next", ApiAction::next, "Next clip deck "},
    {"/prev", ApiAction::prev, "Prev clip deck "},
    {"/queue/play", ApiAction::queue_play, "Queue playing deck "},
    {"/queue/toggle", ApiAction::queue_toggle, "Queue toggled deck "},
    {"/queue/clear", ApiAction::queue_clear, "Queue cleared deck "},
}};

constexpr std::array<ApiEndpoint, 14> ENDPOINTS{{
    {"/play", "deck=N", "play the selected clip"},
    {"/stop", "deck=N", "stop"},
    {"/next", "deck=N", "select the next clip"},
    {"/prev", "deck=N", "select the previous clip"},
    {"/slot", "deck=N&slot=1", "switch to slot 1 (or 2)"},
    {"/queue/play", "deck=N", "play the queue"},
    {"/queue/toggle", "deck=N", "queue mode on / off"},
    {"/queue/clear", "deck=N", "empty the queue"},
    {"/status", "", "every deck's state (JSON)"},
    {"/decks", "deck=N", "a deck's full state (JSON)"},
    {"/events", "deck=N", "changes as they happen (stream)"},
    {"/api", "Function=Play&Input=N", "vMix-style form of the above"},
    {"/", "", "every deck at a glance (web page)"},
    {"/clock", "deck=N", "a deck's countdown, full screen (web page)"},
}};

bool is_endpoint(std::string_view path)
{
    return std::any_of(ENDPOINTS.begin(), ENDPOINTS.end(), [&](const ApiEndpoint& e) { return e.path == path; });
}

ApiResponse text_response(int status, std::string body)
{
    return ApiResponse{status, "text/plain", std::move(body)};
}

// The number of a deck as written in the API ("3"), or none for anything else ("03", "x").
std::optional<int> deck_number(std::string_view text)
{
    if (!is_ascii_number(text) || text.size() > 4 || text.front() == '0')
        return std::nullopt;
    return std::stoi(std::string(text));
}

// The deck a /decks or /events request names: 0 for all, or the 404 answer.
std::variant<int, ApiResponse> named_deck(const DeckStateBoard& board, const QueryParams& params)
{
    const std::string* deck = find_param(params, "deck");
    if (!deck)
        return 0;
    const std::optional<int> number = deck_number(*deck);
    if (!number || !board.deck(*number))
        return text_response(404, "Unknown deck " + (is_ascii_number(*deck) ? *deck : log_quote(*deck)));
    return *number;
}

ApiResponse events_answer(const DeckStateBoard& board, const QueryParams& params)
{
    const auto deck = named_deck(board, params);
    if (const auto* refused = std::get_if<ApiResponse>(&deck))
        return *refused;
    ApiResponse response{200, "text/event-stream", ""};
    response.headers = {"Cache-Control: no-cache", "X-Accel-Buffering: no"};
    response.stream = true;
    response.feed_deck = std::get<int>(deck);
    return response;
}

// How long one rendering of every deck serves /decks: a frame, as a gathered /status does.
// No panel can tell a countdown that old, and a change published meanwhile is rendered at once.
constexpr auto DECKS_FRESH = std::chrono::milliseconds(40);

// Every deck's JSON as of at most DECKS_FRESH ago. Each server thread keeps its own.
const std::string& all_decks_body(const std::shared_ptr<DeckStateBoard>& board, DeckClock::Clock::time_point now)
{
    thread_local std::weak_ptr<DeckStateBoard> rendered_board;
    thread_local std::uint64_t rendered_version = 0;
    thread_local DeckClock::Clock::time_point rendered_at;
    thread_local std::string body;
    // Read before the states: a change landing in between is rendered now and again next time.
    const std::uint64_t version = board->version();
    if (rendered_board.lock() != board || version != rendered_version || now < rendered_at
        || now - rendered_at >= DECKS_FRESH) {
        std::vector<std::shared_ptr<const DeckState>> states;
        for (auto& entry : board->entries())
            states.push_back(std::move(entry.state));
        body = decks_json(states, now);
        rendered_board = board;
        rendered_version = version;
        rendered_at = now;
    }
    return body;
}

ApiResponse decks_answer(const std::shared_ptr<DeckStateBoard>& board, const QueryParams& params)
{
    const auto now = DeckClock::Clock::now();
    const auto deck = named_deck(*board, params);
    if (const auto* refused = std::get_if<ApiResponse>(&deck))
        return *refused;
    if (std::get<int>(deck) == 0)
        return ApiResponse{200, "application/json", all_decks_body(board, now)};
    const auto state = board->deck(std::get<int>(deck));
    // Taken out of the grid since named_deck looked.
    if (!state)
        return text_response(404, "Unknown deck " + std::to_string(std::get<int>(deck)));
    return ApiResponse{200, "application/json", deck_json(*state, now)};
}

bool slot_in_range(const std::string& digits, int slots)
{
    // Digits only (checked before); a long run of them is beyond any deck.
    return digits.size() <= 3 && std::stoi(digits) >= 1 && std::stoi(digits) <= slots;
}

// A main deck away: the decks that follow it act in its place (a backup plays what the main
// deck would have), and the answer names them. None when nobody can stand in.
std::optional<ApiResponse> act_for_offline_leader(DeckControl& app, const std::string& deck, ApiAction action)
{
    static constexpr std::pair<ApiAction, const char*> STOOD_IN[] = {{ApiAction::play, "played on "},
                                                                     {ApiAction::stop, "stopped "},
                                                                     {ApiAction::next, "next clip on "},
                                                                     {ApiAction::prev, "previous clip on "}};
    const auto it = std::find_if(std::begin(STOOD_IN), std::end(STOOD_IN),
                                 [&](const auto& entry) { return entry.first == action; });
    if (it == std::end(STOOD_IN))
        return std::nullopt;
    const char* done = it->second;
    const std::string deck_name = "Deck " + deck;
    const auto followers = app.online_followers(deck_name);
    if (followers.empty())
        return std::nullopt;
    app.post_action(deck_name, action, "");
    std::string names;
    for (const auto& follower : followers)
        names += (names.empty() ? "" : ", ") + follower;
    return text_response(200, "Deck " + deck + " offline; " + done + names);
}

// Panels set up for vMix send /api?Function=Play&Input=2; that form is understood too.
std::string routed_path(std::string_view received_path, const QueryParams& params)
{
    std::string path(received_path);
    if (path == "/api") {
        if (const std::string* function = find_param(params, "Function"))
            path = "/" + ascii_lower(*function);
    }
    return path;
}

ApiResponse route(DeckControl& app, std::string_view received_path, const QueryParams& params)
{
    const std::string path = routed_path(received_path, params);
    if (auto page = page_answer(path))
        return *page;
    if (!is_endpoint(path))
        return text_response(404, "Unknown endpoint");
    const std::string* deck_param = find_param(params, "deck");
    if (!deck_param)
        deck_param = find_param(params, "Input");
    const std::string deck = deck_param ? *deck_param : "1";
    const std::string deck_name = "Deck " + deck;
    // An action for a deck that is not configured, or not connected, acts on nothing and
    // says so: a button panel must never see a failure as done, or move another deck.
    auto refusal = [&]() -> std::optional<ApiResponse> {
        switch (app.presence(deck_name)) {
        case DeckPresence::unknown:
            return text_response(404, "Unknown deck " + (is_ascii_number(deck) ? deck : log_quote(deck)));
        case DeckPresence::offline:
            return text_response(503, "Deck " + deck + " offline");
        case DeckPresence::online:
            break;
        }
        return std::nullopt;
    };

    if (path == "/status")
        return ApiResponse{200, "application/json", app.status_body()};
    if (path == "/decks" || path == "/events") {
        if (auto board = app.state_board())
            return path == "/decks" ? decks_answer(board, params) : events_answer(*board, params);
        return text_response(404, "Unknown endpoint");
    }
    if (path == "/slot") {
        const std::string* slot_param = find_param(params, "slot");
        const std::string slot = slot_param ? *slot_param : "1";
        if (!is_ascii_number(slot))
            return text_response(400, "Invalid slot parameter " + log_quote(slot) + ": slot must be a number");
        if (auto refused = refusal())
            return *refused;
        // A slot the deck lacks would be shown selected while the deck stays where it is.
        if (const auto slots = app.slot_count(deck_name); slots && !slot_in_range(slot, *slots))
            return text_response(
                400, "Deck " + deck + " has " + std::to_string(*slots) + (*slots == 1 ? " slot" : " slots"));
        app.post_action(deck_name, ApiAction::slot, slot);
        return text_response(200, "Switched deck " + deck + " to Slot " + slot);
    }
    for (const Endpoint& endpoint : ACTION_ENDPOINTS) {
        if (path == endpoint.path) {
            if (app.presence(deck_name) == DeckPresence::offline)
                if (auto stood_in = act_for_offline_leader(app, deck, endpoint.action))
                    return *stood_in;
            if (auto refused = refusal())
                return *refused;
            app.post_action(deck_name, endpoint.action, "");
            return text_response(200, std::string(endpoint.answer) + deck);
        }
    }
    return text_response(404, "Unknown endpoint");
}

// A failure of the host becomes a 500 answer carrying its text.
ApiResponse routed_answer(DeckControl& app, std::string_view path, const QueryParams& params)
{
    try {
        return route(app, path, params);
    } catch (const std::exception& e) {
        return text_response(500, exception_text(e));
    } catch (...) {
        return text_response(500, "Unknown failure");
    }
}

} // namespace

std::span<const ApiEndpoint> api_endpoints()
{
    return ENDPOINTS;
}

SplitTarget split_target(std::string_view target)
{
    SplitTarget split;
    const size_t question = target.find('?');
    std::string_view path = target.substr(0, question);
    while (path.ends_with('/'))
        path.remove_suffix(1);
    split.path = path;
    if (question != std::string_view::npos)
        split.query = target.substr(question + 1);
    return split;
}

std::string decode_query_component(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return to_valid_utf8(bytes, InvalidUtf8::replace);
}

namespace {

// Calls fn with each piece of a query between '&'s, empty ones included, and whether it is
// the last: the one split both the parameters and the log's redaction use.
template <typename Fn>
void for_each_query_piece(std::string_view query, Fn fn)
{
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        fn(query.substr(start, end - start), end >= query.size());
        start = end + 1;
    }
}

} // namespace

QueryParams parse_query(std::string_view query)
{
    QueryParams params;
    for_each_query_piece(query, [&](std::string_view pair, bool) {
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos || equals + 1 == pair.size())
            return;
        std::string name = decode_query_component(pair.substr(0, equals));
        std::string value = decode_query_component(pair.substr(equals + 1));
        auto existing = std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
        if (existing != params.end())
            existing->second = std::move(value);
        else
            params.emplace_back(std::move(name), std::move(value));
    });
    return params;
}

namespace {

// What a client, a proxy or a framework may take as the end of a parameter: a key after any
// of them is hidden, whatever the routing itself reads.
bool is_param_separator(char c)
{
    return c == '&' || c == ';' || c == '?' || c == ',' || c == '/' || c == ' ' || c == '\t';
}

// The length of the character written at i: 3 for a %xx escape, else 1; the character itself
// in decoded.
size_t char_at(std::string_view text, size_t i, char& decoded)
{
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
        decoded = static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
        return 3;
    }
    decoded = text[i];
    return 1;
}

// Where the piece starting at start ends: at the next separator, written plainly or escaped.
size_t piece_end(std::string_view text, size_t start)
{
    for (size_t i = start; i < text.size();) {
        char c;
        const size_t length = char_at(text, i, c);
        if (is_param_separator(c))
            return i;
        i += length;
    }
    return text.size();
}

} // namespace

std::string redact_key(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = piece_end(text, start);
        const std::string_view piece = text.substr(start, end - start);
        // The name runs to the first '=', written plainly or escaped.
        std::string name;
        size_t i = 0;
        size_t equals_length = 0;
        while (i < piece.size()) {
            char c;
            const size_t length = char_at(piece, i, c);
            if (c == '=') {
                equals_length = length;
                break;
            }
            name += c;
            i += length;
        }
        const size_t value_start = start + i + equals_length;
        // The value of a key runs to the next plain separator: an escaped one is part of it.
        size_t value_end = value_start;
        while (value_end < text.size() && !is_param_separator(text[value_end]))
            ++value_end;
        if (equals_length > 0 && value_end > value_start
            && ascii_lower(to_valid_utf8(name, InvalidUtf8::replace)) == "key") {
            out += text.substr(start, value_start - start);
            out += "***";
            start = value_end;
        } else {
            out += piece;
            start = end;
        }
        if (start < text.size()) {
            char c;
            const size_t length = char_at(text, start, c);
            out += text.substr(start, length);
            start += length;
        }
    }
    return out;
}

namespace {

std::string cut_noting(std::string_view text, size_t length)
{
    if (text.size() <= MAX_LOGGED_TARGET)
        return std::string(text);
    size_t cut = MAX_LOGGED_TARGET;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "... (" + std::to_string(length) + " characters)";
}

} // namespace

std::string cut_for_log(std::string_view text)
{
    return cut_noting(text, text.size());
}

std::string log_target(std::string_view target)
{
    // Hidden before the cut, so a key the cut splits never shows in part; the length noted
    // is the one received.
    return cut_noting(redact_key(target), target.size());
}

bool is_read_request(std::string_view target)
{
    const SplitTarget split = split_target(target);
    const std::string path = routed_path(split.path, parse_query(split.query));
    return path == "/status" || path == "/decks" || path == "/events" || is_page_path(path);
}

const std::string* find_param(const QueryParams& params, std::string_view name)
{
    for (const auto& [key, value] : params)
        if (key == name)
            return &value;
    return nullptr;
}

std::string format_params(const QueryParams& params)
{
    std::string out = "{";
    for (const auto& [name, value] : params) {
        if (out.size() > 1)
            out += ", ";
        out += log_quote(name);
        out += ": ";
        out += log_quote(value);
    }
    out += '}';
    return out;
}

std::string format_client(std::string_view ip, std::uint16_t port)
{
    return "(" + log_quote(ip) + ", " + std::to_string(port) + ")";
}

std::string status_json(const std::vector<DeckStatus>& decks)
{
    // Two decks with one name would make a member twice; the later one wins, in the first's place.
    std::vector<const DeckStatus*> members;
    for (const DeckStatus& deck : decks) {
        auto same
            = std::find_if(members.begin(), members.end(), [&](const DeckStatus* m) { return m->name == deck.name; });
        if (same != members.end())
            *same = &deck;
        else
            members.push_back(&deck);
    }
    // Written by hand: the separators are ", " and ": ", which the library does not offer.
    std::string out = "{";
    for (const DeckStatus* deck : members) {
        if (out.size() > 1)
            out += ", ";
        out += json_string(deck->name);
        out += ": {\"connected\": ";
        out += json_bool(deck->connected);
        out += ", \"playing\": ";
        out += json_bool(deck->playing);
        out += ", \"clip\": ";
        out += deck->clip ? json_string(*deck->clip) : "null";
        out += ", \"queue_mode\": ";
        out += json_bool(deck->queue_mode);
        out += ", \"queue_length\": ";
        out += std::to_string(deck->queue_length);
        out += ", \"queue_position\": ";
        out += std::to_string(deck->queue_position);
        out += '}';
    }
    out += '}';
    return out;
}

ApiResponse handle_get(DeckControl& app, std::string_view target, std::string_view client)
{
    LogBatch log;
    return handle_get(app, target, client, log);
}

ApiResponse handle_get(DeckControl& app, std::string_view target, std::string_view client, LogBatch& log)
{
    log.add("HTTP GET", "path=" + log_target(target) + " client=" + std::string(client));
    SplitTarget split = split_target(target);
    QueryParams params = parse_query(split.query);
    std::erase_if(params, [](const auto& param) { return param.first == KEY_PARAM; });
    // A key under another spelling, or inside another parameter's value, is hidden too.
    QueryParams logged = params;
    for (auto& [name, value] : logged)
        value = ascii_lower(name) == KEY_PARAM ? std::string("***") : redact_key(value);
    log.add("HTTP parsed", "path=" + log_target(split.path) + " params=" + cut_for_log(format_params(logged)));
    return routed_answer(app, split.path, params);
}

ApiResponse handle_read(DeckControl& app, std::string_view target)
{
    const SplitTarget split = split_target(target);
    QueryParams params = parse_query(split.query);
    std::erase_if(params, [](const auto& param) { return param.first == KEY_PARAM; });
    return routed_answer(app, split.path, params);
}
