#pragma once

#include "core/platform/SocketCalls.h"
#include "protocol/CommandFramer.h"
#include "protocol/NotifySettings.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// One controller connected to a shared deck. The share's thread reads it and answers what
// the share answers itself; the deck's reader hands it the deck's answers and notifications.
// Answers go out in the order of the commands, whoever answers them; notifications go out
// between whole answers. Everything it sends leaves at once when the socket takes it, so
// the deck's reader never waits on a controller: one that does not read is dropped instead.
class ShareClient {
public:
    using Clock = std::chrono::steady_clock;
    // Bytes that may wait for a controller that does not read before it is dropped.
    static constexpr std::size_t MAX_BACKLOG = 256 * 1024;
    // Commands of one controller on their way to the deck at once; its further commands wait
    // until answers come, so one controller cannot crowd the deck's answer order.
    static constexpr std::size_t MAX_IN_FLIGHT = 32;

    // wake tells the share's thread that this controller has bytes to send or must go.
    ShareClient(int fd, PeerAddress peer, bool display_timecode_offered, std::function<void()> wake);
    ~ShareClient();
    ShareClient(const ShareClient&) = delete;
    ShareClient& operator=(const ShareClient&) = delete;

    int fd() const { return _fd; }
    const std::string& ip() const { return _ip; }
    const std::string& address() const { return _address; } // "10.0.0.5:50123"

    // Any thread. The place of the next command's answer, in the order commands came.
    std::uint64_t reserve();
    // Any thread. The answer for a place, as the deck writes it; an empty answer sends nothing.
    void answer(std::uint64_t place, std::string_view text);
    // Deck's reader. A notification, when this controller asked for its kind.
    void notify(NotifySettings::Kind kind, std::string_view text);
    // Share's thread. A "notify" command: its answer (see NotifySettings::answer).
    std::string set_notify(std::string_view command);
    // Any thread. Text sent outside the order of answers (the greeting).
    void send(std::string_view text);

    // Share's thread, when the socket can take more.
    void flush();
    bool wants_to_write() const;
    // Answers not yet come.
    std::size_t in_flight() const;
    // Any thread. Marks the controller to be closed by the share's thread; the first reason stays.
    void drop(std::string why);
    std::optional<std::string> drop_reason() const;
    // Share's thread. Closes the socket; nothing is sent from then on.
    void close();

    // The share's thread's own state of this controller.
    CommandFramer framer;
    std::deque<std::string> commands; // framed, not yet handled
    Clock::time_point last_heard;
    Clock::time_point command_began; // of a multi-line command still arriving
    int watchdog_seconds = 0; // 0: off
    bool refusal_logged = false;
    bool quitting = false;
    Clock::time_point quit_deadline;

private:
    // Under _lock: sends what the socket takes; drops the controller past the backlog. True
    // when the share's thread has something to do for it (bytes left, or a drop).
    bool _push();

    const int _fd;
    const std::string _ip;
    const std::string _address;
    const std::function<void()> _wake;

    mutable std::mutex _lock;
    std::string _out; // bytes waiting for the socket
    std::deque<std::optional<std::string>> _answers; // from place _first_place on
    std::uint64_t _first_place = 0;
    NotifySettings _notify;
    std::optional<std::string> _drop;
    bool _closed = false;
};
