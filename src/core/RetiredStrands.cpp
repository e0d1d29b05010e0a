/*
 * Hands retired strands and plain threads to one background thread that joins them, so that the
 * caller does not wait for a running job. Every call goes to a single static Reaper, which stops
 * the strand first, then queues it under _mutex and wakes the thread. join_all lets that thread
 * empty both queues and end; a later hand-over starts a new one, which the destructor joins at
 * program exit.
 */
#include "core/RetiredStrands.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

class Reaper {
public:
    ~Reaper() { join_all(); }

    void retire(std::unique_ptr<Strand> strand, bool keep_jobs)
    {
        // Done before _mutex is taken: close destroys the dropped jobs here, and their captures
        // may retire strands of their own.
        if (keep_jobs)
            strand->finish();
        else
            strand->close();
        std::lock_guard lock(_mutex);
        _retired.push_back(std::move(strand));
        // Started on first need, and again after join_all, which leaves _thread empty.
        if (!_thread.joinable())
            _thread = std::thread([this] { _run(); });
        _wake.notify_one();
    }

    void join_later(std::thread thread)
    {
        std::lock_guard lock(_mutex);
        _threads.push_back(std::move(thread));
        if (!_thread.joinable())
            _thread = std::thread([this] { _run(); });
        _wake.notify_one();
    }

    void join_all()
    {
        // Moved out under the lock but joined outside it, since _run needs _mutex to take what is
        // still queued.
        std::thread thread;
        {
            std::lock_guard lock(_mutex);
            _ending = true;
            thread = std::move(_thread);
        }
        _wake.notify_one();
        if (thread.joinable())
            thread.join();
        std::lock_guard lock(_mutex);
        _ending = false;
    }

private:
    void _run()
    {
        for (;;) {
            std::unique_ptr<Strand> strand;
            std::thread thread;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [this] { return _ending || !_retired.empty() || !_threads.empty(); });
                // _ending alone does not stop the loop: with two strands still queued, both are
                // joined first.
                if (_retired.empty() && _threads.empty())
                    return;
                if (!_threads.empty()) {
                    thread = std::move(_threads.front());
                    _threads.pop_front();
                } else {
                    strand = std::move(_retired.front());
                    _retired.pop_front();
                }
            }
            // Joined with the lock released, so others can hand over work while this waits.
            if (thread.joinable())
                thread.join();
            if (strand) {
                strand->join(); // once its last job ends
                strand.reset();
            }
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::unique_ptr<Strand>> _retired;
    std::deque<std::thread> _threads;
    bool _ending = false;
    std::thread _thread;
};

Reaper& reaper()
{
    static Reaper instance;
    return instance;
}

} // namespace

void RetiredStrands::retire(std::unique_ptr<Strand> strand)
{
    if (strand)
        reaper().retire(std::move(strand), false);
}

void RetiredStrands::retire_after_jobs(std::unique_ptr<Strand> strand)
{
    if (strand)
        reaper().retire(std::move(strand), true);
}

void RetiredStrands::run(Strand::Job job)
{
    auto strand = std::make_unique<Strand>();
    strand->post(std::move(job));
    // Passing true keeps the job just posted; close could drop it before it started.
    reaper().retire(std::move(strand), true);
}

void RetiredStrands::join_later(std::thread thread)
{
    if (thread.joinable())
        reaper().join_later(std::move(thread));
}

void RetiredStrands::join_all()
{
    reaper().join_all();
}
