#pragma once

#include <string>
#include <vector>

// The addresses a deck gets when the configuration names none, written out rather than
// computed, so a test compares the product's rule with a fixed list.
inline const std::vector<std::string>& default_deck_addresses()
{
    static const std::vector<std::string> list{"192.168.1.5",  "192.168.1.6",  "192.168.1.7",  "192.168.1.8",
                                               "192.168.1.9",  "192.168.1.10", "192.168.1.11", "192.168.1.12",
                                               "192.168.1.13", "192.168.1.14", "192.168.1.15", "192.168.1.16",
                                               "192.168.1.17", "192.168.1.18", "192.168.1.19", "192.168.1.20"};
    return list;
}

// The first `count` default addresses.
inline std::vector<std::string> default_ips(int count)
{
    const auto& all = default_deck_addresses();
    return {all.begin(), all.begin() + count};
}

// `head`, then the default addresses of the positions after it, up to sixteen.
inline std::vector<std::string> with_defaults_from(std::vector<std::string> head)
{
    const auto& all = default_deck_addresses();
    head.insert(head.end(), all.begin() + static_cast<std::ptrdiff_t>(head.size()), all.end());
    return head;
}
