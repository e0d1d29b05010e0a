/*
 * Owns the sessions from start until their threads are joined. A session's thread marks its own
 * entry through ended(), and reap() or close_all() later takes the entry out and joins the thread.
 * Both join after releasing the mutex, because a thread on its way out needs it in ended() and
 * would otherwise deadlock.
 */
#include "SessionList.h"

#include <algorithm>
#include <utility>

namespace decksim {

SessionList::~SessionList()
{
    close_all();
}

void SessionList::start(std::shared_ptr<Session> session)
{
    {
        // The thread starts under the lock so that nobody can take the session
        // out of the list before it has a thread to join.
        std::lock_guard lk(mutex_);
        // The raw pointer stays valid because the session is held until its thread is joined. A
        // session that ends at once waits in ended() for the lock, so its entry is already listed.
        session->start(next_id_++, [this, s = session.get()] { ended(s); });
        entries_.push_back({std::move(session), false});
    }
    cv_.notify_all();
}

void SessionList::reap()
{
    std::vector<Entry> done;
    {
        std::lock_guard lk(mutex_);
        const auto split = std::partition(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.finished; });
        done.assign(std::make_move_iterator(split), std::make_move_iterator(entries_.end()));
        entries_.erase(split, entries_.end());
    }
    for (auto& e : done)
        e.session->join();
}

void SessionList::close_all()
{
    std::vector<Entry> all;
    {
        std::lock_guard lk(mutex_);
        all.swap(entries_);
    }
    // All are asked to close before the first join, so they wind down together, not one after
    // another.
    for (auto& e : all)
        e.session->request_close();
    for (auto& e : all)
        e.session->join();
    cv_.notify_all();
}

int SessionList::count() const
{
    std::lock_guard lk(mutex_);
    return count_locked();
}

bool SessionList::wait_for_count(int count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lk(mutex_);
    // Needs the exact count: one that is reached and passed before this thread wakes is missed.
    return cv_.wait_for(lk, timeout, [&] { return count_locked() == count; });
}

void SessionList::announce(NotifyTopic topic, const std::string& block)
{
    std::lock_guard lk(mutex_);
    for (const auto& e : entries_)
        if (!e.finished && e.session->wants(topic))
            e.session->post(topic, block);
}

void SessionList::ended(const Session* session)
{
    {
        std::lock_guard lk(mutex_);
        // Finds nothing when close_all() has already taken the entries.
        for (auto& e : entries_)
            if (e.session.get() == session)
                e.finished = true;
    }
    cv_.notify_all();
}

int SessionList::count_locked() const
{
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.finished; }));
}

} // namespace decksim
