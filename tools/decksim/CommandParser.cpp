/*
 * Turns a connection's text lines into commands, checking names against one static table. feed()
 * takes a line at a time: a line with nothing after its colon opens a block, whose later lines
 * gather in block_ until a blank line hands the command over, while other lines are split and
 * returned at once. Unknown names and bad parameters are marked on the command instead of dropped,
 * so the caller can still answer them. holds_several() runs the same steps on a copy to look
 * ahead.
 */
#include "CommandParser.h"

#include <algorithm>
#include <map>

namespace decksim {

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// An empty list means a known command without parameters, which is not the same as a name missing
// from the table. The table is built once and never changed, so the pointers known_params() hands
// out stay valid. std::less<> lets find() take a string_view without making a string.
const std::map<std::string, std::vector<std::string>, std::less<>>& grammar()
{
    static const std::map<std::string, std::vector<std::string>, std::less<>> table = {
        {"ping", {}},
        {"quit", {}},
        {"device info", {}},
        {"transport info", {}},
        {"clips get", {}},
        {"stop", {}},
        {"playrange clear", {}},
        {"slot info", {"slot id"}},
        {"slot select", {"slot id", "video format"}},
        {"goto", {"clip id", "timecode"}},
        {"play", {"single clip", "loop", "speed"}},
        {"shuttle", {"speed"}},
        {"record", {"name"}},
        {"playrange set", {"in", "out", "clip id"}},
        {"configuration", {"video input"}},
        {"notify", {"transport", "slot", "remote", "configuration", "display timecode"}},
        {"watchdog", {"period"}},
        {"remote", {"enable", "override"}},
    };
    return table;
}

} // namespace

const std::string* Command::find(std::string_view param) const
{
    // The last occurrence wins, as a later value on the same line overrides an earlier one.
    for (auto it = params.rbegin(); it != params.rend(); ++it)
        if (it->first == param)
            return &it->second;
    return nullptr;
}

const std::vector<std::string>* CommandParser::known_params(std::string_view command)
{
    const auto& table = grammar();
    const auto it = table.find(command);
    return it == table.end() ? nullptr : &it->second;
}

std::optional<std::vector<std::pair<std::string, std::string>>>
CommandParser::split_params(std::string_view text, const std::vector<std::string>& names)
{
    // A mark's start also ends the value before it; value_from is the position just past its
    // colon.
    struct Mark {
        std::size_t at;
        std::size_t value_from;
        std::string name;
    };
    std::vector<Mark> marks;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A name counts only at the very start or after a space, so "xloop:" does not match
        // "loop".
        if (i != 0 && text[i - 1] != ' ')
            continue;
        // Prefer the longest name so "slot id" is not mistaken for "slot".
        const std::string* best = nullptr;
        for (const auto& n : names) {
            if (text.compare(i, n.size(), n) == 0 && i + n.size() < text.size() && text[i + n.size()] == ':'
                && (!best || n.size() > best->size()))
                best = &n;
        }
        if (best) {
            marks.push_back({i, i + best->size() + 1, *best});
            // This lands on the colon and the loop's ++i steps past it. A name glued to that colon
            // is therefore part of the value: "loop:speed: 5" gives loop the value "speed: 5".
            i += best->size();
        }
    }
    // Text ahead of the first name, as in "fast speed: 50", fails the whole line.
    if (marks.empty() || marks.front().at != 0)
        return std::nullopt;
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t k = 0; k < marks.size(); ++k) {
        // In "loop: true speed: 50" the marks start at 0 and 11, with values from 5 and 17. The
        // first value is characters 5 to 10, trimmed to "true"; the last runs to the end, "50".
        const std::size_t end = k + 1 < marks.size() ? marks[k + 1].at : text.size();
        out.emplace_back(marks[k].name, std::string(trim(text.substr(marks[k].value_from, end - marks[k].value_from))));
    }
    return out;
}

std::optional<Command> CommandParser::feed(std::string_view raw)
{
    const std::string_view line = trim(raw);

    if (block_) {
        if (line.empty()) {
            Command done = std::move(*block_);
            block_.reset();
            return done;
        }
        const auto colon = line.find(':');
        const auto* names = known_params(block_->name);
        // The block stays open even when it is already bad, so its remaining lines are not
        // mistaken for commands of their own.
        if (colon == std::string_view::npos || !names) {
            block_->malformed = true;
            return std::nullopt;
        }
        std::string name(trim(line.substr(0, colon)));
        if (std::find(names->begin(), names->end(), name) == names->end())
            block_->malformed = true;
        block_->params.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
        return std::nullopt;
    }

    if (line.empty())
        return std::nullopt;

    Command cmd;
    const auto colon = line.find(':');
    // Without a colon the count is npos, so the whole line becomes the name.
    cmd.name = std::string(trim(line.substr(0, colon)));
    const auto* names = known_params(cmd.name);
    cmd.unknown = names == nullptr;

    if (colon == std::string_view::npos)
        return cmd;

    const std::string_view rest = trim(line.substr(colon + 1));
    if (rest.empty()) {
        // "name:" alone opens a block that a blank line closes.
        block_ = std::move(cmd);
        return std::nullopt;
    }
    // An unknown command has no names to split on, so its parameters are left out and only the
    // unknown flag is set.
    if (!names)
        return cmd;
    if (auto pairs = split_params(rest, *names))
        cmd.params = std::move(*pairs);
    else
        cmd.malformed = true;
    return cmd;
}

bool CommandParser::holds_several(std::string_view text) const
{
    // The copy brings along an open block, so text that merely finishes it counts as one command.
    CommandParser probe = *this;
    bool complete = false;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Here even an unfinished line counts: "ping\nst" holds several, while "ping\n\n" does
        // not.
        if (complete && !trim(line).empty())
            return true;
        // A line still arriving is not fed: it may be the first half of a command.
        if (nl != std::string_view::npos && probe.feed(line))
            complete = true;
    }
    return false;
}

} // namespace decksim
