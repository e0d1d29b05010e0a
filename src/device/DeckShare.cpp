/*
 * Runs a small server on one thread that lets several controllers drive a single deck. Each turn
 * of _serve() polls the sockets, reads and frames what arrived, answers or forwards the complete
 * commands, checks the timers and removes the controllers that were dropped. The deck side comes
 * in through a tap, on other threads, and reaches this object only through the relay. Those
 * threads share little with the serving thread: a link state, a count of link losses, and a
 * controller list that is replaced whole and never changed in place. start() must come before any
 * of this, and stop() undoes it.
 */
#include "device/DeckShare.h"

#include "core/ErrorLog.h"
#include "core/LogQuote.h"
#include "core/platform/Poller.h"
#include "protocol/ControllerCommand.h"

#include <Poco/Net/SocketAddress.h>

#include <algorithm>

namespace {

// Each controller's own kernel buffer is small, so one that does not read reaches the
// backlog limit soon rather than hiding megabytes in the kernel.
constexpr int SEND_BUFFER = 64 * 1024;
// A multi-line command must end within this; one that never does closes its sender.
constexpr auto COMMAND_TIME = std::chrono::seconds(10);
// A controller that said quit gets the answers still owed to it for at most this long.
constexpr auto QUIT_LINGER = std::chrono::seconds(2);
constexpr int READ_CHUNK = 16 * 1024;

// Without a line break find() gives npos, and substr() then returns the whole text.
std::string first_line(std::string_view text)
{
    return std::string(text.substr(0, text.find('\n')));
}

} // namespace

DeckShare::DeckShare(std::shared_ptr<HyperDeck> deck, std::string deck_name, ShareSettings settings,
                     OnChange on_change)
    : _deck(std::move(deck)), _name(std::move(deck_name)), _settings(std::move(settings)),
      _on_change(std::move(on_change))
{
}

// The thread runs on this object's members, and destroying a std::thread that is still joinable
// would terminate the program.
DeckShare::~DeckShare()
{
    stop();
}

// Does nothing while the thread is running. The socket is bound before the tap and the thread
// exist, so a failed bind leaves neither behind.
void DeckShare::start()
{
    if (_thread.joinable())
        return;
    Poco::Net::ServerSocket listener;
    // Address reuse lets a restarted program take its port back at once.
    listener.bind(Poco::Net::SocketAddress(_settings.address, _settings.port), true, false);
    listener.listen(16);
    // _accept() loops until no connection is waiting; on a blocking listener that last call would
    // hold up every controller.
    listener.setBlocking(false);
    _wake = std::make_unique<WakePipe>();
    _listener = listener;
    _port = listener.address().port();
    {
        std::lock_guard lock(_relay->lock);
        _relay->share = this;
    }
    auto tap = std::make_shared<DeckTap>();
    tap->on_notification = [relay = _relay](const DeckMessage& message) {
        std::lock_guard lock(relay->lock);
        if (relay->share)
            relay->share->_notification(message);
    };
    tap->on_link = [relay = _relay](bool up) {
        std::lock_guard lock(relay->lock);
        if (relay->share)
            relay->share->_link(up);
    };
    _deck->set_tap(tap);
    _deck_up = _deck->connected.load();
    _stopping = false;
    _thread = std::thread(&DeckShare::_serve, this);
}

void DeckShare::stop()
{
    if (!_thread.joinable())
        return;
    _deck->set_tap(nullptr);
    {
        // A tap call that begins after this finds a null share and does nothing, so it can no
        // longer touch an object about to be destroyed.
        std::lock_guard lock(_relay->lock);
        _relay->share = nullptr;
    }
    // Set before the wake, so that the loop sees it as soon as its wait returns instead of after
    // the poll timeout.
    _stopping = true;
    _wake->wake();
    _thread.join();
    _listener.close();
    _listener = Poco::Net::ServerSocket();
}

std::vector<std::string> DeckShare::controller_addresses() const
{
    std::shared_ptr<const Clients> clients;
    {
        // Only the pointer is copied under the lock. A published list never changes, so it can be
        // walked without holding up the serving thread.
        std::lock_guard lock(_clients_lock);
        clients = _clients_view;
    }
    std::vector<std::string> addresses;
    for (const auto& client : *clients)
        addresses.push_back(client->address());
    return addresses;
}

void DeckShare::_log(const std::string& message) const
{
    log_error("share " + _name, message);
}

// Counts losses instead of just keeping the state, because the link may drop and return between
// two turns of _serve(). The state would then read up as before, but the count has gone from 0 to
// 1 and the controllers are still closed. The exchange counts repeated reports of one loss once.
void DeckShare::_link(bool up)
{
    if (!up && _deck_up.exchange(false))
        _link_downs.fetch_add(1);
    if (up)
        _deck_up = true;
    if (_wake)
        _wake->wake();
}

// Works on a snapshot of the list, so a controller removed meanwhile stays alive until this call
// is done with it.
void DeckShare::_notification(const DeckMessage& message)
{
    std::shared_ptr<const Clients> clients;
    {
        std::lock_guard lock(_clients_lock);
        clients = _clients_view;
    }
    // Every frame of a play comes here: with nobody on the share, nothing is read of it.
    if (clients->empty())
        return;
    const auto kind = NotifySettings::kind_of(message.text);
    if (!kind)
        return;
    for (const auto& client : *clients)
        client->notify(*kind, message.text);
}

// Swaps the view before calling back and calls back without the lock, so a callback may call
// controller_addresses() and gets the new list without a deadlock.
void DeckShare::_publish(Clients clients)
{
    auto view = std::make_shared<const Clients>(std::move(clients));
    {
        std::lock_guard lock(_clients_lock);
        _clients_view = view;
    }
    if (_on_change) {
        std::vector<std::string> addresses;
        for (const auto& client : *view)
            addresses.push_back(client->address());
        _on_change(addresses);
    }
}

// Takes over fd and closes it, whether or not the line could be sent. The insert succeeds only the
// first time an address meets a given reason, which keeps repeats out of the log.
void DeckShare::_refuse(int fd, const PeerAddress& peer, const std::string& why)
{
    // A controller that retries every second must not write a line each time.
    if (_refusals_logged.insert(peer.ip + "|" + why).second)
        _log("refused a controller from " + peer.ip + ": " + why);
    // As a deck that already has its controller answers: one line, then the close.
    const std::string_view line = REPLY_CONNECTION_REJECTED;
    send_some(fd, line.data(), line.size());
    shutdown_sending(fd);
    close_socket(fd);
}

// Takes every waiting connection, and returns at the first result that is neither accepted nor
// retry. Until a ShareClient is made, each path must close fd itself, which _refuse() does.
void DeckShare::_accept(int listen_fd)
{
    for (;;) {
        int fd = -1;
        PeerAddress peer;
        const AcceptResult accepted = accept_connection(listen_fd, fd, peer);
        if (accepted == AcceptResult::retry)
            continue;
        if (accepted != AcceptResult::accepted)
            return;
        const auto& allowed = _settings.allowed_clients;
        // Addresses are compared as exact text, so an entry must be written the way the peer
        // address is reported.
        if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), peer.ip) == allowed.end()) {
            _refuse(fd, peer, "not in share_allowed_clients");
            continue;
        }
        if (!_deck_up) {
            _refuse(fd, peer, "the deck is offline");
            continue;
        }
        // A controller dropped earlier in this turn still counts here, as it is erased only at the
        // end of the turn.
        if (_clients.size() >= MAX_CONTROLLERS) {
            _refuse(fd, peer, std::to_string(MAX_CONTROLLERS) + " controllers already share the deck");
            continue;
        }
        set_send_buffer(fd, SEND_BUFFER);
        auto client = std::make_shared<ShareClient>(fd, peer, _deck->sends_display_timecode(),
                                                    [wake = _wake.get()] { wake->wake(); });
        const std::string greeting = _deck->greeting();
        // Sent before _publish() puts the client into the shared view, so that no notification can
        // come ahead of the greeting.
        client->send(greeting.empty() ? std::string(BARE_GREETING) : greeting);
        _clients.push_back(client);
        _log("controller " + client->address() + " connected (" + std::to_string(_clients.size()) + " of "
             + std::to_string(MAX_CONTROLLERS) + ")");
        _publish(_clients);
    }
}

// Reads until the socket is empty, ended or at fault. Complete commands are only queued here;
// _handle() acts on them later in the same turn.
void DeckShare::_read(ShareClient& client)
{
    char buffer[READ_CHUNK];
    for (;;) {
        const IoResult got = receive_some(client.fd(), buffer, sizeof buffer);
        if (got.status == IoStatus::would_block)
            return;
        if (got.status == IoStatus::ended) {
            client.drop("it closed the connection");
            return;
        }
        client.last_heard = Clock::now();
        // Remembered before feeding, so that command_began is set when a command opens and not
        // again with each further piece. If a command opens at 0 s and another line of it comes at
        // 9 s, the limit still runs out 10 s after the opening.
        const bool was_inside = client.framer.inside_command();
        for (auto& command : client.framer.feed(std::string_view(buffer, got.bytes)))
            client.commands.push_back(std::move(command));
        if (client.framer.fault()) {
            client.drop("it sent " + *client.framer.fault());
            return;
        }
        if (client.framer.inside_command() && !was_inside)
            client.command_began = client.last_heard;
        // A short read means the kernel had no more to give; later data is reported by the next
        // poll.
        if (got.bytes < sizeof buffer)
            return;
    }
}

// Stops at MAX_IN_FLIGHT and leaves the rest queued. While anything is queued _serve() does not
// read that socket, so a controller that sends faster than the deck answers is slowed down by its
// own connection.
void DeckShare::_handle(const std::shared_ptr<ShareClient>& client)
{
    while (!client->commands.empty() && !client->quitting && client->in_flight() < ShareClient::MAX_IN_FLIGHT) {
        ControllerCommand command = read_controller_command(std::move(client->commands.front()));
        client->commands.pop_front();
        // Reserved in command order, before any answer is known: a ping is answered at once, while
        // a forwarded command's reply comes later from the deck, and the place ties each answer to
        // its command.
        const std::uint64_t place = client->reserve();
        switch (command.verb) {
        case ControllerVerb::ping:
            client->answer(place, REPLY_OK);
            break;
        case ControllerVerb::quit:
            client->answer(place, REPLY_OK);
            client->quitting = true;
            client->quit_deadline = Clock::now() + QUIT_LINGER;
            // Commands sent after the quit are discarded; those already forwarded may still be
            // answered until the deadline.
            client->commands.clear();
            break;
        case ControllerVerb::notify:
            client->answer(place, client->set_notify(command.text));
            break;
        case ControllerVerb::watchdog: {
            // An unreadable period leaves the earlier one in force. A period of 0 turns the check
            // off, as _check_time() acts only on values above it.
            const auto period = watchdog_period(command.text);
            if (period)
                client->watchdog_seconds = *period;
            client->answer(place, period ? REPLY_OK : REPLY_INVALID_VALUE);
            break;
        }
        case ControllerVerb::remote_off:
        case ControllerVerb::format:
            // Turning remote off is refused whatever the settings say; format gets past this only
            // with allow_format, and then falls through to be forwarded like any other command.
            if (command.verb == ControllerVerb::remote_off || !_settings.allow_format) {
                client->answer(place, REPLY_UNSUPPORTED);
                if (!client->refusal_logged) {
                    client->refusal_logged = true;
                    const char* why = command.verb == ControllerVerb::format
                        ? "it would erase a disk (share_allow_format is off)"
                        : "it would cut every controller off the deck";
                    _log("refused " + log_quote(first_line(command.text)) + " from controller " + client->address()
                         + ": " + why + "; later refusals to this controller are not logged");
                }
                break;
            }
            [[fallthrough]];
        case ControllerVerb::forward: {
            // The callback holds its own reference to the client, which may have left _clients by
            // the time the reply comes. A missing reply becomes an empty answer.
            const bool sent = _deck->forward(forwarded_command(command), [client, place](std::optional<DeckMessage> reply) {
                client->answer(place, reply ? std::string_view(reply->text) : std::string_view{});
            });
            // The reserved place still has to be filled when the deck did not take the command.
            if (!sent)
                client->answer(place, {});
            break;
        }
        }
    }
}

void DeckShare::_check_time(ShareClient& client, Clock::time_point now)
{
    if (client.watchdog_seconds > 0 && now - client.last_heard > std::chrono::seconds(client.watchdog_seconds))
        client.drop("nothing came within its watchdog period of " + std::to_string(client.watchdog_seconds) + " s");
    if (client.framer.inside_command() && now - client.command_began > COMMAND_TIME)
        client.drop("it began a command that did not end within 10 s");
    // A quitting controller goes as soon as nothing is owed or waiting to be written, and at the
    // deadline in any case.
    if (client.quitting && ((client.in_flight() == 0 && !client.wants_to_write()) || now >= client.quit_deadline))
        client.drop("it quit");
}

// The steps of a turn depend on their order: poll results are matched to clients by index, so
// _clients may grow only after the results were used, and shrink only at the end.
void DeckShare::_serve()
{
    Poller poller;
    const int listen_fd = _listener.impl()->sockfd();
    std::uint64_t downs_seen = _link_downs.load();
    while (!_stopping) {
        try {
            poller.clear();
            const size_t wake_item = poller.add(_wake->fd(), true, false);
            const size_t listen_item = poller.add(listen_fd, true, false);
            // With the wake pipe at 0 and the listener at 1, client i is found at 2 + i.
            const size_t first_client = listen_item + 1;
            for (const auto& client : _clients) {
                const bool reading = client->commands.empty() && !client->quitting;
                poller.add(client->fd(), reading, client->wants_to_write());
            }
            // The timers (watchdogs, unfinished commands, a quit's linger) are looked at
            // at least this often.
            if (!poller.wait(100))
                throw std::runtime_error("poll failed");
            if (_stopping)
                break;
            if (poller.readable(wake_item))
                _wake->drain();

            // Looked at before accepting, so that a controller taken in after the link came back
            // is not dropped for the earlier loss.
            const std::uint64_t downs = _link_downs.load();
            if (downs != downs_seen) {
                downs_seen = downs;
                for (const auto& client : _clients)
                    client->drop("the deck went offline");
                _refusals_logged.clear();
            }

            for (size_t i = 0; i < _clients.size(); ++i) {
                const auto& client = _clients[i];
                if (poller.writable(first_client + i))
                    client->flush();
                if (poller.readable(first_client + i))
                    _read(*client);
            }
            if (poller.readable(listen_item))
                _accept(listen_fd);

            const auto now = Clock::now();
            bool changed = false;
            for (const auto& client : _clients) {
                // A controller already dropped gets none of its queued commands carried out.
                if (!client->drop_reason())
                    _handle(client);
                _check_time(*client, now);
                if (auto why = client->drop_reason()) {
                    _log("controller " + client->address() + " left: " + *why);
                    client->close();
                    changed = true;
                }
            }
            if (changed) {
                // Erased after the loop, since removing elements inside it would invalidate the
                // iteration.
                std::erase_if(_clients, [](const auto& c) { return c->drop_reason().has_value(); });
                _publish(_clients);
            }
        } catch (const std::exception& e) {
            // An exception costs only the rest of this turn; the loop goes on with the controllers
            // it has.
            _log(exception_text(e));
        }
    }
    for (const auto& client : _clients)
        client->close();
    if (!_clients.empty()) {
        _clients.clear();
        _publish(_clients);
    }
}
