#pragma once

#include "FaultAppFixture.h"

#include "api/DeckRoster.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// A deck that hangs, refuses, rejects or drops us: the panel shows it offline, tries it
// again by itself and, once it is back, shows what the deck did meanwhile.
class DeckLinkTest : public FaultApp {
protected:
    void SetUp() override
    {
        FaultApp::SetUp();
        sim = std::make_unique<SimDeck>(home.path(), "127.0.0.47");
        start({"127.0.0.47"}, sim->port());
        ASSERT_TRUE(qt_wait_until([&] { return ready(panel(1)); }, std::chrono::seconds(10)));
    }

    bool offline() const
    {
        return panel(1)->conn_status->text() == "Offline" && panel(1)->transport_status->text() == "OFFLINE";
    }

    DeckPresence presence() const { return app->grid->roster->presence("Deck 1"); }

    // The entries under "connect Deck 1", in order.
    std::vector<std::string> link_entries() const
    {
        std::vector<std::string> out;
        const std::string log = home.log_text();
        const std::string head = "] connect Deck 1\n";
        for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
            const size_t body = at + head.size();
            out.push_back(log.substr(body, log.find('\n', body) - body));
        }
        return out;
    }

    // Lines the deck received that would change what it does.
    std::vector<std::string> commands_received() const
    {
        std::vector<std::string> out;
        for (const auto& line : sim->sim->received()) {
            for (const char* word : {"play", "stop", "goto", "slot select", "shuttle", "record", "playrange"}) {
                if (line.text.rfind(word, 0) == 0)
                    out.push_back(line.text);
            }
        }
        return out;
    }

    std::unique_ptr<SimDeck> sim;
};
