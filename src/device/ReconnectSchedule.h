#pragma once

#include <chrono>

// When a deck that went offline is tried again: soon, because most outages are a moment's
// (a cable moved, a deck rebooting), then less often, and from the fifth attempt on every
// 5 s for as long as the deck is configured. A deck that refuses us because another
// controller holds it is asked every 10 s: asking faster would not free it.
class ReconnectSchedule {
public:
    static constexpr std::chrono::milliseconds LONGEST{5000};
    static constexpr std::chrono::milliseconds REJECTED{10000};

    // The wait before attempt (1 for the first after the loss).
    static std::chrono::milliseconds delay(int attempt, bool rejected);
};
