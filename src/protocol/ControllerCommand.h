#pragma once

#include "protocol/Commands.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A command another controller sent to a deck we share, and what becomes of it: most go to
// the deck as they are; the few that would change our own link to the deck are answered
// here, or refused.
enum class ControllerVerb {
    forward, // to the deck, its answer back to the sender
    notify, // the sender's own notification settings
    watchdog, // the sender's own silence limit
    ping,
    quit, // closes the sender only
    remote_off, // "remote: enable: false" would cut every controller off, us too
    format, // erases a disk
};

using CommandParams = std::vector<std::pair<std::string, std::string>>; // key (lower case) → value

struct ControllerCommand {
    ControllerVerb verb = ControllerVerb::forward;
    std::string name; // lower case, without its colon: "transport info", "notify"
    std::string text; // as framed (see CommandFramer)
};

ControllerCommand read_controller_command(std::string text);

// The parameters of a command, in its one-line ("notify: transport: true slot: false") or
// multi-line form, when every key is one of keys; nothing when one is not. Values are single
// words in the one-line form.
std::optional<CommandParams> command_params(std::string_view text, const std::vector<std::string_view>& keys);

// The command as it goes to the deck; its answer is whatever non-asynchronous message comes
// next in order.
WireCommand forwarded_command(const ControllerCommand& command);

// The lines a deck answers with, as a deck writes them (CR LF).
inline constexpr std::string_view REPLY_OK = "200 ok\r\n";
inline constexpr std::string_view REPLY_SYNTAX_ERROR = "100 syntax error\r\n";
inline constexpr std::string_view REPLY_UNSUPPORTED_PARAMETER = "101 unsupported parameter\r\n";
inline constexpr std::string_view REPLY_INVALID_VALUE = "102 invalid value\r\n";
inline constexpr std::string_view REPLY_UNSUPPORTED = "103 unsupported\r\n";
inline constexpr std::string_view REPLY_CONNECTION_REJECTED = "120 connection rejected\r\n";

// A greeting for a deck that sent none of its own.
inline constexpr std::string_view BARE_GREETING = "500 connection info:\r\n\r\n";
// The greeting's first line names it.
bool is_greeting(std::string_view message);

// The seconds of "watchdog: period: N" (0 turns it off); nothing when the command says none.
std::optional<int> watchdog_period(std::string_view text);
