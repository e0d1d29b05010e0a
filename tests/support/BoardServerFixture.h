#pragma once

#include "FakeHost.h"
#include "TempHome.h"
#include "api/SpoolwiseAPIServer.h"

#include <gtest/gtest.h>

#include <string>

// The real API server on a free loopback port, its host's board holding two idle decks as
// the window would publish them.
class BoardServerFixture : public testing::Test {
public:
    // Deck n, idle, with the name and address the window would give it.
    static DeckState deck(int number)
    {
        DeckState state;
        state.number = number;
        state.name = "Deck " + std::to_string(number);
        state.address = "192.168.10." + std::to_string(50 + number);
        return state;
    }

protected:
    explicit BoardServerFixture(FeedOptions feed = {}) : server(host, 0, "127.0.0.1", feed) { }

    void SetUp() override
    {
        testing::internal::CaptureStdout();
        server.start();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(server.bound());
        host.board->set_deck_count(2);
        host.board->publish(deck(1));
        host.board->publish(deck(2));
    }

    TempHome home;
    FakeHost host;
    SpoolwiseAPIServer server;
};
