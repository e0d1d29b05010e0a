#pragma once

#include "protocol/ReplyParsing.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CommandOrder;
class HyperDeck;
class Mailbox;
class Strand;

// Reads a deck's clip list as it is now, before a cue: ids are positions on the deck's
// timeline and move when a file is added or removed, so a clip is cued by the id its name
// has at that moment. Lookups run on a strand of their own, so a Play never waits behind a
// delete or a reconnect, but each goes out after the commands pressed before it (a slot
// select), so that it reads the list those commands left. Every lookup, and every press that overtakes it, moves the ticket
// on; an answer for an older ticket is dropped.
class ClipLookup {
public:
    // The list, or none when the deck did not answer. Runs on the owner's (UI) thread.
    using Answered = std::function<void(std::optional<std::vector<ClipEntry>> list)>;

    ClipLookup(std::shared_ptr<HyperDeck> deck, std::shared_ptr<Mailbox> mailbox, std::shared_ptr<CommandOrder> order);
    ~ClipLookup();

    void look_up(Answered answered);
    // A later press: drops the answer of a lookup still under way.
    void overtake() { ++_ticket; }
    int ticket() const { return _ticket; }

    // The entry called name in list.
    static std::optional<ClipEntry> find(const std::vector<ClipEntry>& list, const std::string& name);

private:
    const std::shared_ptr<HyperDeck> _deck;
    const std::shared_ptr<Mailbox> _mailbox;
    const std::shared_ptr<CommandOrder> _order;
    std::unique_ptr<Strand> _strand;
    int _ticket = 0;
};
