/*
 * Runs posted jobs one after another on a single thread, which sleeps on _wake until there is a
 * job or the strand is closing. _mutex guards the queue and both flags, but jobs run and are
 * destroyed outside it, so a job may post to its own strand.
 */
#include "core/Strand.h"

#include "core/ErrorLog.h"

#include <exception>
#include <utility>

// _thread is the last member declared, so the mutex, queue and flags exist before _run uses them.
Strand::Strand() : _thread([this] { _run(); }) { }

Strand::~Strand()
{
    close();
    join();
}

void Strand::join()
{
    // A thread cannot join itself.
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id())
        _thread.join();
}

void Strand::finish()
{
    {
        std::lock_guard lock(_mutex);
        _closing = true;
    }
    _wake.notify_one();
}

void Strand::post(Job job)
{
    {
        std::lock_guard lock(_mutex);
        if (_closing)
            return;
        _jobs.push_back(std::move(job));
    }
    _wake.notify_one();
}

void Strand::cancel_pending()
{
    std::deque<Job> dropped;
    {
        std::lock_guard lock(_mutex);
        dropped.swap(_jobs);
    }
    // Destroyed outside the lock: a job's captures may take locks of their own.
}

void Strand::close()
{
    std::deque<Job> dropped;
    {
        std::lock_guard lock(_mutex);
        _closing = true;
        dropped.swap(_jobs);
    }
    _wake.notify_one();
}

bool Strand::idle()
{
    std::lock_guard lock(_mutex);
    return !_busy && _jobs.empty();
}

void Strand::_run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _closing || !_jobs.empty(); });
            // Empty here means closing: after finish, the jobs left run before this return is
            // reached.
            if (_jobs.empty())
                return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
            // Set under the lock that took the job, so idle() sees no gap between waiting and
            // running.
            _busy = true;
        }
        try {
            job();
        } catch (const std::exception& e) {
            // A job that throws must not end the strand: later jobs still run.
            log_error("worker", e);
        } catch (...) {
            log_error("worker", "unknown exception");
        }
        // Captures go before _busy clears, so idle() is not true while they still live.
        job = nullptr;
        std::lock_guard lock(_mutex);
        _busy = false;
    }
}
