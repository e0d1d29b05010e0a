/*
 * Stands in for the application behind the API: the server's calls are recorded and answered from
 * values the test sets. _mutex guards the shared state, since the server's thread and the test's
 * use it at the same time; the two counters are atomic and read without it. A set failure makes
 * post_action and status_snapshot throw, and a hold makes snapshots wait.
 */
#include "FakeHost.h"

#include <stdexcept>

// gtest uses this to print a PostedAction when a comparison fails.
std::ostream& operator<<(std::ostream& out, const PostedAction& posted)
{
    return out << "{" << posted.deck_name << ", action " << static_cast<int>(posted.action) << ", slot '" << posted.slot
               << "'}";
}

void FakeHost::post_action(const std::string& deck_name, ApiAction action, const std::string& slot)
{
    std::lock_guard lock(_mutex);
    // Thrown before the counting, so a failed call appears neither in actions() nor in calls().
    if (_failure)
        throw std::runtime_error(*_failure);
    ++_actions;
    if (_keep_posted) {
        _posted.push_back({deck_name, action, slot});
        _calls.push_back("action " + deck_name);
    }
}

std::vector<std::string> FakeHost::calls()
{
    std::lock_guard lock(_mutex);
    return _calls;
}

std::vector<DeckStatus> FakeHost::status_snapshot()
{
    // The future is copied under the lock and waited for without it; waiting with the lock held
    // would block the test's own calls, such as snapshots set or records read meanwhile.
    std::optional<std::shared_future<void>> hold;
    {
        std::lock_guard lock(_mutex);
        if (_failure)
            throw std::runtime_error(*_failure);
        ++_snapshots;
        if (_keep_posted)
            _calls.push_back("status");
        hold = _hold;
    }
    if (hold)
        hold->wait();
    // The snapshot is read after the wait, so one set during the hold is the one returned.
    std::lock_guard lock(_mutex);
    return _snapshot;
}

void FakeHost::hold_snapshots(std::shared_future<void> until)
{
    std::lock_guard lock(_mutex);
    _hold = std::move(until);
}

DeckPresence FakeHost::presence(const std::string& deck_name)
{
    std::lock_guard lock(_mutex);
    // Before set_decks every name counts as online; afterwards a name not in the map is unknown.
    if (!_decks)
        return DeckPresence::online;
    auto it = _decks->find(deck_name);
    return it == _decks->end() ? DeckPresence::unknown : it->second;
}

std::optional<int> FakeHost::slot_count(const std::string& deck_name)
{
    std::lock_guard lock(_mutex);
    auto it = _slot_counts.find(deck_name);
    return it == _slot_counts.end() ? std::nullopt : std::optional<int>(it->second);
}

std::vector<std::string> FakeHost::online_followers(const std::string& deck_name)
{
    // The list is copied and the lock released first, because presence locks the same mutex, which
    // is not recursive, and would deadlock.
    std::vector<std::string> followers;
    {
        std::lock_guard lock(_mutex);
        if (auto it = _followers.find(deck_name); it != _followers.end())
            followers = it->second;
    }
    std::vector<std::string> online;
    for (const auto& follower : followers)
        if (presence(follower) == DeckPresence::online)
            online.push_back(follower);
    return online;
}

void FakeHost::set_slot_count(const std::string& deck_name, int count)
{
    std::lock_guard lock(_mutex);
    _slot_counts[deck_name] = count;
}

void FakeHost::set_followers(const std::string& deck_name, std::vector<std::string> followers)
{
    std::lock_guard lock(_mutex);
    _followers[deck_name] = std::move(followers);
}

void FakeHost::set_decks(std::map<std::string, DeckPresence> decks)
{
    std::lock_guard lock(_mutex);
    _decks = std::move(decks);
}

std::vector<PostedAction> FakeHost::posted()
{
    std::lock_guard lock(_mutex);
    return _posted;
}

void FakeHost::set_snapshot(std::vector<DeckStatus> snapshot)
{
    std::lock_guard lock(_mutex);
    _snapshot = std::move(snapshot);
}

void FakeHost::fail_with(std::string text)
{
    std::lock_guard lock(_mutex);
    _failure = std::move(text);
}

void FakeHost::count_only()
{
    std::lock_guard lock(_mutex);
    // Entries kept before this call stay; from here on only the counters move.
    _keep_posted = false;
}
