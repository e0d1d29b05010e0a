#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

enum class DeckPresence { unknown, offline, online };

// Which decks are configured, which of them are connected, how many slots each has and
// which decks follow it, readable from any thread: the HTTP server answers an unknown or
// offline deck, or a slot it lacks, at once, without waiting for the window, and so never
// acts on another deck in its place.
class DeckRoster {
public:
    // The configured decks, each offline until it connects.
    void set_decks(const std::vector<std::string>& names);
    void set_connected(const std::string& name, bool connected);
    DeckPresence presence(const std::string& name) const;
    void set_slot_count(const std::string& name, int count);
    // None for a deck not configured.
    std::optional<int> slot_count(const std::string& name) const;
    // The decks that act with this one (its group's active followers), in deck order.
    void set_followers(const std::string& name, std::vector<std::string> followers);
    std::vector<std::string> online_followers(const std::string& name) const;

private:
    struct Entry {
        bool connected = false;
        int slot_total = 2;
        std::vector<std::string> followers;
    };
    mutable std::mutex _mutex;
    std::map<std::string, Entry> _decks;
};
