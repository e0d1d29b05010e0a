#pragma once

#include <chrono>
#include <thread>

// Polls a condition from a thread that runs no event loop until it holds or the time is
// up; true if it held. Widget tests use qt_wait_until, which runs the event loop meanwhile.
template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
