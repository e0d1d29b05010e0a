#pragma once

#include <QTest>

#include <chrono>

// Runs the event loop until the condition holds or the time is up; true if it held.
template <typename Pred>
bool qt_wait_until(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    return QTest::qWaitFor(pred, static_cast<int>(timeout.count()));
}

// Waits until the controller's play has started: a play waits for its cue to settle.
template <typename Controller>
bool play_started(const Controller& controller)
{
    return qt_wait_until([&] { return controller.play_start_time().has_value(); });
}
