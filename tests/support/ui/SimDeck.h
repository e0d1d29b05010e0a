/*
 * Puts a simulated deck on disk and on the network for a test. The constructor fills a media
 * folder first and only then starts the simulator on it. Tests then connect to port() and check
 * what arrived through wait_received or sim itself.
 */
#pragma once

#include "DeckSimulator.h"
#include "QtWaitUntil.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A simulated deck with sample clips in its own media folder, on a loopback address.
struct SimDeck {
    explicit SimDeck(const std::filesystem::path& dir, std::string address = "127.0.0.1", std::uint16_t port = 0,
                     std::vector<DeckSimulator::SampleClip> slot_clips = default_clips(), int slot_total = 2,
                     DeckSimOptions base = {})
    {
        media = dir / ("media-" + address + "-" + std::to_string(port));
        std::filesystem::create_directories(media);
        DeckSimulator::make_sample_media(media, slot_total, slot_clips, base.video_format);
        // These four fields replace whatever the caller set in base; the others, such as
        // time_scale, pass through.
        base.address = address;
        base.port = port;
        base.media_root = media;
        base.slot_count = slot_total;
        sim = std::make_unique<DeckSimulator>(base);
        sim->start();
    }

    static std::vector<DeckSimulator::SampleClip> default_clips()
    {
        return {
            {"Intro Loop.mov", "00:01:03:17"}, {"Promo spot.mp4", "00:00:30:00"}, {"station ident.mov", "00:00:05:00"}};
    }

    std::uint16_t port() const { return sim->port(); }

    // Waits for a received line while the event loop runs, so posted steps go on.
    bool wait_received(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(3)) const
    {
        // False if the line has not come by the timeout.
        return QTest::qWaitFor([&] { return sim->received_contains(text); }, static_cast<int>(timeout.count()));
    }

    std::filesystem::path media;
    std::unique_ptr<DeckSimulator> sim;
};
