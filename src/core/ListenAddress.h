#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An address and port this computer listens on, written "0.0.0.0:9993", "127.0.0.1:9994" or
// "[::]:9993" (an IPv6 address in brackets).
struct ListenAddress {
    std::string host;
    std::uint16_t port = 0;

    bool operator==(const ListenAddress&) const = default;
};

// Nothing when the text is not an IP address and a port from 1 to 65535.
std::optional<ListenAddress> parse_listen_address(std::string_view text);
