#include "api/DeckState.h"

#include <algorithm>
#include <array>

double DeckClock::elapsed_at(Clock::time_point now) const
{
    double seconds = elapsed;
    if (running())
        seconds += std::chrono::duration<double>(now - at).count() * rate;
    return std::max(0.0, seconds);
}

std::string_view status_name(TransportStatus status)
{
    constexpr std::array<std::string_view, 8> NAMES{"stopped", "play",    "preview", "record",
                                                    "shuttle", "forward", "rewind",  "jog"};
    return NAMES[static_cast<size_t>(status)];
}

std::string_view loop_mode_name(LoopMode mode)
{
    constexpr std::array<std::string_view, 3> NAMES{"single", "loop_clip", "loop_all"};
    return NAMES[static_cast<size_t>(mode)];
}
