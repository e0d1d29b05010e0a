/*
 * Doubles the wait from 500 ms up to LONGEST; a refused attempt gets the fixed REJECTED wait
 * instead.
 */
#include "device/ReconnectSchedule.h"

#include <algorithm>

std::chrono::milliseconds ReconnectSchedule::delay(int attempt, bool rejected)
{
    if (rejected)
        return REJECTED;
    // 0.5, 1, 2, 4 s, then the longest.
    const int doublings = std::clamp(attempt - 1, 0, 4);
    // Attempt 5 gives 500 * 16 = 8000 ms, cut to 5000; the clamp keeps later attempts from
    // overflowing the shift.
    return std::min(std::chrono::milliseconds(500) * (1 << doublings), LONGEST);
}
