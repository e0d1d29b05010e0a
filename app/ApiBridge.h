#pragma once

#include "ApiHost.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class DeckGrid;
class Mailbox;

// The application's side of the HTTP control API: actions are posted to the UI thread and
// look their panel up when they run; the status is gathered on the UI thread while the
// server thread waits, never longer than STATUS_WAIT.
class ApiBridge : public ApiHost {
public:
    static constexpr std::chrono::milliseconds STATUS_WAIT{1000};

    // grid gives the current grid on the UI thread (the grid object outlives rebuilds).
    ApiBridge(std::shared_ptr<Mailbox> mailbox, std::function<DeckGrid*()> grid);

    void post_action(const std::string& deck_name, ApiAction action, const std::string& slot) override;
    std::vector<DeckStatus> status_snapshot() override;
    // Releases a waiting status request at once; later requests fail. Called at close.
    void shutdown();

private:
    std::shared_ptr<Mailbox> _mailbox;
    std::function<DeckGrid*()> _grid;
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _closing = false;
};
