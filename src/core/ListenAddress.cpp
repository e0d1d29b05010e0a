/*
 * Splits the text at its last colon, checks the host's bracket form and the port, and hands back
 * the host without brackets.
 */
#include "core/ListenAddress.h"

#include "core/platform/HostAddress.h"

#include <charconv>

std::optional<ListenAddress> parse_listen_address(std::string_view text)
{
    // The last colon, since an IPv6 host has its own: "[::]:9993" splits into "[::]" and "9993".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view host = text.substr(0, colon);
    const std::string_view port_text = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (host.find(':') == std::string_view::npos)
            return std::nullopt;
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt; // an IPv6 address needs its brackets, or the port is ambiguous
    }
    unsigned port = 0;
    // The end check refuses trailing characters, as in "9993x"; an empty port or a sign already
    // fails in from_chars.
    const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (error != std::errc{} || end != port_text.data() + port_text.size() || port < 1 || port > 65535)
        return std::nullopt;
    if (!is_ip_address(host))
        return std::nullopt;
    return ListenAddress{std::string(host), static_cast<std::uint16_t>(port)};
}
