#pragma once

#include "api/DeckControl.h"
#include "api/ApiResponse.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class LogBatch;

// Turning a GET target into an action on a deck, apart from any socket, so that tests and
// fuzzers can drive it directly.

// One path the server answers, as the operator is shown it.
struct ApiEndpoint {
    std::string_view path; // "/play"
    std::string_view query; // its parameters, N standing for a deck's number: "deck=N"
    std::string_view what; // what it does, in a few words
};

// Every path the server answers, in the order the Keys window lists them. The routing
// answers 404 to any other (the pages' own files under /pages/ aside), so a path cannot be
// served without being listed.
std::span<const ApiEndpoint> api_endpoints();

// Query parameters in the order each name first occurred. A repeated name keeps its first
// place and takes its last value.
using QueryParams = std::vector<std::pair<std::string, std::string>>;

struct SplitTarget {
    std::string path; // as received (not percent-decoded), trailing slashes removed
    std::string query; // after the first '?', empty when there is none
};

SplitTarget split_target(std::string_view target);

// Decodes one name or value: '+' is a space, %xx escapes are bytes of UTF-8 (a malformed
// escape stays as written); bytes that are not UTF-8 become U+FFFD.
std::string decode_query_component(std::string_view text);

// Pairs split at '&', name and value at the first '='. A pair without '=' or with an empty
// value is dropped.
QueryParams parse_query(std::string_view query);

// The parameter that carries the API key. It is taken out before routing and never
// written to the log.
inline constexpr std::string_view KEY_PARAM = "key";

// The target (or any text taken from it) as the log may show it: the value of every
// parameter named key, in any case and after any separator ("&", ";", "?", ",", "/" or a
// blank), replaced by "***"; the rest as received.
std::string redact_key(std::string_view text);

// A target longer than this is cut in the log, so requests with huge targets cannot push
// other entries out of the log files.
inline constexpr std::size_t MAX_LOGGED_TARGET = 512;

// The text cut to MAX_LOGGED_TARGET bytes (at a character's start) with its whole length
// noted after it, or as it is when short enough.
std::string cut_for_log(std::string_view text);

// The target as every log entry shows it: key values hidden, then cut.
std::string log_target(std::string_view target);

// True when the target only reads state (/status, /decks, /events, directly or through the
// /api alias) or asks for one of the web pages: such a request acts on nothing, so pages may
// read it.
bool is_read_request(std::string_view target);

// The value of a parameter, or nullptr.
const std::string* find_param(const QueryParams& params, std::string_view name);

// The parameters as the trace records write them: {'name': 'value', ...}.
std::string format_params(const QueryParams& params);

// A client address as the trace records write it: ('127.0.0.1', 50412).
std::string format_client(std::string_view ip, std::uint16_t port);

// The /status body: one object member per deck, on one line, ASCII only.
std::string status_json(const std::vector<DeckStatus>& decks);

// Answers one GET. Writes the "HTTP GET" and "HTTP parsed" trace records (with the key
// hidden and left out); a failure of the host becomes a 500 answer carrying its text.
// client is format_client's text.
ApiResponse handle_get(DeckControl& app, std::string_view target, std::string_view client);
// The same, with the trace records added to log for the caller to write.
ApiResponse handle_get(DeckControl& app, std::string_view target, std::string_view client, LogBatch& log);
// Answers one read-only GET (see is_read_request) without trace records: reads are counted,
// not logged one by one.
ApiResponse handle_read(DeckControl& app, std::string_view target);
