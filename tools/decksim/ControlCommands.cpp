/*
 * Carries out one typed line on the simulated deck and words the outcome as a single "ok: " or
 * "error: " answer. apply() splits off the first word and tries refuse, then the transport buttons
 * in panel(), then the bare fault words. panel() returns nothing for a line it does not take, and
 * that is what lets apply() go on to the next group.
 */
#include "ControlCommands.h"

#include "DeckSimulator.h"

#include <charconv>
#include <chrono>

namespace decksim {

namespace {

std::string_view trimmed(std::string_view s)
{
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// Takes the entire text or nothing: "50" and "-50" pass, while "50%", an empty text and a number
// too big for int do not. std::from_chars does not accept a leading plus, so it is removed first.
std::optional<int> whole_number(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

// The optional is filled when the deck refused, so true here means failure.
std::string answer(const DeckSimulator::PanelResult& refused, const std::string& done)
{
    return refused ? "error: " + *refused : "ok: " + done;
}

} // namespace

std::optional<std::string> ControlCommands::apply(std::string_view line)
{
    line = trimmed(line);
    if (line.empty())
        return std::nullopt;
    const auto space = line.find_first_of(" \t");
    const std::string_view word = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view{} : trimmed(line.substr(space));
    if (word == "refuse")
        return refuse(rest);
    if (auto pressed = panel(word, rest))
        return pressed;
    // The words below take no argument, so "hang now" is turned away before it can hang anything.
    // This has to come after refuse and panel(), whose words do take one.
    if (!rest.empty())
        return "error: unknown command";
    if (word == "hang") {
        deck_.set_hung(true);
        return "ok: hung";
    }
    if (word == "resume") {
        deck_.set_hung(false);
        return "ok: resumed";
    }
    if (word == "drop") {
        deck_.drop_all_connections();
        return "ok: dropped";
    }
    return "error: unknown command";
}

std::string ControlCommands::refuse(std::string_view seconds)
{
    // A day is more than any rehearsal needs and keeps the deadline far from overflowing.
    constexpr int kMaxSeconds = 86400;
    // A negative number parses but fails the range check, and empty text fails in from_chars. Zero
    // is let through because it ends a refusal already running.
    int n = -1;
    const auto [end, ec] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), n);
    if (ec != std::errc() || end != seconds.data() + seconds.size() || n < 0 || n > kMaxSeconds)
        return "error: refuse needs a whole number of seconds, 0 to " + std::to_string(kMaxSeconds);
    deck_.refuse_connections_for(std::chrono::seconds(n));
    return "ok: refusing new connections for " + std::to_string(n) + " s";
}

std::optional<std::string> ControlCommands::panel(std::string_view word, std::string_view rest)
{
    if (word == "play") {
        // A bare "play" means 100 percent; text that is present but not a number is an error, not
        // a fallback to 100.
        const auto speed = rest.empty() ? std::optional<int>(100) : whole_number(rest);
        if (!speed)
            return "error: play takes a speed in percent";
        return answer(deck_.panel_play(*speed), "playing at " + std::to_string(*speed) + "%");
    }
    if (word == "speed") {
        const auto speed = whole_number(rest);
        if (!speed)
            return "error: speed needs a whole number of percent";
        return answer(deck_.panel_speed(*speed), "speed " + std::to_string(*speed) + "%");
    }
    if (word == "seek") {
        if (rest.empty())
            return "error: seek needs a timecode";
        return answer(deck_.panel_seek(std::string(rest)), "at " + std::string(rest));
    }
    if (word == "goto") {
        const auto clip = whole_number(rest);
        if (!clip)
            return "error: goto needs a clip id";
        return answer(deck_.panel_goto(*clip), "clip " + std::to_string(*clip));
    }
    if (word == "loop") {
        if (rest != "on" && rest != "off")
            return "error: loop takes on or off";
        return answer(deck_.panel_loop(rest == "on"), "loop " + std::string(rest));
    }
    // "stop now" does not match, falls out of panel() and ends as an unknown command in apply().
    if (word == "stop" && rest.empty())
        return answer(deck_.panel_stop(), "stopped");
    return std::nullopt;
}

} // namespace decksim
