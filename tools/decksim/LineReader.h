#pragma once

#include "core/platform/WakePipe.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace decksim {

// Reads lines from a descriptor (standard input) on its own thread and hands each one over,
// until the input ends, when on_end runs on that thread, or until stop(). The descriptor is
// not closed.
class LineReader {
public:
    using OnLine = std::function<void(const std::string& line)>; // without its line break
    using OnEnd = std::function<void()>;

    LineReader(int fd, OnLine on_line, OnEnd on_end);
    ~LineReader(); // stops
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Wakes the thread and joins it. Idempotent.
    void stop();

private:
    void run();

    const int fd_;
    OnLine on_line_;
    OnEnd on_end_;
    ::WakePipe wake_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace decksim
