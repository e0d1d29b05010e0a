#pragma once

#include "ui/deck/DeckController.h"
#include "SimDeck.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// "Nothing more was sent" without a sleep: a harmless command on the controller's command
// strand and a position query on its deck-job strand, both awaited. Whatever the controller
// sent or started on either strand before them has reached the deck by then. Returns the
// lines the deck received, without the sentinels' own.
inline std::vector<std::string> lines_before_sentinel(DeckController& controller, const SimDeck& deck)
{
    static const std::string command = "configuration: video input: SDI";
    static const std::string job = "transport info";
    QSignalSpy marked(&controller, &DeckController::point_marked);
    controller.change_input(QStringLiteral("SDI"));
    controller.mark_point(false);
    EXPECT_TRUE(deck.wait_received(command));
    EXPECT_TRUE(qt_wait_until([&] { return marked.count() > 0; }));
    std::vector<std::string> lines;
    for (const auto& line : deck.sim->received())
        if (line.text != command && line.text != job)
            lines.push_back(line.text);
    return lines;
}
