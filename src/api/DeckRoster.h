#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

enum class DeckPresence { unknown, offline, online };

// Which decks are configured and which of them are connected, readable from any thread:
// the HTTP server answers an unknown or offline deck at once, without waiting for the
// window, and so never acts on another deck in its place.
class DeckRoster {
public:
    // The configured decks, each offline until it connects.
    void set_decks(const std::vector<std::string>& names);
    void set_connected(const std::string& name, bool connected);
    DeckPresence presence(const std::string& name) const;

private:
    mutable std::mutex _mutex;
    std::map<std::string, bool> _connected;
};
