#pragma once

#include "api/RequestHead.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Config;

// Who may drive the API besides button panels: the operator's settings.
struct ApiAccess {
    // Names a request's Host may carry besides IP addresses, "localhost" and this machine's
    // own names (a DNS alias the panels use, say).
    std::vector<std::string> allowed_hosts;
    // Web pages that may drive the API from a browser ("http://dashboard.local:8080").
    std::vector<std::string> allowed_origins;
    // When not empty, every request must carry it, as ?key= or Authorization: Bearer.
    std::string key;
    // The key or the listening address in the configuration could not be read: no action
    // is let in (503), since the key the operator meant to require is unknown.
    bool unreadable = false;
};

// The text of every action's answer while the API settings cannot be read.
inline constexpr std::string_view UNREADABLE_SETTINGS = "API key setting unreadable";

// The API settings of a configuration; absent ones are empty.
ApiAccess api_access(const Config& cfg);

// What the guard decided about one request.
struct GuardVerdict {
    int status = 0; // 0: let in; otherwise 403, 401 or 503
    std::string reason; // why it was refused, for the log (never holds the key)
    std::string allow_origin; // Access-Control-Allow-Origin for the answer; empty for none
    std::string body; // the answer's text; the status's reason phrase when empty
};

// Lets button panels in and keeps web pages out.
//
// Panels, Companion and curl send a plain GET: no Origin, no Sec-Fetch-* headers, and a
// Host that is an address or a name of this machine. A page on another site that makes
// the browser send a request here (an <img>, a form, a fetch, or a name of its own that it
// rebinds to this machine's address) gives itself away by one of those headers, and is
// refused before the request acts on anything.
class RequestGuard {
public:
    // Gives this machine's names; asked once, the first time a Host needs them.
    using NameSource = std::function<std::vector<std::string>()>;

    explicit RequestGuard(NameSource own_names);
    RequestGuard();

    // May be called from any thread; the next request checked sees the new settings.
    void set_access(const ApiAccess& access);

    // The verdict on a parsed head (its method is not looked at).
    GuardVerdict check(const RequestHead& head) const;

private:
    struct Rules {
        std::vector<std::string> hosts; // normalised as host_name() does
        std::vector<std::string> origins; // normalised as normal_origin() does
        std::string key;
        bool unreadable = false;
    };

    bool _own_name(const std::string& host) const;

    NameSource _name_source;
    mutable std::once_flag _names_once;
    mutable std::vector<std::string> _names;
    mutable std::mutex _mutex;
    std::shared_ptr<const Rules> _rules;
};

// This machine's host name and its full name, each also without its domain, lower-cased.
std::vector<std::string> machine_host_names();

// The parts of a Host header: the name lower-cased without a final dot (an IPv6 address
// keeps its brackets) and the port if one was given. None when the value is no host.
struct HostPort {
    std::string host;
    std::optional<std::uint16_t> port;
    bool operator==(const HostPort&) const = default;
};
std::optional<HostPort> parse_host(std::string_view value);

// True for a dotted IPv4 address or a bracketed IPv6 address.
bool is_ip_literal(std::string_view host);

// An origin as "scheme://host[:port]", lower-cased, without a default port or a trailing
// slash; none when the text is no origin (such as "null").
std::optional<std::string> normal_origin(std::string_view origin);

// Compares a key sent with the expected one in time that depends on neither.
bool keys_match(std::string_view sent, std::string_view expected);

// The token of an "Authorization: Bearer <token>" header; none for other schemes.
std::optional<std::string> bearer_token(std::string_view authorization);
