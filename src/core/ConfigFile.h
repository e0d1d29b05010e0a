#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

inline constexpr int MAX_DECKS = 16;

// A member of the file this program does not read: its name, and its value as compact JSON.
struct ConfigExtra {
    std::string name;
    std::string json;

    bool operator==(const ConfigExtra&) const = default;
};

// A member whose value is of the wrong kind: it is not used (the setting keeps its default
// or stays unset) and the operator is told.
struct ConfigFault {
    std::string name;
    std::string text; // "api_key is a number, not text"

    bool operator==(const ConfigFault&) const = default;
};

// What the program keeps between runs: how many decks, and the address of each.
struct Config {
    int num_decks = 2;
    std::vector<std::string> deck_ips;
    // The HTTP control API's settings. Each is absent unless the operator set it, and only
    // then written, so a file without them stays as it was.
    std::optional<std::string> api_bind; // address to listen on; all interfaces when absent
    std::optional<std::vector<std::string>> api_allowed_hosts; // extra names a request's Host may carry
    std::optional<std::vector<std::string>> api_allowed_origins; // web pages that may drive the API
    std::optional<std::string> api_key; // required of every request when set
    // Where the update check looks; the product's page when absent. Kept and written like
    // the API's settings: only a file that has it gets it back.
    std::optional<std::string> update_url;
    // Which deck follows which, by deck number from 1: follower -> leader. A deck that
    // follows has no followers. Written only when a deck follows another.
    std::map<int, int> follows;
    // Decks served to other controllers through our connection: deck number from 1 ->
    // "address:port" to listen on. Like the API's settings, each is written only when set.
    std::map<int, std::string> deck_share;
    std::optional<std::vector<std::string>> share_allowed_clients; // who may connect; anyone when absent
    std::optional<bool> share_allow_format; // a controller may erase a disk through the share
    // Members of the file this program does not read, carried along in file order.
    std::vector<ConfigExtra> extra;
    // Members of the wrong kind, in file order; never written.
    std::vector<ConfigFault> faults;

    bool operator==(const Config&) const = default;
};

// True when the file's api_key or api_bind was of the wrong kind and has not been set since:
// the API then listens on this computer only and refuses every action, rather than run open.
bool api_settings_unreadable(const Config& cfg);
// The address the API listens on: api_bind when set, else every interface ("0.0.0.0");
// settings that could not be read leave it to this computer alone ("127.0.0.1").
std::string api_bind_address(const Config& cfg);

// The faults in one sentence each, joined by "; "; empty when there are none.
std::string faults_text(const Config& cfg);

// "192.168.1.{5 + position}", position counted from 0 for Deck 1.
std::string default_deck_ip(int position);
Config default_config();

std::filesystem::path config_file_path();

// What loading made of the file.
struct ConfigLoad {
    Config config;
    // Why the file could not be read, in a few words ("not valid JSON"); empty when it was
    // read or when there was none.
    std::string problem;
    // Where the unreadable file was moved, so the next save does not overwrite it; empty
    // when it could not be moved.
    std::filesystem::path kept_as;
};

// Never fails: a missing or broken file gives the defaults. A file that exists but cannot
// be read is renamed to "{file}.broken" ("{file}.broken-{date}-{time}" when that exists)
// and the reason logged. Members of the wrong kind are logged in one entry, the rest of
// the file used. A file holding an api_key that others may read is made owner-only, and
// that logged.
ConfigLoad load_config();
ConfigLoad load_config_keeping_broken(const std::filesystem::path& path);
// Reads without touching the file: a missing or broken one gives the defaults.
Config load_config_from(const std::filesystem::path& path);
// Parses the text of a configuration file (exposed for tests and fuzzing). error, when
// given, receives why the text is not a configuration at all; the defaults come back then.
Config parse_config(const std::string& text, std::string* error = nullptr);

// Never throws: a failed save leaves the old file whole, is logged, and gives its reason.
std::error_code save_config(const Config& cfg);
std::error_code save_config_to(const Config& cfg, const std::filesystem::path& path);
// The file's exact text: two-space indent, ASCII only, no line break at the end.
std::string serialize_config(const Config& cfg);
