#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The request line and headers of one HTTP request, as far as the API cares: what to route,
// or why the HTTP layer refuses it before routing.
struct RequestHead {
    // A head may not grow beyond this before its blank line; larger ones are refused.
    static constexpr std::size_t MAX_SIZE = 64 * 1024;

    // What could be read of the request line; "-" when nothing usable was there.
    std::string method = "-";
    std::string target = "-";
    // 0 for a GET to route; otherwise the status of the refusal (400 or 501) and its text.
    int refusal_status = 0;
    std::string refusal_body;

    // The headers that say where a request comes from and who sent it, as received (the
    // first of each name, without surrounding blanks); absent when not sent. Read for
    // every request whose head could be parsed, GET or not.
    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::optional<std::string> sec_fetch_site;
    std::optional<std::string> authorization;
    // What only a browser sends: the page a request comes from, what the browser means to
    // do with the answer, a navigation's marks and a prefetch's purpose.
    std::optional<std::string> referer;
    std::optional<std::string> accept;
    std::optional<std::string> upgrade_insecure_requests;
    std::optional<std::string> sec_fetch_user;
    std::optional<std::string> purpose; // Sec-Purpose, else Purpose
    // The validators of a copy the client holds, to be answered 304 when still current.
    std::optional<std::string> if_none_match;
};

// Where the head in data ends (just past its blank line), or npos while it is incomplete.
// A caller that appends to data may pass from = its previous size (it is backed up
// internally to catch a separator split across reads).
std::size_t find_head_end(std::string_view data, std::size_t from = 0);

// Parses a complete head (up to and including its blank line).
RequestHead parse_request_head(std::string_view head);

// The refusal for a client whose head passed MAX_SIZE without ending.
RequestHead oversized_request(std::string_view data);
