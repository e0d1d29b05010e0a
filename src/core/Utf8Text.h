#pragma once

#include <string>
#include <string_view>

// Text from outside (a deck's replies, an FTP server, an HTTP client, a web page) made into
// valid UTF-8 before anything shows, logs or parses it.
enum class InvalidUtf8 {
    drop, // bytes that are not part of a well-formed sequence are left out
    replace, // each maximal ill-formed subsequence becomes U+FFFD, as common decoders do
};

std::string to_valid_utf8(std::string_view bytes, InvalidUtf8 invalid);

// Valid UTF-8 as a name is shown: each control that changes the direction of the text
// around it (U+202E RIGHT-TO-LEFT OVERRIDE and the like) becomes a visible mark such as
// "‹RLO›", so a name cannot pose as another ("W1-" RLO "vom." shows as "W1-vom."). Names
// are kept exact everywhere else (the feed, lookups, commands to the deck).
std::string shown_name(std::string_view text);
