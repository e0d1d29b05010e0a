#pragma once

#include "protocol/ReplyParsing.h"

#include <string>
#include <string_view>
#include <vector>

// Values a deck may send that no deck can mean: a speed far beyond any shuttle, a timecode
// whose fields are out of range. Passed on, they would show and travel as if real (a clip
// of 99:99:99:99 shown as nearly a day), so they are taken out where replies are read.

// The fastest a deck shuttles, either way, in percent.
inline constexpr int MAX_DECK_SPEED = 1600;

// A whole number of percent within ±MAX_DECK_SPEED.
bool is_meaningful_speed(std::string_view text);
// "HH:MM:SS:FF" (or ";" before the frames) with hours below 24, minutes and seconds below
// 60 and frames below 60, the highest rate a deck runs at.
bool is_meaningful_timecode(std::string_view text);

// Takes out of transport fields a speed or timecode no deck can mean; returns each one taken
// out as "speed '-99999'", for the log.
std::vector<std::string> drop_absurd_transport(ReplyFields& fields);
// Clears a clip's start or length that no deck can mean (the clip stays, of unknown length);
// returns each one cleared as "length of 'name' '99:99:99:99'".
std::vector<std::string> drop_absurd_clip_times(std::vector<ClipEntry>& clips);
