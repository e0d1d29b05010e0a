#pragma once

#include "Session.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace decksim {

// The deck's sessions, numbered from 1 in the order they start. A session that has ended
// stays listed, not counted, until reap() or close_all() joins its thread.
// Lock order: the deck's state, then this list, then a session's outbox.
class SessionList {
public:
    SessionList() = default;
    ~SessionList(); // closes every session
    SessionList(const SessionList&) = delete;
    SessionList& operator=(const SessionList&) = delete;

    void start(std::shared_ptr<Session> session);
    // Joins the threads of the sessions that have ended.
    void reap();
    // Closes every session and joins its thread.
    void close_all();

    int count() const;
    bool wait_for_count(int count, std::chrono::milliseconds timeout) const;

    // Queues a notification for every running session that asked for its topic.
    void announce(NotifyTopic topic, const std::string& block);

private:
    struct Entry {
        std::shared_ptr<Session> session;
        bool finished = false;
    };

    void ended(const Session* session);
    int count_locked() const;

    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<Entry> entries_;
    int next_id_ = 1;
};

} // namespace decksim
