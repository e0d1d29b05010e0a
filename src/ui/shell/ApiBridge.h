#pragma once

#include "api/DeckControl.h"
#include "api/DeckStateBoard.h"
#include "device/StopsAhead.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class DeckGrid;
class Mailbox;

// The application's side of the HTTP control API: actions are posted to the UI thread and
// look their panel up when they run; the status is read from the board the window publishes
// the decks' state to, on the server's thread, without a round trip to the window.
//
// How long a status request waits at most for the actions posted before it to show.
struct ApiStatusTiming {
    std::chrono::milliseconds wait{1000};
};

// A request made after an action this bridge posted waits until that action has run and
// what it changed is on the board, so a client sees the effect of what it asked for; any
// other request is answered at once, however busy the window is.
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
    // roster tells which decks exist and are connected, without the UI thread. With
    // stops_ahead, a Stop goes to the deck and its group from the caller's thread at once,
    // and the window follows it when it runs.
    ApiBridge(std::shared_ptr<Mailbox> mailbox, std::function<DeckGrid*()> grid,
              std::shared_ptr<const DeckRoster> roster, StatusTiming timing = {},
              std::shared_ptr<const StopsAhead> stops_ahead = nullptr);

    void post_action(const std::string& deck_name, ApiAction action, const std::string& slot) override;
    DeckPresence presence(const std::string& deck_name) override;
    std::optional<int> slot_count(const std::string& deck_name) override;
    std::vector<std::string> online_followers(const std::string& deck_name) override;
    std::vector<DeckStatus> status_snapshot() override;
    // Written again only when the board has changed since the last one: dashboards poll it
    // many times a second while the decks stand.
    std::string status_body() override;
    std::shared_ptr<DeckStateBoard> state_board() override { return board; }
    // Releases a waiting status request at once; later requests fail. Called at close.
    void shutdown();

    // Runs on the UI thread after each action, before the action counts as done: it puts
    // what the action changed on the board (the state publisher's flush).
    void set_after_action(std::function<void()> publish);

    // What /decks and /events serve: the window publishes into it (DeckStatePublisher),
    // the server reads it without a round trip to the UI thread.
    const std::shared_ptr<DeckStateBoard> board = std::make_shared<DeckStateBoard>();

private:
    // Returns once the actions posted before the call have run and published; throws when the
    // window does not get to them in time, or the application is closing.
    void _wait_for_posted_actions();
    std::vector<DeckStatus> _statuses_on_board() const;

    // The actions posted and those done, shared with the posted actions, which may run after
    // this bridge is gone.
    struct Ledger {
        std::mutex mutex;
        std::condition_variable changed;
        std::uint64_t posted = 0;
        std::uint64_t done = 0; // run (or dropped), and their effects published
        bool closing = false;
        std::atomic<int> waiting{0}; // posted and not yet taken up
        std::function<void()> publish; // UI thread only
    };

    std::shared_ptr<Mailbox> _mailbox;
    std::function<DeckGrid*()> _grid;
    const std::shared_ptr<const DeckRoster> _roster;
    const StatusTiming _timing;
    const std::shared_ptr<const StopsAhead> _stops_ahead;
    const std::shared_ptr<Ledger> _ledger = std::make_shared<Ledger>();

    // The last /status body and the board version it was written from.
    std::mutex _status_mutex;
    std::optional<std::uint64_t> _status_version;
    std::string _status_text;
};
