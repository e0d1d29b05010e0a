#pragma once

#include <optional>
#include <string>

// How far a follower's play is from its leader's, in whole frames: positive when the
// follower is ahead. The decks' times are each deck's own, so a frame either way is
// the reports' grain, not a drift.
namespace group_drift {

enum class Level { in_step, amber, red };

// Frames between the two times into the same clip (seconds) at frames_per_second; none
// while either deck has no time.
std::optional<int> frames(std::optional<double> leader_seconds, std::optional<double> follower_seconds,
                          double frames_per_second);
// In step up to one frame, amber up to five, red beyond.
Level level(int frames);
// What the follower's panel shows: "DRIFT +3 fr", "DRIFT -7 fr".
std::string text(int frames);

} // namespace group_drift
