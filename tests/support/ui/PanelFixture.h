#pragma once

#include "ui/deck/ClipListModel.h"
#include "ConnectedPanel.h"
#include "ui/deck/DeckPanel.h"
#include "FtpServer.h"
#include "ui/kit/MessageBox.h"
#include "ui/deck/PanelHost.h"
#include "Sentinel.h"
#include "SimDeck.h"
#include "TestTimeouts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

// Records which deck the watched controller says is on air.
class RecordingHost : public PanelHost {
public:
    void watch(DeckController& controller)
    {
        QObject::connect(&controller, &DeckController::on_air_changed, [this, name = controller.deck_name()](bool on) {
            playing = on ? std::optional<QString>(name) : std::nullopt;
        });
    }
    std::optional<QString> playing;
};

// A panel on a simulated deck, connected and listening, with the slot's clips loaded and
// cueing allowed. Clips run `time_scale` times faster than real time.
class PanelFixture : public ::testing::Test {
protected:
    virtual std::vector<DeckSimulator::SampleClip> clips() { return SimDeck::default_clips(); }
    virtual double time_scale() { return 1.0; }
    // A real FTP server on the deck's media folder, for uploads and deletes.
    virtual bool with_ftp() { return false; }

    void SetUp() override
    {
        MessageBox::reset_for_tests();
        DeckSimOptions options;
        options.time_scale = time_scale();
        sim = std::make_unique<SimDeck>(home.path(), "127.0.0.1", 0, clips(), 2, options);
        if (with_ftp())
            ftp = std::make_unique<FtpServer>(sim->media);
        open_connected_panel(deck, panel, sim->port(), &host, short_deck_timeouts(),
                             ftp ? ftp->port() : std::uint16_t{1});
        host.watch(panel->controller());
        go_online(*deck, panel->controller());
        // The deck starts on slot 1, the panel's slot: the list is read at once rather than
        // after a slot switch's wait for the deck to mount it.
        ASSERT_EQ(panel->controller().current_slot(), QStringLiteral("1"));
        ASSERT_TRUE(list_slot_one(panel->controller(), false));
        sim->sim->clear_received();
    }

    void TearDown() override
    {
        deck->disconnect();
        panel.reset();
    }

    // The time at which the deck received a line, if it did.
    std::optional<DeckSimulator::Clock::time_point> received_at(const std::string& text)
    {
        for (const auto& line : sim->sim->received())
            if (line.text == text)
                return line.at;
        return std::nullopt;
    }
    std::vector<std::string> received_lines()
    {
        std::vector<std::string> out;
        for (const auto& line : sim->sim->received())
            out.push_back(line.text);
        return out;
    }
    std::vector<std::string> lines_before_sentinel() { return ::lines_before_sentinel(panel->controller(), *sim); }

    TempHome home;
    std::unique_ptr<SimDeck> sim;
    std::unique_ptr<FtpServer> ftp;
    RecordingHost host;
    std::shared_ptr<HyperDeck> deck;
    std::unique_ptr<DeckPanel> panel;
};
