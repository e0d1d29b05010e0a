/*
 * Projects a clip position to a given instant (10 at rate 2 reads 16 after 3 seconds) and reads
 * steady time.
 */
#include "core/ClipClock.h"

#include <algorithm>

double ClipClock::elapsed_at(Clock::time_point now) const
{
    double seconds = elapsed;
    if (running())
        seconds += std::chrono::duration<double>(now - at).count() * rate;
    return std::max(0.0, seconds);
}

double steady_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
