#include "ui/deck/ClipLookup.h"

#include "core/RetiredStrands.h"
#include "core/Strand.h"
#include "device/HyperDeck.h"
#include "ui/deck/CommandOrder.h"
#include "ui/kit/Mailbox.h"

#include <utility>

ClipLookup::ClipLookup(std::shared_ptr<HyperDeck> deck, std::shared_ptr<Mailbox> mailbox,
                       std::shared_ptr<CommandOrder> order)
    : _deck(std::move(deck)), _mailbox(std::move(mailbox)), _order(std::move(order))
{
}

ClipLookup::~ClipLookup()
{
    // A lookup still waiting on a silent deck must not hold the UI thread.
    RetiredStrands::retire(std::move(_strand));
}

void ClipLookup::look_up(Answered answered)
{
    // Made for the first lookup: a deck nobody plays by name needs no thread for it.
    if (!_strand)
        _strand = std::make_unique<Strand>();
    _strand->post([deck = _deck, mailbox = _mailbox, order = _order, after = _order->posted(),
                   answered = std::move(answered)] {
        // A command that does not go out in this time is as good as lost; the list is read.
        order->wait_sent(after, std::chrono::seconds(5));
        auto list = deck->current_clips();
        // The mailbox belongs to this lookup's owner and is closed before the lookup goes.
        mailbox->post([list = std::move(list), answered]() mutable { answered(std::move(list)); });
    });
}
