#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One ordered worker: jobs run one at a time, in the order they were posted, on a thread
// of the strand's own. A deck's blocking jobs (clip lists, slot info, deletes, connects)
// go here, so they never hold the UI thread and never overtake one another.
class Strand {
public:
    using Job = std::function<void()>;

    Strand();
    // Drops the jobs not started and joins the thread, which waits for a running job: an
    // owner that must not wait hands the strand to RetiredStrands instead.
    ~Strand();
    Strand(const Strand&) = delete;
    Strand& operator=(const Strand&) = delete;

    // Runs job after every job posted before it. Ignored once the strand is closing.
    void post(Job job);
    // Drops the jobs not started yet; a running one finishes.
    void cancel_pending();
    // Stops taking jobs and drops those not started; the running one finishes.
    void close();
    // Stops taking jobs; those already posted still run.
    void finish();
    // Waits for the thread to end: after close or finish, once the last job ran.
    void join();
    // True when no job runs or waits.
    bool idle();

private:
    void _run();

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Job> _jobs;
    bool _busy = false;
    bool _closing = false;
    std::thread _thread;
};
