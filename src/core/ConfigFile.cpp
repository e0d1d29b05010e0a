/*
 * Turns the JSON configuration file into a Config and back. Loading parses the text and sorts its
 * members: known settings go to their fields, values of the wrong kind add a fault, and unknown
 * members are carried in extra as JSON text. The deck links wait until the deck count is final,
 * since they are checked against it. A missing or unusable file gives the defaults, and
 * load_config_keeping_broken also tries to move an unusable one aside before a save can replace
 * it. Saving writes the settings that are set, then the carried members whose names are still
 * free.
 */
#include "core/ConfigFile.h"

#include "core/DeckGroups.h"
#include "core/ErrorLog.h"
#include "core/platform/FileRead.h"
#include "core/platform/FileWrite.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

using nlohmann::ordered_json;

bool api_settings_unreadable(const Config& cfg)
{
    // Faults stay in the list after loading, so a fault alone does not count: once a usable value
    // is set for the same name, the setting is readable again.
    for (const ConfigFault& fault : cfg.faults)
        if ((fault.name == "api_key" && !cfg.api_key) || (fault.name == "api_bind" && !cfg.api_bind))
            return true;
    return false;
}

std::string api_bind_address(const Config& cfg)
{
    // Tested before api_bind is looked at: with a number as api_key, even a good api_bind gives
    // way to this computer alone.
    if (api_settings_unreadable(cfg))
        return "127.0.0.1";
    // Empty text counts as unset here. read_api_setting never stores it, but a Config filled in by
    // other means could hold it.
    return cfg.api_bind && !cfg.api_bind->empty() ? *cfg.api_bind : "0.0.0.0";
}

std::string faults_text(const Config& cfg)
{
    std::string text;
    for (const ConfigFault& fault : cfg.faults) {
        if (!text.empty())
            text += "; ";
        text += fault.text;
    }
    return text;
}

// Positions 0 to 15, as many as MAX_DECKS allows, give addresses ending in 5 to 20.
std::string default_deck_ip(int position)
{
    return "192.168.1." + std::to_string(5 + position);
}

// parse_config starts from these values, so a file without num_decks or deck_ips keeps them.
Config default_config()
{
    Config cfg;
    cfg.num_decks = 2;
    cfg.deck_ips = {default_deck_ip(0), default_deck_ip(1)};
    return cfg;
}

std::filesystem::path config_file_path()
{
    return home_dir() / ".spoolwise_config.json";
}

namespace {

// Deepest level kept while parsing, counted with the root object at 0 and its members at 1.
constexpr int MAX_NESTING = 64;

// The kind of a JSON value, as a fault names it.
std::string kind_of(const ordered_json& value)
{
    switch (value.type()) {
    case ordered_json::value_t::null:
        return "null";
    case ordered_json::value_t::boolean:
        return "true or false";
    case ordered_json::value_t::number_integer:
    case ordered_json::value_t::number_unsigned:
        return "a whole number";
    case ordered_json::value_t::number_float:
        return "a number with a fraction";
    case ordered_json::value_t::string:
        // Told apart because api_key and api_bind refuse empty text; "api_key is text, not text"
        // would explain nothing.
        return value.get_ref<const std::string&>().empty() ? "empty text" : "text";
    case ordered_json::value_t::array:
        return "a list";
    case ordered_json::value_t::object:
        return "an object";
    default:
        return "something else";
    }
}

// The name may carry a position: a null third address is reported as "deck_ips 3 is null, not
// text".
void add_fault(Config& cfg, const std::string& name, const ordered_json& value, std::string_view wanted)
{
    cfg.faults.push_back({name, name + " is " + kind_of(value) + ", not " + std::string(wanted)});
}

// Whole numbers only; anything else keeps the default count.
int read_count(Config& cfg, const ordered_json& value, int fallback)
{
    // The parser stores every count without a sign as unsigned; read as signed, a count past
    // the signed range would wrap to a negative one and give a single deck.
    if (value.is_number_unsigned())
        return static_cast<int>(std::clamp<unsigned long long>(value.get<unsigned long long>(), 1, MAX_DECKS));
    // Reached by a negative count, so -3 gives 1, and by the 2 that parse_config itself puts in as
    // a signed number.
    if (value.is_number_integer()) {
        auto n = value.get<long long>();
        return static_cast<int>(std::clamp<long long>(n, 1, MAX_DECKS));
    }
    // 2.0 is stored as a fraction and "2" as text, so both end here and leave the count as it was.
    add_fault(cfg, "num_decks", value, "a whole number");
    return fallback;
}

std::vector<std::string> read_ips(Config& cfg, const ordered_json& value)
{
    std::vector<std::string> ips;
    if (!value.is_array()) {
        // The empty list returned here is filled with default addresses by parse_config once the
        // count is known.
        add_fault(cfg, "deck_ips", value, "a list of addresses");
        return ips;
    }
    for (const auto& item : value) {
        // Stops at 16 entries, so a huge array adds neither addresses nor faults past that point.
        if (ips.size() >= MAX_DECKS)
            break;
        // A non-text entry cannot be an address; its position gets the default one.
        if (!item.is_string())
            add_fault(cfg, "deck_ips " + std::to_string(ips.size() + 1), item, "text");
        ips.push_back(item.is_string() ? item.get<std::string>() : default_deck_ip(static_cast<int>(ips.size())));
    }
    return ips;
}

// A list of texts; anything else is not this setting and stays where it was found.
std::optional<std::vector<std::string>> read_texts(const ordered_json& value)
{
    // An empty list passes, and the result then holds a list with nothing in it, which stays
    // distinct from an absent setting.
    if (!value.is_array()
        || !std::all_of(value.begin(), value.end(), [](const auto& item) { return item.is_string(); }))
        return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& item : value)
        texts.push_back(item.get<std::string>());
    return texts;
}

// Declared ahead of its body for the deck_share keys below, so shares and follows accept the same
// spelling of a deck number.
std::optional<int> deck_number(const std::string& text);

// Reads one API setting into its field. A value of the wrong kind is not taken: it is a
// fault, and stays among the members carried along, so a save does not lose it.
bool read_api_setting(Config& cfg, const std::string& key, const ordered_json& value)
{
    if (key == "api_bind" || key == "api_key") {
        // Empty text would mean "every interface" or "no key": never taken from a hand-written file.
        if (!value.is_string() || value.get_ref<const std::string&>().empty()) {
            add_fault(cfg, key, value, "text");
            return false;
        }
        (key == "api_bind" ? cfg.api_bind : cfg.api_key) = value.get<std::string>();
        return true;
    }
    if (key == "api_allowed_hosts" || key == "api_allowed_origins") {
        auto texts = read_texts(value);
        if (!texts) {
            cfg.faults.push_back({key, key + " is not a list of texts"});
            return false;
        }
        (key == "api_allowed_hosts" ? cfg.api_allowed_hosts : cfg.api_allowed_origins) = std::move(texts);
        return true;
    }
    if (key == "deck_share") {
        // Collected aside and moved into cfg once all entries have passed: one bad entry refuses
        // the whole member, and cfg.deck_share is left as it was.
        std::map<int, std::string> shares;
        bool usable = value.is_object();
        // usable stands first in the condition because key() throws on a value that is not an
        // object; for a list or a number the body never runs.
        for (auto it = value.begin(); usable && it != value.end(); ++it) {
            const auto deck = deck_number(it.key());
            usable = deck && *deck >= 1 && it.value().is_string();
            if (usable)
                shares[*deck] = it.value().get<std::string>();
        }
        if (!usable) {
            cfg.faults.push_back({key, key + " is not an object of deck numbers and addresses"});
            return false;
        }
        cfg.deck_share = std::move(shares);
        return true;
    }
    if (key == "share_allowed_clients") {
        auto texts = read_texts(value);
        if (!texts) {
            cfg.faults.push_back({key, key + " is not a list of texts"});
            return false;
        }
        cfg.share_allowed_clients = std::move(texts);
        return true;
    }
    if (key == "share_allow_format") {
        if (!value.is_boolean()) {
            add_fault(cfg, key, value, "true or false");
            return false;
        }
        cfg.share_allow_format = value.get<bool>();
        return true;
    }
    // Unlike api_key and api_bind, empty text is accepted here and stored as a set value.
    if (key == "update_url") {
        if (!value.is_string()) {
            add_fault(cfg, key, value, "text");
            return false;
        }
        cfg.update_url = value.get<std::string>();
        return true;
    }
    // Also the answer for a name not known here. The caller treats it like a refused value and
    // carries the member in extra, but no fault is added.
    return false;
}

// A deck number written as JSON text ("12"); none for any other spelling.
std::optional<int> deck_number(const std::string& text)
{
    int n = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, n);
    // Writing the number back must give the same text. "012" parses as 12 but is written "12", so
    // it is refused, as are "12a", "-0" and empty text; two different keys can therefore never
    // name the same deck.
    if (error != std::errc{} || at != end || std::to_string(n) != text)
        return std::nullopt;
    return n;
}

// A whole number small enough to be a deck's; the range is checked with the count.
std::optional<int> deck_number(const ordered_json& value)
{
    if (value.is_number_unsigned()) {
        const auto n = value.get<unsigned long long>();
        // Compared at full width before narrowing: 4294967297 cast to a 32-bit int first would
        // pass as deck 1. A 0 gets through and is dropped by DeckGroups::usable, whose range
        // starts at 1.
        if (n <= MAX_DECKS)
            return static_cast<int>(n);
    } else if (value.is_number_integer()) {
        const auto n = value.get<long long>();
        if (n >= 0 && n <= MAX_DECKS)
            return static_cast<int>(n);
    }
    return std::nullopt;
}

// The links that can stand among num_decks decks; anything else in the member is dropped.
std::map<int, int> read_follows(const ordered_json& value, int num_decks)
{
    std::map<int, int> links;
    if (!value.is_object())
        return links;
    // The key takes the text overload of deck_number and the value the JSON one, so {"2": 1} is a
    // link while {"2": "1"} is dropped, without a fault.
    for (auto it = value.begin(); it != value.end(); ++it) {
        std::optional<int> follower = deck_number(it.key());
        std::optional<int> leader = deck_number(it.value());
        if (follower && leader)
            links[*follower] = *leader;
    }
    // Removes links out of range and chains: from {"1": 2, "2": 3} only 1 -> 2 comes back.
    return DeckGroups::usable(links, num_decks);
}

} // namespace

Config parse_config(const std::string& text, std::string* error)
{
    // Holds the defaults from the start, so the early returns below hand them back untouched.
    Config cfg = default_config();
    ordered_json obj;
    // Members nested deeper than any setting are dropped while parsing: copying or writing
    // a value recurses once per level, and a file nested a hundred thousand deep would
    // overflow the stack at every start.
    std::set<std::string> too_deep;
    std::string member;
    try {
        // The parser calls this for each key, value, and start or end of a list or object;
        // answering false discards that part instead of storing it.
        obj = ordered_json::parse(text, [&](int depth, ordered_json::parse_event_t event, ordered_json& parsed) {
            // Keys at depth 1 are the file's own members. The latest one is remembered, so that
            // whatever lies too deep below it is charged to the right name.
            if (depth == 1 && event == ordered_json::parse_event_t::key)
                member = parsed.get<std::string>();
            if (depth <= MAX_NESTING)
                return true;
            too_deep.insert(member);
            return false;
        });
    } catch (const std::exception& e) {
        // The parser's own message goes in parentheses after " (", which is where
        // load_config_keeping_broken cuts to get the short reason. Keep the two in step.
        if (error)
            *error = std::string("not valid JSON (") + e.what() + ")";
        return cfg;
    } catch (...) {
        if (error)
            *error = "not valid JSON";
        return cfg;
    }
    // Text such as [] or 3 is valid JSON but has no members to read.
    if (!obj.is_object()) {
        if (error)
            *error = "not a JSON object";
        return cfg;
    }
    // The whole member goes, not just its deep part; otherwise a value with holes in it would be
    // read, or carried in extra and written back.
    for (const auto& name : too_deep)
        obj.erase(name);

    // Brings a file with deck1_ip into the list form before the loop below, so its addresses pass
    // the same checks in read_ips. The count becomes 2 whatever num_decks said, and a missing
    // deck2_ip gets the default address. When deck_ips is there as well, deck1_ip is left alone
    // and ends up in extra.
    if (obj.contains("deck1_ip") && !obj.contains("deck_ips")) {
        ordered_json ips = ordered_json::array();
        ips.push_back(obj["deck1_ip"]);
        ips.push_back(obj.contains("deck2_ip") ? obj["deck2_ip"] : ordered_json(default_deck_ip(1)));
        obj["num_decks"] = 2;
        obj.erase("deck1_ip");
        obj.erase("deck2_ip");
        obj["deck_ips"] = std::move(ips);
    }

    // Read once the count is known, which may come later in the file.
    ordered_json follows;
    // A value that read_api_setting refuses lands in extra beside its fault, and that copy is what
    // serialize_config can write back.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (it.key() == "follows")
            follows = std::move(it.value());
        else if (it.key() == "num_decks")
            cfg.num_decks = read_count(cfg, it.value(), cfg.num_decks);
        else if (it.key() == "deck_ips")
            cfg.deck_ips = read_ips(cfg, it.value());
        else if (!read_api_setting(cfg, it.key(), it.value()))
            cfg.extra.push_back({it.key(), it.value().dump(-1, ' ', false, ordered_json::error_handler_t::replace)});
    }

    // From here the count is final, and the list is made to match it: with num_decks 3 and one
    // address, decks 2 and 3 get the defaults ending in 6 and 7, while a longer list is cut.
    // Filling up must come after the loop because num_decks may follow deck_ips in the file.
    cfg.num_decks = std::clamp(cfg.num_decks, 1, MAX_DECKS);
    while (static_cast<int>(cfg.deck_ips.size()) < cfg.num_decks)
        cfg.deck_ips.push_back(default_deck_ip(static_cast<int>(cfg.deck_ips.size())));
    cfg.deck_ips.resize(static_cast<size_t>(cfg.num_decks));
    // An absent member and an explicit null look the same here, and neither is a fault.
    if (!follows.is_null() && !follows.is_object())
        add_fault(cfg, "follows", follows, "an object");
    cfg.follows = read_follows(follows, cfg.num_decks);
    return cfg;
}

Config load_config_from(const std::filesystem::path& path)
{
    try {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened is treated like a missing one, and nothing is logged.
        if (!in)
            return default_config();
        std::ostringstream text;
        text << in.rdbuf();
        return parse_config(text.str());
    } catch (...) {
        return default_config();
    }
}

namespace {

// A file written by hand may hold the key and still be readable by everyone.
void keep_key_private(const std::filesystem::path& path, const Config& cfg)
{
    // A refused api_key counts as well: a key typed as a number is absent from cfg.api_key but
    // still stands in the file for others to read.
    const bool holds_key = cfg.api_key
        || std::any_of(cfg.faults.begin(), cfg.faults.end(), [](const ConfigFault& f) { return f.name == "api_key"; });
    if (!holds_key)
        return;
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::perms perms = fs::status(path, error).permissions();
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    // When the permissions cannot be read nothing is changed, since there is no telling whether
    // others have access.
    if (error || (perms & others) == fs::perms::none)
        return;
    // Takes away the group and other bits and leaves the owner's as they are. The outcome lands in
    // error, which picks the wording of the log entry.
    fs::permissions(path, others, fs::perm_options::remove, error);
    log_error("load_config",
              path.string() + ": holds the API key and was readable by others; "
                  + (error ? "it could not be made owner-only: " + error.message()
                           : std::string("made readable by its owner only")));
}

} // namespace

ConfigLoad load_config_keeping_broken(const std::filesystem::path& path)
{
    ConfigLoad load;
    try {
        std::error_code error;
        std::optional<std::string> text = read_whole(path, error);
        // Holds the long reason for the log, while load.problem gets the short one. Both stay
        // empty for a usable file.
        std::string detail;
        if (text) {
            load.config = parse_config(*text, &detail);
            // "not valid JSON (...)" becomes "not valid JSON". Without " (" find gives npos and
            // the whole text is kept, so "not a JSON object" stays whole and an empty detail
            // leaves problem empty, which marks success below.
            load.problem = detail.substr(0, detail.find(" ("));
        } else {
            load.config = default_config();
            // No file yet is an ordinary start: no problem is set, nothing is logged and nothing
            // is moved.
            if (error == std::errc::no_such_file_or_directory)
                return load;
            load.problem = "cannot be read: " + error.message();
            detail = load.problem;
        }
        // Faults in single members do not make the file a problem: it stays in place and its good
        // members are used.
        if (load.problem.empty()) {
            if (!load.config.faults.empty())
                log_error("load_config",
                          path.string() + ": " + faults_text(load.config) + "; the rest of the file is used"
                              + (api_settings_unreadable(load.config)
                                     ? "; the HTTP API listens on 127.0.0.1 only and refuses every action"
                                     : ""));
            keep_key_private(path, load.config);
            return load;
        }
        // Done before logging, so that the entry can say where the file went or why it could not
        // be moved.
        const std::error_code kept = keep_aside(path, load.kept_as);
        log_error("load_config",
                  path.string() + ": " + detail + "; the defaults are used; "
                      + (kept ? "it could not be kept aside: " + kept.message() : "kept as " + load.kept_as.string()));
    } catch (...) {
        // Something thrown halfway, such as a failed allocation, also ends in the defaults, so the
        // caller still gets a usable Config.
        load.config = default_config();
    }
    return load;
}

ConfigLoad load_config()
{
    return load_config_keeping_broken(config_file_path());
}

std::string serialize_config(const Config& cfg)
{
    // Members come out in the order they are assigned here, whatever order the file had; carried
    // ones follow at the end.
    ordered_json obj = ordered_json::object();
    obj["num_decks"] = cfg.num_decks;
    obj["deck_ips"] = cfg.deck_ips;
    // Tests whether the setting is present, not whether it has content: a list that is set but
    // empty is written as [].
    if (cfg.api_bind)
        obj["api_bind"] = *cfg.api_bind;
    if (cfg.api_allowed_hosts)
        obj["api_allowed_hosts"] = *cfg.api_allowed_hosts;
    if (cfg.api_allowed_origins)
        obj["api_allowed_origins"] = *cfg.api_allowed_origins;
    if (cfg.api_key)
        obj["api_key"] = *cfg.api_key;
    if (cfg.update_url)
        obj["update_url"] = *cfg.update_url;
    if (!cfg.follows.empty()) {
        ordered_json links = ordered_json::object();
        // JSON keys must be text, and to_string gives the one spelling deck_number accepts, so
        // links survive a save and a load.
        for (const auto& [follower, leader] : cfg.follows)
            links[std::to_string(follower)] = leader;
        obj["follows"] = std::move(links);
    }
    if (!cfg.deck_share.empty()) {
        ordered_json shares = ordered_json::object();
        for (const auto& [deck, address] : cfg.deck_share)
            shares[std::to_string(deck)] = address;
        obj["deck_share"] = std::move(shares);
    }
    if (cfg.share_allowed_clients)
        obj["share_allowed_clients"] = *cfg.share_allowed_clients;
    if (cfg.share_allow_format)
        obj["share_allow_format"] = *cfg.share_allow_format;
    // Goes last so that the settings above win: a refused api_key is written back from here until
    // a usable one is set, and from then on its old value is skipped.
    for (const ConfigExtra& member : cfg.extra) {
        // With exceptions turned off, bad JSON text in a carried member gives a discarded value,
        // and that member is left out instead of failing the save.
        ordered_json value = ordered_json::parse(member.json, nullptr, false);
        if (!obj.contains(member.name) && !value.is_discarded())
            obj[member.name] = std::move(value);
    }
    // The replace handler puts a substitute character for bytes that are not valid UTF-8, where
    // the default would throw and lose the whole save.
    return obj.dump(2, ' ', true, ordered_json::error_handler_t::replace);
}

std::error_code save_config_to(const Config& cfg, const std::filesystem::path& path)
{
    // Written beside the old file and renamed over it, so a crash or a full disk never
    // leaves half a configuration behind.
    std::error_code error;
    // The text is built in full before replace_file is entered, so an exception from
    // serialize_config leaves the old file untouched. The catches turn it into an error code that
    // is logged below like a failed write.
    try {
        // A file holding the API key is for its owner's eyes only.
        error = replace_file(path, serialize_config(cfg), cfg.api_key ? FileAccess::owner_only : FileAccess::shared);
    } catch (const std::bad_alloc&) {
        error = std::make_error_code(std::errc::not_enough_memory);
    } catch (...) {
        error = std::make_error_code(std::errc::io_error);
    }
    if (error)
        log_error("save_config", path.string() + ": " + error.message());
    return error;
}

std::error_code save_config(const Config& cfg)
{
    return save_config_to(cfg, config_file_path());
}
