/*
 * Turns two playback times into a signed frame count, which is then graded by size alone and
 * formatted with an explicit sign.
 */
#include "core/GroupDrift.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace group_drift {

std::optional<int> frames(std::optional<double> leader_seconds, std::optional<double> follower_seconds,
                          double frames_per_second)
{
    // The rate test is a negated comparison so that NaN is refused along with zero and negative
    // rates.
    if (!leader_seconds || !follower_seconds || !(frames_per_second > 0))
        return std::nullopt;
    const double apart = (*follower_seconds - *leader_seconds) * frames_per_second;
    if (!std::isfinite(apart))
        return std::nullopt;
    // Beyond a day apart the decks play different things; the figure only has to stay red.
    constexpr double most = 24.0 * 3600 * 120;
    // The limit of 10,368,000 frames fits an int; 0.12 s apart at 25 fps gives 3.
    return static_cast<int>(std::lround(std::clamp(apart, -most, most)));
}

Level level(int frames)
{
    const int size = std::abs(frames);
    if (size <= 1)
        return Level::in_step;
    return size <= 5 ? Level::amber : Level::red;
}

std::string text(int frames)
{
    return "DRIFT " + std::string(frames >= 0 ? "+" : "") + std::to_string(frames) + " fr";
}

} // namespace group_drift
