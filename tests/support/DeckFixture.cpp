/*
 * Starts a simulator for a test and opens clients to it. options() also creates the sample media
 * on disk, and start_deck must come before connect, which asks the running deck for its port.
 */
#include "DeckFixture.h"

void DeckFixture::TearDown()
{
    if (deck_)
        deck_->stop();
}

DeckSimOptions DeckFixture::options() const
{
    DeckSimOptions opts;
    // Port 0 lets the system pick a free port.
    opts.port = 0;
    opts.media_root = media_.path();
    opts.slot_count = 3;
    DeckSimulator::make_sample_media(
        media_.path(), 1,
        {{"A Opening.mov", "00:00:02:00"}, {"B Interview Take 2.mov", "00:00:03:10"}, {"C.mov", "00:00:01:05"}});
    std::filesystem::create_directories(media_.path() / "ssd2");
    return opts;
}

void DeckFixture::start_deck(DeckSimOptions opts)
{
    deck_ = std::make_unique<DeckSimulator>(std::move(opts));
    deck_->start();
}

std::unique_ptr<DeckClient> DeckFixture::connect()
{
    return std::make_unique<DeckClient>(deck_->port());
}

std::unique_ptr<DeckClient> DeckFixture::connect_greeted()
{
    auto client = connect();
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    EXPECT_EQ(client->read_reply(), kGreeting);
    return client;
}

std::string DeckFixture::ask(DeckClient& client, std::string_view command)
{
    client.send(command);
    return client.read_reply();
}
