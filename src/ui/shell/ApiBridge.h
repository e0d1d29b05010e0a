#pragma once

#include "api/DeckControl.h"
#include "api/DeckStateBoard.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class DeckGrid;
class Mailbox;

// The application's side of the HTTP control API: actions are posted to the UI thread and
// look their panel up when they run; the status is gathered on the UI thread.
//
// How long a gathered status serves requests, when a new one is posted, and how long a
// request waits for the UI thread at most.
struct ApiStatusTiming {
    // A video frame or so: no panel can tell a status this old from one taken at once.
    std::chrono::milliseconds fresh{40};
    std::chrono::milliseconds refresh{10};
    std::chrono::milliseconds wait{1000};
};

// A button panel may poll /status many times a second, and a round trip to the UI thread
// per request would tie the server to every repaint. So one gathered status serves the
// requests that arrive while it is fresh, and a new gather is posted, without waiting,
// once it is due for a refresh. A request made after an action this bridge posted always
// waits for a status gathered after that action ran, so a client sees the effect of what
// it asked for. No request waits longer than the wait limit.
class ApiBridge : public DeckControl {
public:
    using Clock = std::chrono::steady_clock;
    using StatusTiming = ApiStatusTiming;
    // Actions posted and not yet run. A client that sends presses faster than the window
    // runs them would otherwise queue minutes of UI work, played out long after the press;
    // beyond this many waiting, an action is refused (the client gets a 500 saying why).
    static constexpr int MAX_WAITING_ACTIONS = 64;
    // An action the window takes up later than this after it was pressed is dropped and said.
    static constexpr std::chrono::milliseconds LATE_ACTION{2000};

    // grid gives the current grid on the UI thread (the grid object outlives rebuilds).
    // roster tells which decks exist and are connected, without the UI thread.
    ApiBridge(std::shared_ptr<Mailbox> mailbox, std::function<DeckGrid*()> grid,
              std::shared_ptr<const DeckRoster> roster, StatusTiming timing = {});

    void post_action(const std::string& deck_name, ApiAction action, const std::string& slot) override;
    DeckPresence presence(const std::string& deck_name) override;
    std::optional<int> slot_count(const std::string& deck_name) override;
    std::vector<std::string> online_followers(const std::string& deck_name) override;
    std::vector<DeckStatus> status_snapshot() override;
    std::shared_ptr<DeckStateBoard> state_board() override { return board; }
    // Releases a waiting status request at once; later requests fail. Called at close.
    void shutdown();

    // How many times the status has been gathered on the UI thread so far.
    std::uint64_t gathers() const;

    // What /decks and /events serve: the window publishes into it (DeckStatePublisher),
    // the server reads it without a round trip to the UI thread.
    const std::shared_ptr<DeckStateBoard> board = std::make_shared<DeckStateBoard>();

private:
    struct Snapshot {
        std::uint64_t serial = 0; // which gather took it; 0: none yet
        std::uint64_t actions_seen = 0; // actions posted before that gather was
        Clock::time_point taken;
        std::vector<DeckStatus> decks;
    };

    // Posts one gather to the UI thread. Called with _mutex held, so that no action can be
    // posted between counting the actions and posting the gather.
    void _post_gather();
    std::vector<DeckStatus> _gather() const;

    std::shared_ptr<Mailbox> _mailbox;
    std::function<DeckGrid*()> _grid;
    const std::shared_ptr<const DeckRoster> _roster;
    const StatusTiming _timing;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    bool _closing = false;
    std::uint64_t _actions_posted = 0;
    // Shared with the posted actions, which count themselves off when they run.
    std::shared_ptr<std::atomic<int>> _actions_waiting = std::make_shared<std::atomic<int>>(0);
    std::uint64_t _gathers_posted = 0;
    std::uint64_t _last_gather_actions = 0; // _actions_posted when the newest gather was posted
    Snapshot _snapshot;
};
