#pragma once

#include "device/HyperDeck.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class CommandOrder;
class GroupRelease;
class Strand;

// A deck's two ordered workers, so the window never waits on its socket: commands on one, in
// the order they were pressed, never queued behind a slow query; blocking jobs (lists,
// queries, deletes, connects) on the other. A command with nothing before it is written at
// once when the socket takes it without a wait. Results come back through the owner's post,
// which runs them on the owner's thread or drops them once the owner is gone. Without Qt.
class DeckWorkers {
public:
    // Runs fn on the owner's thread, or not at all once the owner is gone.
    using Post = std::function<void(std::function<void()> fn)>;

    DeckWorkers(std::shared_ptr<HyperDeck> deck, Post post);
    // Jobs still running (a connect to a silent deck) are left to finish on their own.
    ~DeckWorkers();
    DeckWorkers(const DeckWorkers&) = delete;
    DeckWorkers& operator=(const DeckWorkers&) = delete;

    // Runs work(deck) on the job worker, then then(result) on the owner's thread; work
    // returning nothing is followed by then().
    template <typename Work, typename Then>
    void job(Work work, Then then);

    // Sends command in its turn: at once when nothing is before it and the socket takes it
    // without a wait, else on the command worker.
    void send(DeckCommand command);
    // Sends command; answered(done) runs on the owner's thread once the deck answered it.
    void send_confirmed(DeckCommand command, std::function<void(bool done)> answered);
    // Hands line, made now, to release in its turn among the commands: it goes out with
    // the group's play lines.
    void send_with(const std::shared_ptr<GroupRelease>& release, std::optional<WireCommand> line);

    // The job worker, for a part that posts its own jobs (the link's connects).
    Strand& jobs() { return *_jobs; }
    // How far the command worker has got, for a read that must see the commands before it.
    const std::shared_ptr<CommandOrder>& order() const { return _order; }

private:
    void _post_job(std::function<void()> job);

    const std::shared_ptr<HyperDeck> _deck;
    const Post _post;
    std::unique_ptr<Strand> _jobs;
    std::unique_ptr<Strand> _commands;
    const std::shared_ptr<CommandOrder> _order;
};

template <typename Work, typename Then>
void DeckWorkers::job(Work work, Then then)
{
    _post_job([deck = _deck, post = _post, work = std::move(work), then = std::move(then)]() mutable {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&, HyperDeck&>>) {
            work(*deck);
            post(std::function<void()>(then));
        } else {
            post([then, result = work(*deck)]() mutable { then(std::move(result)); });
        }
    });
}
