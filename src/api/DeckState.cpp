/*
 * Names a LoopMode from a table whose order must match the enum's.
 */
#include "api/DeckState.h"

#include <algorithm>
#include <array>

std::string_view loop_mode_name(LoopMode mode)
{
    constexpr std::array<std::string_view, 3> NAMES{"single", "loop_clip", "loop_all"};
    return NAMES[static_cast<size_t>(mode)];
}
