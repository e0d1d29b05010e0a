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
// select), so that it reads the list those commands left. Which answer still counts is the
// cue sequence's to say.
class ClipLookup {
public:
    // The list, or none when the deck did not answer. Runs on the owner's (UI) thread.
    using Answered = std::function<void(std::optional<std::vector<ClipEntry>> list)>;

    ClipLookup(std::shared_ptr<HyperDeck> deck, std::shared_ptr<Mailbox> mailbox, std::shared_ptr<CommandOrder> order);
    ~ClipLookup();

    void look_up(Answered answered);

    // The entry called name in list.
    static std::optional<ClipEntry> find(const std::vector<ClipEntry>& list, const std::string& name)
    {
        for (const auto& entry : list) {
            if (entry.name == name)
                return entry;
        }
        return std::nullopt;
    }

private:
    const std::shared_ptr<HyperDeck> _deck;
    const std::shared_ptr<Mailbox> _mailbox;
    const std::shared_ptr<CommandOrder> _order;
    std::unique_ptr<Strand> _strand;
};
