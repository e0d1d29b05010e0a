#pragma once

#include "CommandHandler.h"
#include "core/platform/WakePipe.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

struct msghdr;

namespace decksim {

class FaultSwitches;
class ReceivedLog;

// One client connection and the thread that serves it: the greeting, command lines in,
// replies out, and notifications between replies. Only its own thread touches the socket.
class Session {
public:
    using Clock = std::chrono::steady_clock;

    // What every session shares.
    struct Shared {
        FaultSwitches& faults;
        ReceivedLog& log;
        CommandHandler& commands;
    };

    // Takes `fd`, an accepted non-blocking socket; nothing (and the socket closed) when the
    // system cannot give the session what it needs.
    static std::shared_ptr<Session> open(int fd, const Shared& shared);
    // What a single-client deck that has its client says to another; closes `fd`.
    static void reject(int fd);

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs the session on its own thread as connection `id`; on_end runs on that thread last.
    void start(int id, std::function<void()> on_end);
    void join();

    // From any thread.
    bool wants(NotifyTopic topic) const { return notify_.wants(topic); }
    // Queues a notification; it goes out after the reply being sent, if any, unless the
    // session has turned its topic off by then.
    void post(NotifyTopic topic, const std::string& block);
    void request_close();

private:
    Session(int fd, const Shared& shared);

    struct Readiness {
        bool failed = false;
        bool socket = false;
        bool woken = false;
    };
    enum class Read { data, nothing, gone };

    void run();
    bool answer_lines(CommandParser& parser, std::string& inbuf);
    bool receive(const CommandParser& parser, std::string& inbuf);
    Readiness wait_input(int timeout_ms);
    Read read_some(std::string& into);
    // The kernel's arrival stamp in a message read, on the steady clock.
    static std::optional<Clock::time_point> arrival_of(msghdr& msg);
    bool deliver(const Reply& r, bool unanswered);
    void run_endless(const Reply& r);
    bool idle_until(Clock::time_point until);
    bool send_all(std::string_view data);
    bool send_out(std::string_view data);
    bool flush_outbox();
    void wait_while_hung();

    const int fd_;
    Shared shared_;
    ::WakePipe wake_; // written to when there is something for the session's thread to do
    int id_ = 0;
    std::thread thread_;
    NotifySwitches notify_;
    std::atomic<bool> closing_{false};
    std::mutex mutex_; // guards outbox_, and pairs with cv_ for interruptible waits
    std::condition_variable cv_;
    std::deque<std::pair<NotifyTopic, std::string>> outbox_;
    std::optional<Clock::time_point> arrived_; // of the last bytes read
};

} // namespace decksim
