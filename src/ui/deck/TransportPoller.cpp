/*
 * Runs one timer at the fast pace and decides at each tick whether a question is due. The worker
 * asks the deck, and the mailbox brings the answer back to this object.
 */
#include "ui/deck/TransportPoller.h"

#include "core/RetiredStrands.h"
#include "core/Strand.h"
#include "ui/kit/Mailbox.h"

#include <QTimer>

TransportPoller::TransportPoller(std::shared_ptr<HyperDeck> deck, Answer answer, std::function<bool()> playing,
                                 QObject* parent)
    : QObject(parent), _deck(std::move(deck)), _answer(std::move(answer)), _playing(std::move(playing)),
      _mailbox(Mailbox::create(this))
{
    _timer = new QTimer(this);
    _timer->setInterval(FAST_MS);
    connect(_timer, &QTimer::timeout, this, &TransportPoller::_tick);
}

TransportPoller::~TransportPoller()
{
    // Closed before anything else goes, because queued answers hold a bare pointer to this object.
    _mailbox->close();
    RetiredStrands::retire(std::move(_worker));
}

void TransportPoller::start()
{
    if (!_timer->isActive())
        _timer->start();
}

void TransportPoller::stop()
{
    _timer->stop();
}

bool TransportPoller::active() const
{
    return _timer->isActive();
}

void TransportPoller::_tick()
{
    const auto now = std::chrono::steady_clock::now();
    // The slow limit is 900 ms, half a tick short of a second: a fifth tick arriving at 995 ms
    // still asks, instead of leaving it to the sixth at about 1200.
    if (_asking || (!_playing() && now - _last_asked < std::chrono::milliseconds(SLOW_MS - FAST_MS / 2)))
        return;
    _asking = true;
    _last_asked = now;
    // Made on the first question: most decks send their time and are never asked.
    if (!_worker)
        _worker = std::make_unique<Strand>();
    _worker->post([deck = _deck, mailbox = _mailbox, self = this] {
        auto info = deck->get_transport_info();
        const auto at = std::chrono::steady_clock::now();
        mailbox->post([self, info = std::move(info), at] {
            // Cleared even when the question failed or polling has stopped, or no later tick would
            // ask again.
            self->_asking = false;
            if (info && self->_timer->isActive())
                self->_answer(*info, at);
        });
    });
}
