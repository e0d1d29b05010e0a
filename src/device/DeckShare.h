#pragma once

#include "core/platform/WakePipe.h"
#include "device/HyperDeck.h"
#include "device/ShareClient.h"

#include <Poco/Net/ServerSocket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Where and to whom a deck is shared.
struct ShareSettings {
    std::string address; // to listen on: "0.0.0.0", "127.0.0.1", "::"
    std::uint16_t port = 0; // 0 takes any free port (tests)
    std::vector<std::string> allowed_clients; // addresses that may connect; empty: anyone
    bool allow_format = false;

    bool operator==(const ShareSettings&) const = default;
};

// Serves one deck's control protocol to other controllers through our one connection to
// it, so that a deck which takes a single controller can still be driven by a vision mixer
// or a panel host while we hold it. A controller sees a deck: the deck's greeting, the deck's
// answers to its commands (sent in its turn among ours, a multi-line command whole) and the
// notifications it asked for. What would change our own link is answered here: notify,
// watchdog, ping and quit are each controller's own; "remote: enable: false" and format are
// refused. While our link is down no controller is served: those connected are closed, and
// their own reconnecting brings them back when the deck is.
//
// One thread serves the listening socket and every controller's reading; the deck's reader
// hands answers and notifications straight to the controllers' sockets.
class DeckShare {
public:
    static constexpr std::size_t MAX_CONTROLLERS = 8;

    // The controllers' addresses after a change, on the share's thread.
    using OnChange = std::function<void(const std::vector<std::string>& addresses)>;

    DeckShare(std::shared_ptr<HyperDeck> deck, std::string deck_name, ShareSettings settings, OnChange on_change = {});
    ~DeckShare(); // stops
    DeckShare(const DeckShare&) = delete;
    DeckShare& operator=(const DeckShare&) = delete;

    // Listens and starts serving; raises when the address cannot be listened on.
    void start();
    // Closes every controller and the listening socket; returns once the thread has ended.
    void stop();

    const ShareSettings& settings() const { return _settings; }
    const std::shared_ptr<HyperDeck>& deck() const { return _deck; }
    // The port listened on (the one chosen for port 0), once started.
    std::uint16_t port() const { return _port; }
    std::vector<std::string> controller_addresses() const;

private:
    using Clock = ShareClient::Clock;
    using Clients = std::vector<std::shared_ptr<ShareClient>>;

    void _serve();
    void _accept(int listen_fd);
    void _refuse(int fd, const PeerAddress& peer, const std::string& why);
    void _read(ShareClient& client);
    void _handle(const std::shared_ptr<ShareClient>& client);
    void _check_time(ShareClient& client, Clock::time_point now);
    void _notification(const DeckMessage& message);
    void _link(bool up);
    void _publish(Clients clients);
    void _log(const std::string& message) const;

    const std::shared_ptr<HyperDeck> _deck;
    const std::string _name;
    const ShareSettings _settings;
    const OnChange _on_change;

    // What the deck's tap calls through: stop() empties it, waiting for a call under way.
    struct TapRelay {
        std::mutex lock;
        DeckShare* share = nullptr;
    };
    std::shared_ptr<TapRelay> _relay = std::make_shared<TapRelay>();

    Poco::Net::ServerSocket _listener;
    std::uint16_t _port = 0;
    std::unique_ptr<WakePipe> _wake;
    std::thread _thread;
    std::atomic<bool> _stopping{false};
    std::atomic<bool> _deck_up{false};
    std::atomic<std::uint64_t> _link_downs{0};

    // The controllers, for the deck's reader: replaced whole by the share's thread.
    mutable std::mutex _clients_lock;
    std::shared_ptr<const Clients> _clients_view = std::make_shared<const Clients>();

    // The share's thread's own.
    Clients _clients;
    std::set<std::string> _refusals_logged; // "address|why", until the deck is next back
};
