#include "ui/deck/DeckWorkers.h"

#include "core/GroupRelease.h"
#include "core/RetiredStrands.h"
#include "core/Strand.h"
#include "device/DeckReleaseLine.h"
#include "ui/deck/CommandOrder.h"

DeckWorkers::DeckWorkers(std::shared_ptr<HyperDeck> deck, Post post)
    : _deck(std::move(deck)), _post(std::move(post)), _jobs(std::make_unique<Strand>()),
      _commands(std::make_unique<Strand>()), _order(std::make_shared<CommandOrder>())
{
}

DeckWorkers::~DeckWorkers()
{
    RetiredStrands::retire(std::move(_jobs));
    RetiredStrands::retire(std::move(_commands));
}

void DeckWorkers::_post_job(std::function<void()> job)
{
    _jobs->post(std::move(job));
}

void DeckWorkers::send(DeckCommand command)
{
    // With nothing of ours still on its way, the line goes out now from this thread when the
    // socket takes it without a wait: a Stop does not wait for the worker to be woken and
    // given a core. Otherwise it goes behind the others (and a link found down stays down).
    if (_order->all_sent() && _deck->send_at_once(command))
        return;
    const auto n = _order->next();
    _commands->post([deck = _deck, order = _order, n, command = std::move(command)] {
        deck->send(command);
        order->sent(n);
    });
}

void DeckWorkers::send_confirmed(DeckCommand command, std::function<void(bool done)> answered)
{
    const auto n = _order->next();
    _commands->post([deck = _deck, order = _order, post = _post, n, command = std::move(command),
                     answered = std::move(answered)] {
        const bool done = deck->confirm(command);
        order->sent(n);
        post([answered, done] { answered(done); });
    });
}

void DeckWorkers::send_with(const std::shared_ptr<GroupRelease>& release, std::optional<WireCommand> line)
{
    release->expect();
    const auto n = _order->next();
    _commands->post([deck = _deck, order = _order, n, release, line = std::move(line)] {
        release->arrive(std::make_unique<DeckReleaseLine>(deck, line));
        order->sent(n);
    });
}
