#pragma once

#include <Poco/Net/HTTPClientSession.h>

#include <optional>
#include <string_view>

// The web proxy through which the update check reaches the product's page, as the
// environment names it for HTTPS: https_proxy, else HTTPS_PROXY, in the form
// "http://[user:password@]host[:port]" (the "http://" may be left out; the port defaults to
// 80). Studio networks often reach the outside only through such a proxy.

using ProxyConfig = Poco::Net::HTTPClientSession::ProxyConfig;

// None for an empty text or one that is not an HTTP proxy (a SOCKS one, say).
std::optional<ProxyConfig> parse_proxy(std::string_view text);

// Reads the environment; call it on the thread that starts the check.
std::optional<ProxyConfig> https_proxy_from_environment();
