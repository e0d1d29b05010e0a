#pragma once

#include "device/HyperDeck.h"

#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

class Mailbox;
class QTimer;
class Strand;

// One deck's link as the operator sees it: online, or offline and being tried again. The
// deck's reader says at once when a connection ends (closed, silent, failed); the link then
// tries the deck again by itself, after 0.5, 1, 2, 4 and then every 5 s (a deck held by
// another controller every 10 s), each attempt the same session as the first connect, on
// the deck's worker. The log gets one entry when the link is lost and one when it is back,
// not one per attempt.
class LinkKeeper : public QObject {
    Q_OBJECT
public:
    enum class State { idle, connecting, online, offline };

    LinkKeeper(QString deck_name, std::shared_ptr<HyperDeck> deck, Strand& worker, std::shared_ptr<Mailbox> mailbox,
               QObject* parent = nullptr);
    ~LinkKeeper() override;

    // What every session asks the deck for; set before the first open.
    void set_notifications(TransportCallback on_transport, SlotCallback on_slot, TimecodeCallback on_timecode = {});

    State state() const { return _state; }
    bool online() const { return _state == State::online; }
    // Attempts since the link was lost; 0 while online.
    int attempt() const { return _attempt; }

    // The first connect; a deck that does not come is tried again by itself.
    void open();
    // The operator's Reconnect: tries at once, and says so when it fails.
    void reconnect_now();
    // A net under the reader's word: a write that failed marks the deck down too.
    void check();
    // The deck was connected by other means (tests, tools): it is online from now on.
    void mark_online();

signals:
    // first: the first time this link is online; later ones are reconnects.
    void came_online(std::optional<DeviceInfo> info, bool first);
    // The deck is lost, or an attempt to reach it failed.
    void went_offline();
    // What the panel shows while the deck is away, e.g. "Reconnecting… (attempt 3)".
    void retrying(const QString& text);
    void manual_started();
    void manual_failed(const QString& text);
    void manual_finished();

private:
    void _attempt_now();
    void _attempt_done(std::optional<DeviceInfo> info, std::exception_ptr failure, bool rejected, QString why);
    void _lost(LinkLoss loss, const QString& why);
    void _schedule(bool rejected, const QString& why);

    const QString _deck_name;
    const std::shared_ptr<HyperDeck> _deck;
    Strand& _worker;
    const std::shared_ptr<Mailbox> _mailbox;
    TransportCallback _on_transport;
    SlotCallback _on_slot;
    TimecodeCallback _on_timecode;
    QTimer* _retry = nullptr;

    State _state = State::idle;
    bool _in_flight = false;
    bool _manual = false;
    bool _ever_online = false;
    // The loss is in the log; the next online state ends the outage.
    bool _outage_logged = false;
    int _attempt = 0;
    // Why the last attempt failed when the deck's address names no computer; empty otherwise.
    QString _unresolved;
    double _offline_since = 0;
};
