#pragma once

// A pipe that wakes a thread blocked in poll() on fd(). Wake-ups before the next drain()
// count as one, so wake() never blocks, and it may be called from any thread.
class WakePipe {
public:
    // Throws std::runtime_error when the system has no pipe to give.
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    int fd() const { return read_; }
    void wake();
    void drain();

private:
    int read_ = -1;
    int write_ = -1;
};
