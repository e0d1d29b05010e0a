#pragma once

#include "device/HyperDeck.h"

#include <memory>
#include <optional>
#include <string>

// The way a deck is brought online, the same for the first connect and every reconnect:
// connect and greeting, device information (model, slot count), transport and slot
// notifications, and the display timecode where the deck sends it. One command at a time,
// each written once the one before is answered.
// Runs on a worker: every step waits on the network.
class DeckSession {
public:
    DeckSession(std::shared_ptr<HyperDeck> deck, std::string deck_name);

    // Raises when the deck cannot be connected (DeckRejected when it refuses us). The
    // device information is missing when the deck's answer could not be read (logged as
    // "device info {name}").
    std::optional<DeviceInfo> open(TransportCallback on_transport, SlotCallback on_slot = {},
                                   TimecodeCallback on_timecode = {});

private:
    const std::shared_ptr<HyperDeck> _deck;
    const std::string _name;
};
