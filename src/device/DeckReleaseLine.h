#pragma once

#include "core/ReleaseLine.h"
#include "device/DeckConnection.h"
#include "protocol/Commands.h"

#include <memory>
#include <optional>

class HyperDeck;

// A deck's prepared line in a group release: held on the deck's connection as it is at the
// release, so the line keeps its place among the deck's commands and no other write of the
// deck's can cut into it; sent with the other decks' lines, and finished the ordinary way.
class DeckReleaseLine final : public ReleaseLine {
public:
    // Nothing for a line that could not be made (it is then never sent).
    DeckReleaseLine(std::shared_ptr<HyperDeck> deck, std::optional<WireCommand> line);
    ~DeckReleaseLine() override;

    bool hold(BatchItem& item) override;
    void finish(const BatchItem& item) override;

    // The line went out whole.
    bool sent() const { return _sent; }

private:
    const std::shared_ptr<HyperDeck> _deck;
    const std::optional<WireCommand> _line;
    std::shared_ptr<DeckConnection> _conn;
    std::optional<DeckConnection::HeldLine> _held;
    bool _sent = false;
};
