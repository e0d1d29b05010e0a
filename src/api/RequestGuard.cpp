#include "api/RequestGuard.h"

#include "api/RequestRouting.h"
#include "api/WebPages.h"
#include "core/ConfigFile.h"
#include "core/LogQuote.h"

#include <Poco/Net/DNS.h>
#include <Poco/Net/HostEntry.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/SHA2Engine.h>

#include <algorithm>

namespace {

char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
}

std::string_view trim(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Characters of a host name as a browser sends it (IDNs arrive in their ASCII form).
bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '.' || c == '_';
}

bool is_ipv6_char(char c)
{
    return (c >= 'a' && c <= 'f') || is_digit(c) || c == ':' || c == '.' || c == '%' || (c >= 'g' && c <= 'z');
}

std::optional<std::uint16_t> parse_port(std::string_view digits)
{
    if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), is_digit))
        return std::nullopt;
    const unsigned long value = std::stoul(std::string(digits));
    if (value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool is_ipv4(std::string_view host)
{
    int parts = 0;
    size_t start = 0;
    while (true) {
        const size_t dot = host.find('.', start);
        const std::string_view part
            = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), is_digit)
            || std::stoi(std::string(part)) > 255)
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts == 4;
}

bool is_cross_site(const std::optional<std::string>& sec_fetch_site)
{
    if (!sec_fetch_site)
        return false;
    const std::string site = lower(*sec_fetch_site);
    return site == "cross-site" || site == "same-site";
}

std::string cross_site_reason(const RequestHead& head)
{
    std::string reason = "cross-site request: ";
    reason += head.origin ? "Origin " + log_quote(cut_for_log(*head.origin)) : std::string("no Origin");
    if (head.sec_fetch_site)
        reason += ", Sec-Fetch-Site " + log_quote(cut_for_log(*head.sec_fetch_site));
    return reason;
}

std::string normal_host_name(std::string_view name)
{
    std::string host = lower(trim(name));
    if (host.ends_with('.'))
        host.pop_back();
    return host;
}

// The origin of the page a Referer names ("http://evil.example/x?y" gives "http://evil.example").
std::optional<std::string> referer_origin(std::string_view referer)
{
    const size_t separator = referer.find("://");
    if (separator == std::string_view::npos)
        return std::nullopt;
    const size_t path = referer.find_first_of("/?#", separator + 3);
    return normal_origin(referer.substr(0, path));
}

// Types a browser asks for when it loads an image, a style sheet, a script or a font for a
// page; a panel asks for anything (*/*) or says nothing.
bool is_subresource_type(std::string_view type)
{
    return type.starts_with("image/") || type.starts_with("font/") || type.starts_with("application/font-")
        || type.starts_with("application/x-font-") || type == "text/css" || type == "text/javascript"
        || type == "application/javascript" || type == "application/x-javascript" || type == "text/ecmascript"
        || type == "application/ecmascript";
}

// True when the Accept names types besides the wildcard, and all of them are a page's
// subresources. Chromium's <img> sends "image/avif,...,image/*,*/*;q=0.8".
bool accepts_only_subresources(std::string_view accept)
{
    bool named = false;
    size_t start = 0;
    while (start <= accept.size()) {
        size_t end = accept.find(',', start);
        if (end == std::string_view::npos)
            end = accept.size();
        std::string_view item = accept.substr(start, end - start);
        item = trim(item.substr(0, item.find(';')));
        start = end + 1;
        if (item.empty() || item == "*/*")
            continue;
        if (!is_subresource_type(lower(item)))
            return false;
        named = true;
    }
    return named;
}

bool is_prefetch(std::string_view purpose)
{
    return lower(purpose).find("prefetch") != std::string::npos;
}

} // namespace

ApiAccess api_access(const Config& cfg)
{
    ApiAccess access;
    access.allowed_hosts = cfg.api_allowed_hosts.value_or(std::vector<std::string>{});
    access.allowed_origins = cfg.api_allowed_origins.value_or(std::vector<std::string>{});
    access.key = cfg.api_key.value_or(std::string());
    access.unreadable = api_settings_unreadable(cfg);
    return access;
}

std::optional<HostPort> parse_host(std::string_view value)
{
    HostPort result;
    std::string_view rest;
    if (value.starts_with('[')) {
        const size_t close = value.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        result.host = lower(value.substr(0, close + 1));
        const std::string_view inner = std::string_view(result.host).substr(1, result.host.size() - 2);
        if (inner.empty() || !std::all_of(inner.begin(), inner.end(), is_ipv6_char))
            return std::nullopt;
        rest = value.substr(close + 1);
    } else {
        const size_t colon = value.find(':');
        if (colon != std::string_view::npos && value.find(':', colon + 1) != std::string_view::npos)
            return std::nullopt;
        result.host = lower(value.substr(0, colon));
        if (result.host.ends_with('.'))
            result.host.pop_back();
        if (result.host.empty() || !std::all_of(result.host.begin(), result.host.end(), is_name_char))
            return std::nullopt;
        rest = colon == std::string_view::npos ? std::string_view() : value.substr(colon);
    }
    if (!rest.empty()) {
        if (rest[0] != ':')
            return std::nullopt;
        // "name:" has an empty port, which URLs allow and mean the default.
        if (rest.size() > 1) {
            result.port = parse_port(rest.substr(1));
            if (!result.port)
                return std::nullopt;
        }
    }
    return result;
}

bool is_ip_literal(std::string_view host)
{
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        Poco::Net::IPAddress address;
        return Poco::Net::IPAddress::tryParse(std::string(host.substr(1, host.size() - 2)), address)
            && address.family() == Poco::Net::IPAddress::IPv6;
    }
    return is_ipv4(host);
}

std::optional<std::string> normal_origin(std::string_view origin)
{
    const size_t separator = origin.find("://");
    if (separator == std::string_view::npos || separator == 0)
        return std::nullopt;
    const std::string scheme = lower(origin.substr(0, separator));
    const bool scheme_ok
        = scheme[0] >= 'a' && scheme[0] <= 'z' && std::all_of(scheme.begin(), scheme.end(), [](char c) {
              return (c >= 'a' && c <= 'z') || is_digit(c) || c == '+' || c == '-' || c == '.';
          });
    if (!scheme_ok)
        return std::nullopt;
    std::string_view authority = origin.substr(separator + 3);
    if (authority.ends_with('/'))
        authority.remove_suffix(1);
    const std::optional<HostPort> host = parse_host(authority);
    if (!host)
        return std::nullopt;
    std::string out = scheme + "://" + host->host;
    const bool default_port = (scheme == "http" && host->port == 80) || (scheme == "https" && host->port == 443);
    if (host->port && !default_port)
        out += ":" + std::to_string(*host->port);
    return out;
}

bool keys_match(std::string_view sent, std::string_view expected)
{
    // Digests of equal length, compared byte by byte to the end: neither the length nor
    // the first difference shows in the time taken.
    const auto digest = [](std::string_view text) {
        Poco::SHA2Engine engine(Poco::SHA2Engine::SHA_256);
        engine.update(text.data(), static_cast<unsigned>(text.size()));
        return engine.digest();
    };
    const auto a = digest(sent);
    const auto b = digest(expected);
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::optional<std::string> bearer_token(std::string_view authorization)
{
    const std::string_view value = trim(authorization);
    const size_t blank = value.find_first_of(" \t");
    if (blank == std::string_view::npos || lower(value.substr(0, blank)) != "bearer")
        return std::nullopt;
    const std::string_view token = trim(value.substr(blank));
    if (token.empty())
        return std::nullopt;
    return std::string(token);
}

std::vector<std::string> machine_host_names()
{
    std::vector<std::string> names;
    const auto add = [&](const std::string& name) {
        const std::string full = normal_host_name(name);
        for (const std::string& form : {full, full.substr(0, full.find('.'))})
            if (!form.empty() && !contains(names, form))
                names.push_back(form);
    };
    try {
        add(Poco::Net::DNS::hostName());
        // The full name comes from the resolver (usually /etc/hosts); a failing lookup
        // leaves the name the system was given.
        const Poco::Net::HostEntry self = Poco::Net::DNS::thisHost();
        add(self.name());
        for (const std::string& alias : self.aliases())
            add(alias);
    } catch (...) {
    }
    return names;
}

RequestGuard::RequestGuard(NameSource own_names)
    : _name_source(std::move(own_names)), _rules(std::make_shared<const Rules>())
{
}

RequestGuard::RequestGuard() : RequestGuard(machine_host_names) { }

void RequestGuard::set_access(const ApiAccess& access)
{
    auto rules = std::make_shared<Rules>();
    for (const std::string& host : access.allowed_hosts)
        if (std::string name = normal_host_name(host); !name.empty())
            rules->hosts.push_back(std::move(name));
    for (const std::string& origin : access.allowed_origins)
        if (std::optional<std::string> normal = normal_origin(trim(origin)))
            rules->origins.push_back(std::move(*normal));
    rules->key = access.key;
    rules->unreadable = access.unreadable;
    std::lock_guard lock(_mutex);
    _rules = std::move(rules);
}

bool RequestGuard::_own_name(const std::string& host) const
{
    // Looked up on first need: panels that use an address never wait for the resolver.
    std::call_once(_names_once, [this] {
        for (const std::string& name : _name_source())
            _names.push_back(normal_host_name(name));
    });
    return contains(_names, host);
}

GuardVerdict RequestGuard::check(const RequestHead& head) const
{
    std::shared_ptr<const Rules> rules;
    {
        std::lock_guard lock(_mutex);
        rules = _rules;
    }
    // An answer to a page that is refused tells it nothing; plain clients keep "*".
    const std::string refused_allow = head.origin ? std::string() : std::string("*");

    // The name the request was sent to. A page that rebinds a name of its own to this
    // machine's address can reach it only under that name. HTTP/1.0 clients send none.
    const bool has_host = head.host && !head.host->empty();
    if (has_host) {
        const std::optional<HostPort> host = parse_host(*head.host);
        const bool known = host
            && (is_ip_literal(host->host) || host->host == "localhost" || contains(rules->hosts, host->host)
                || _own_name(host->host));
        if (!known)
            return GuardVerdict{
                403, "Host " + log_quote(cut_for_log(*head.host)) + " is not this machine", refused_allow, {}};
    }

    // The page the request comes from, when a browser sends it.
    std::string allow_origin = "*";
    const bool cross_site = is_cross_site(head.sec_fetch_site);
    if (head.origin) {
        const std::optional<std::string> origin = normal_origin(*head.origin);
        const bool listed = origin && contains(rules->origins, *origin);
        const bool same_origin = origin && !cross_site && has_host && origin == normal_origin("http://" + *head.host);
        if (!listed && !same_origin)
            return GuardVerdict{403, cross_site_reason(head), refused_allow, {}};
        allow_origin = *head.origin;
    } else if (cross_site) {
        return GuardVerdict{403, cross_site_reason(head), refused_allow, {}};
    }

    // A page on another site can make a browser ask for an action without Origin or
    // Sec-Fetch-* headers (an <img> or a GET form to a LAN address over plain HTTP); what
    // else the browser sends still gives the page away. Reading state is left open.
    if (!is_read_request(head.target)) {
        std::optional<std::string> from_page;
        if (head.referer)
            from_page = referer_origin(*head.referer);
        const bool own_page = from_page
            && ((has_host && from_page == normal_origin("http://" + *head.host))
                || contains(rules->origins, *from_page));
        const auto refuse = [&](std::string reason) { return GuardVerdict{403, std::move(reason), refused_allow, {}}; };
        if (head.referer && !own_page)
            return refuse("request from another page: Referer " + log_quote(cut_for_log(*head.referer)));
        if (head.accept && accepts_only_subresources(*head.accept))
            return refuse("a page's subresource: Accept " + log_quote(cut_for_log(*head.accept)));
        const bool navigation = head.upgrade_insecure_requests == "1" || head.sec_fetch_user;
        if (navigation && !own_page)
            return refuse("a browser's navigation without a Referer of this API");
        if (head.purpose && is_prefetch(*head.purpose))
            return refuse("a browser's prefetch: " + log_quote(cut_for_log(*head.purpose)));
    }

    if (rules->unreadable && !is_read_request(head.target))
        return GuardVerdict{503, std::string(UNREADABLE_SETTINGS), allow_origin, std::string(UNREADABLE_SETTINGS)};

    // The pages' scripts and style sheet are the same for everyone and act on nothing; the
    // page that loads them needs the key, and cannot hand it to them in its fixed HTML.
    const bool page_file = split_target(head.target).path.starts_with(PAGE_FILES_PATH);
    if (!rules->key.empty() && !page_file) {
        const QueryParams params = parse_query(split_target(head.target).query);
        const std::string* query_key = find_param(params, KEY_PARAM);
        const std::optional<std::string> bearer = head.authorization ? bearer_token(*head.authorization) : std::nullopt;
        const bool by_query = query_key && keys_match(*query_key, rules->key);
        const bool by_header = bearer && keys_match(*bearer, rules->key);
        if (!by_query && !by_header)
            return GuardVerdict{401, query_key || bearer ? "wrong API key" : "no API key", allow_origin, {}};
    }
    return GuardVerdict{0, "", allow_origin, {}};
}
