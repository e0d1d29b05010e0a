/*
 * Accepts a text if inet_pton parses it as an IP address or, for hosts, if it passes the label
 * rules; no resolver is asked.
 */
#include "core/platform/HostAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

namespace {

bool is_ip_literal(const std::string& text)
{
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, text.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

bool is_label(std::string_view label)
{
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    return std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

bool is_host_name(std::string_view text)
{
    if (text.empty() || text.size() > 253)
        return false;
    std::string_view last;
    while (true) {
        const auto dot = text.find('.');
        // Without a dot, substr takes all that is left. A trailing dot, as in "deck.", leaves an
        // empty last label, which is refused.
        last = text.substr(0, dot);
        if (!is_label(last))
            return false;
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    // "1.2.3" fails inet_pton but has valid labels; its last one, "3", gets it refused here.
    return !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool is_host_address(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return false;
    return is_ip_literal(std::string(text)) || is_host_name(text);
}

bool is_ip_address(std::string_view text)
{
    return text.find('\0') == std::string_view::npos && is_ip_literal(std::string(text));
}
