/*
 * Turns the proxy address in the environment into the settings a Poco session takes: the lookup
 * picks one variable and hands its text to the parser, which answers with nothing for whatever it
 * cannot use.
 */
#include "ui/shell/UpdateProxy.h"

#include "core/platform/Environment.h"

#include <Poco/URI.h>

#include <string>

std::optional<ProxyConfig> parse_proxy(std::string_view text)
{
    std::string address(text);
    if (address.empty())
        return std::nullopt;
    // Without a scheme, Poco would read "proxy:3128" as the scheme "proxy" with the path "3128";
    // with the prefix it yields the host "proxy" and the port 3128.
    if (address.find("://") == std::string::npos)
        address = "http://" + address;
    try {
        const Poco::URI uri(address);
        if (uri.getScheme() != "http" || uri.getHost().empty())
            return std::nullopt;
        ProxyConfig proxy;
        proxy.host = uri.getHost();
        proxy.port = uri.getPort();
        const std::string& user_info = uri.getUserInfo();
        if (!user_info.empty()) {
            const size_t colon = user_info.find(':');
            // Poco::URI keeps the user part as written; a password may carry %-escapes.
            Poco::URI::decode(user_info.substr(0, colon), proxy.username);
            if (colon != std::string::npos)
                Poco::URI::decode(user_info.substr(colon + 1), proxy.password);
        }
        return proxy;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<ProxyConfig> https_proxy_from_environment()
{
    // The first variable that is not empty decides: when https_proxy holds an unusable address,
    // HTTPS_PROXY is not tried.
    for (const char* name : {"https_proxy", "HTTPS_PROXY"})
        if (const std::string value = environment_value(name); !value.empty())
            return parse_proxy(value);
    return std::nullopt;
}
