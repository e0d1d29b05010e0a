#pragma once

#include "api/DeckControl.h"
#include "api/DeckStateBoard.h"

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct PostedAction {
    std::string deck_name;
    ApiAction action;
    std::string slot;
    bool operator==(const PostedAction&) const = default;
};
std::ostream& operator<<(std::ostream& out, const PostedAction& posted);

// The application side of the API as the tests see it: records what was posted, returns a
// canned snapshot, and fails on request.
class FakeHost : public DeckControl {
public:
    void post_action(const std::string& deck_name, ApiAction action, const std::string& slot) override;
    std::vector<DeckStatus> status_snapshot() override;
    DeckPresence presence(const std::string& deck_name) override;
    std::optional<int> slot_count(const std::string& deck_name) override;
    std::vector<std::string> online_followers(const std::string& deck_name) override;
    std::shared_ptr<DeckStateBoard> state_board() override { return board; }

    std::vector<PostedAction> posted();
    void set_snapshot(std::vector<DeckStatus> snapshot);
    // From now on only these decks exist, each as given; until then every deck is online.
    void set_decks(std::map<std::string, DeckPresence> decks);
    // The deck has this many slots; until then a deck's slots are not known.
    void set_slot_count(const std::string& deck_name, int count);
    // The decks that follow this one, whether or not they are online.
    void set_followers(const std::string& deck_name, std::vector<std::string> followers);
    // From now on each snapshot is counted and then waits for until to be ready, so a test
    // can hold the server's thread in the middle of an answer.
    void hold_snapshots(std::shared_future<void> until);
    // Both calls throw std::runtime_error(text) from now on.
    void fail_with(std::string text);
    // Posted actions are counted only, not kept, so that the host adds nothing to the
    // memory a test watches.
    void count_only();
    // Calls answered so far, counted either way.
    long actions() const { return _actions; }
    long snapshots() const { return _snapshots; }
    // Every call in the order it came: "status" for a snapshot, "action Deck 3" for an action.
    std::vector<std::string> calls();

    // What /decks and /events serve; tests publish into it as the window would.
    const std::shared_ptr<DeckStateBoard> board = std::make_shared<DeckStateBoard>();

private:
    std::mutex _mutex;
    std::vector<PostedAction> _posted;
    std::vector<std::string> _calls;
    std::vector<DeckStatus> _snapshot;
    std::optional<std::string> _failure;
    std::optional<std::shared_future<void>> _hold;
    std::optional<std::map<std::string, DeckPresence>> _decks;
    std::map<std::string, int> _slot_counts;
    std::map<std::string, std::vector<std::string>> _followers;
    bool _keep_posted = true;
    std::atomic<long> _actions{0};
    std::atomic<long> _snapshots{0};
};
