/*
 * Holds one controller's notification switches, answers its notify commands in a deck's wording,
 * and names the kind of an asynchronous block. One name table serves to read the command, label
 * the listing and recognise blocks, so the three agree. The kind found by kind_of can then be
 * checked against the stored switches with wants.
 */
#include "protocol/NotifySettings.h"

#include "protocol/ControllerCommand.h"
#include "protocol/ReplyParsing.h"

#include <vector>

namespace {

// The order must match Kind: an index into this table is cast to a Kind and also indexes _on.
constexpr std::array<std::string_view, NotifySettings::KINDS> NAMES{"transport", "slot", "remote", "configuration",
                                                                    "display timecode"};

} // namespace

bool NotifySettings::wants_any() const
{
    for (bool on : _on)
        if (on)
            return true;
    return false;
}

std::string NotifySettings::answer(std::string_view command)
{
    const std::vector<std::string_view> keys(NAMES.begin(), NAMES.end());
    const auto params = command_params(command, keys);
    if (!params)
        return std::string(REPLY_UNSUPPORTED_PARAMETER);
    if (params->empty()) {
        std::string block = "209 notify:\r\n";
        for (std::size_t i = 0; i < KINDS; ++i) {
            if (static_cast<Kind>(i) == Kind::display_timecode && !_timecode_offered)
                continue;
            block += std::string(NAMES[i]) + ": " + (_on[i] ? "true" : "false") + "\r\n";
        }
        return block + "\r\n";
    }
    // Changes go to a copy, so a bad second parameter leaves the first one unapplied too.
    std::array<bool, KINDS> on = _on;
    for (const auto& [key, value] : *params) {
        // command_params lets through only keys from NAMES, so this search ends without a bound
        // check.
        std::size_t i = 0;
        while (NAMES[i] != key)
            ++i;
        if (static_cast<Kind>(i) == Kind::display_timecode && !_timecode_offered)
            return std::string(REPLY_UNSUPPORTED_PARAMETER);
        const std::string word = to_lower(value);
        if (word != "true" && word != "false")
            return std::string(REPLY_INVALID_VALUE);
        on[i] = word == "true";
    }
    _on = on;
    return std::string(REPLY_OK);
}

std::optional<NotifySettings::Kind> NotifySettings::kind_of(std::string_view message)
{
    std::string_view first = message.substr(0, message.find_first_of("\r\n"));
    const auto space = first.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    first.remove_prefix(space + 1);
    std::string name = to_lower(trim(first.substr(0, first.find(':'))));
    // "508 transport info:" has become "transport info" here and leaves as "transport"; "display
    // timecode" has no suffix to lose.
    if (name.ends_with(" info"))
        name.resize(name.size() - 5);
    for (std::size_t i = 0; i < KINDS; ++i)
        if (NAMES[i] == name)
            return static_cast<Kind>(i);
    return std::nullopt;
}
