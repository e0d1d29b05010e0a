#pragma once

#include "QtWaitUntil.h"
#include "TestTimeouts.h"
#include "ui/deck/DeckPanel.h"

#include <cstdint>
#include <memory>

// The panel's waits for a deck and a view that need none: the simulator mounts a slot at
// once, and offscreen views settle in a turn of the event loop.
inline DeckController::Waits short_panel_waits()
{
    return {50, 50, 20};
}

// The one way the widget suites set a panel up by hand on a deck of this machine, as the
// program connects it: a client connected to the port, and a shown panel on it.
inline void open_connected_panel(std::shared_ptr<HyperDeck>& deck, std::unique_ptr<DeckPanel>& panel,
                                 std::uint16_t port, PanelHost* host, DeckTimeouts timeouts = short_deck_timeouts(),
                                 std::uint16_t ftp_port = 1, int height = 900)
{
    deck = std::make_shared<HyperDeck>("127.0.0.1", port, timeouts, ftp_port);
    deck->connect();
    panel = std::make_unique<DeckPanel>(nullptr, QStringLiteral("Deck 1"), deck, host);
    panel->controller().set_waits(short_panel_waits());
    panel->resize(480, height);
    panel->show();
}

// Listens to the deck's transport notifications and shows it online.
inline void go_online(HyperDeck& deck, DeckController& controller)
{
    deck.enable_notify(controller.transport_callback());
    controller.set_connected(true);
}

// Lists slot 1 and waits until the first row is selected and rows may be cued: after a slot
// switch as the grid does it, or at once (the deck starts on slot 1).
inline bool list_slot_one(DeckController& controller, bool switching)
{
    if (switching)
        controller.switch_to_slot(QStringLiteral("1"));
    else
        controller.load_clips();
    return qt_wait_until([&] { return controller.selected_clip_index().has_value() && !controller.suppress_select(); });
}
