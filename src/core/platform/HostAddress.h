#pragma once

#include <string_view>

// Whether a text can name a deck on the network: an IPv4 address in dotted decimal, an IPv6
// address, or a host name (letters, digits and hyphens in dot-separated labels of at most 63
// characters, none beginning or ending with a hyphen, at most 253 in all, the last label not
// all digits). "127.0.0.300" is none of them: it looks like an address but is not one, and a
// resolver would only fail on it later, attempt after attempt.
bool is_host_address(std::string_view text);

// An IPv4 address in dotted decimal or an IPv6 address: a name this computer can listen on
// without asking a resolver.
bool is_ip_address(std::string_view text);
