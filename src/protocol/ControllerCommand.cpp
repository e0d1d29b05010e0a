/*
 * Classifies a controller's framed command and reads its parameters. read_controller_command takes
 * the verb from the lower-cased name, except for remote, where command_params must also find a
 * value; watchdog_period uses the same parser. The original text travels along in the command, so
 * forwarded_command passes it on with its case unchanged.
 */
#include "protocol/ControllerCommand.h"

#include "protocol/ReplyParsing.h"

#include <algorithm>
#include <charconv>

namespace {

// Only text is lower-cased, so callers must give their keys in lower case. The colon has to follow
// directly, which keeps a key from matching the start of a longer one.
bool starts_with_key(std::string_view text, std::string_view key)
{
    if (text.size() <= key.size() || text[key.size()] != ':')
        return false;
    return to_lower(text.substr(0, key.size())) == key;
}

// Cuts the word off rest, so repeated calls walk along the line; the result is a view into the
// same text and copies nothing.
std::optional<std::string_view> first_word(std::string_view& rest)
{
    rest = trim(rest);
    const auto end = rest.find_first_of(" \t");
    std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (word.empty())
        return std::nullopt;
    return word;
}

// When a key is repeated, the first value wins.
std::optional<std::string> param(const CommandParams& params, std::string_view key)
{
    for (const auto& [k, v] : params)
        if (k == key)
            return v;
    return std::nullopt;
}

} // namespace

// An empty list means the command has no parameters; nullopt means they could not be read, through
// an unknown key or a missing colon or value. "remote: enable: true override: false" gives
// enable=true and override=false.
std::optional<CommandParams> command_params(std::string_view text, const std::vector<std::string_view>& keys)
{
    CommandParams params;
    const auto lines = split_lines(text);
    if (lines.empty())
        return params;
    if (lines.size() > 1) {
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::string_view line = trim(lines[i]);
            if (line.empty())
                continue;
            // Splitting at the first colon lets a value on its own line hold spaces and further
            // colons, unlike the one-line form, where a value is a single word.
            const auto colon = line.find(':');
            if (colon == std::string_view::npos)
                return std::nullopt;
            std::string key = to_lower(trim(line.substr(0, colon)));
            if (std::find(keys.begin(), keys.end(), key) == keys.end())
                return std::nullopt;
            params.emplace_back(std::move(key), std::string(trim(line.substr(colon + 1))));
        }
        return params;
    }
    const std::string_view line = lines.front();
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return params;
    std::string_view rest = trim(line.substr(colon + 1));
    while (!rest.empty()) {
        auto key = std::find_if(keys.begin(), keys.end(), [&](std::string_view k) { return starts_with_key(rest, k); });
        if (key == keys.end())
            return std::nullopt;
        rest.remove_prefix(key->size() + 1);
        auto value = first_word(rest);
        // A key at the end of the line without a value fails the whole command. In "enable:
        // override: true" the word "override:" is taken as enable's value, and the leftover "true"
        // then fails as a key.
        if (!value)
            return std::nullopt;
        params.emplace_back(std::string(*key), std::string(*value));
        rest = trim(rest);
    }
    return params;
}

ControllerCommand read_controller_command(std::string text)
{
    ControllerCommand command;
    // Limited to the first line so that the name of a multi-line command cannot take in its
    // parameters.
    const std::string_view first = trim(std::string_view(text).substr(0, text.find_first_of("\r\n")));
    command.name = to_lower(trim(first.substr(0, first.find(':'))));
    const std::string& name = command.name;
    if (name == "ping")
        command.verb = ControllerVerb::ping;
    else if (name == "quit")
        command.verb = ControllerVerb::quit;
    else if (name == "notify")
        command.verb = ControllerVerb::notify;
    else if (name == "watchdog")
        command.verb = ControllerVerb::watchdog;
    else if (name == "format")
        command.verb = ControllerVerb::format;
    else if (name == "remote") {
        // override is listed only because an unlisted key would make the parse fail; its value is
        // not used. Anything but enable: false leaves the default verb.
        const auto params = command_params(text, {"enable", "override"});
        const auto enable = params ? param(*params, "enable") : std::nullopt;
        if (enable && to_lower(*enable) == "false")
            command.verb = ControllerVerb::remote_off;
    }
    // Moved last, because first is a view into text and command_params reads it too.
    command.text = std::move(text);
    return command;
}

WireCommand forwarded_command(const ControllerCommand& command)
{
    std::string line = command.text;
    // The framer keeps a multi-line command's closing blank line; the connection adds the
    // line feed that ends the last line.
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return WireCommand{std::move(line), 0, ""};
}

bool is_greeting(std::string_view message)
{
    return message.starts_with("500 ");
}

std::optional<int> watchdog_period(std::string_view text)
{
    const auto params = command_params(text, {"period"});
    if (!params)
        return std::nullopt;
    const auto value = param(*params, "period");
    if (!value)
        return std::nullopt;
    // The number must fill the whole value, so "10s" is refused, as is a negative one; 0 is
    // accepted.
    int seconds = -1;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), seconds);
    if (ec != std::errc{} || end != value->data() + value->size() || seconds < 0)
        return std::nullopt;
    return seconds;
}
