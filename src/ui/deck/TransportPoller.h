#pragma once

#include "device/HyperDeck.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class Mailbox;
class QTimer;
class Strand;

// Asks a deck that does not send its display timecode for its transport info: every 200 ms
// while it plays, once a second otherwise. One question at a time, on a worker of its own,
// so a slow deck never piles them up and a long job on the deck's other workers never holds
// them; each answer comes back on the UI thread with the moment it arrived.
class TransportPoller : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(const TransportInfo& info, std::chrono::steady_clock::time_point at)>;
    static constexpr int FAST_MS = 200;
    static constexpr int SLOW_MS = 1000;

    // playing: whether to ask at the fast pace now.
    TransportPoller(std::shared_ptr<HyperDeck> deck, Answer answer, std::function<bool()> playing,
                    QObject* parent = nullptr);
    ~TransportPoller() override;

    void start();
    void stop();
    bool active() const;

private:
    void _tick();

    const std::shared_ptr<HyperDeck> _deck;
    const Answer _answer;
    const std::function<bool()> _playing;
    std::shared_ptr<Mailbox> _mailbox;
    std::unique_ptr<Strand> _worker;
    QTimer* _timer = nullptr;
    bool _asking = false;
    std::chrono::steady_clock::time_point _last_asked{};
};
