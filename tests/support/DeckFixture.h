#pragma once

#include "DeckClient.h"
#include "DeckSimulator.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// A running simulator on a free loopback port with a small media tree:
//   slot 1: three clips with spaces in their names and different lengths,
//   slot 2: a folder with no clips, slot 3: no folder at all.
class DeckFixture : public ::testing::Test {
protected:
    static constexpr const char* kGreeting
        = "500 connection info:\r\nprotocol version: 1.11\r\nmodel: HyperDeck Studio HD Mini\r\n\r\n";

    void TearDown() override;

    DeckSimOptions options() const;
    void start_deck(DeckSimOptions opts);
    void start_deck() { start_deck(options()); }

    std::unique_ptr<DeckClient> connect();
    // Connects and consumes the greeting, failing the test if it is not the expected one.
    std::unique_ptr<DeckClient> connect_greeted();
    // Sends one command and returns the reply bytes.
    static std::string ask(DeckClient& client, std::string_view command);

    TempHome media_;
    std::unique_ptr<DeckSimulator> deck_;
};
