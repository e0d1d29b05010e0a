#pragma once

#include "ui/deck/ClipListModel.h"
#include "ui/deck/ClipListView.h"
#include "ui/shell/DeckGrid.h"
#include "ui/deck/DeckPanel.h"
#include "ui/kit/MessageBox.h"
#include "ProcessStats.h"
#include "LogEntries.h"
#include "SimDeck.h"
#include "TestTimeouts.h"
#include "ui/shell/SpoolwiseApp.h"
#include "ui/deck/TransportSection.h"
#include "UiWatchdog.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

// The longest the program may hold the UI thread from its event loop in a fault scenario,
// time spent waiting for a core aside (UiWatchdog). Below the 1.5 s a command waits on a
// deck here, so a UI thread that waits on a deck cannot pass; far above what the loop is
// held for on any machine (tens of ms: see the figures these tests print and
// bench/ui_stall_bench).
inline constexpr std::chrono::milliseconds MAX_UI_STALL{1000};

// The whole application on simulated decks (one loopback address each, one port for all),
// with short deck timeouts so that every fault plays out in a second or two, and the
// watchdog measuring the UI thread from the start.
class FaultApp : public ::testing::Test {
public:
    static DeckTimeouts short_timeouts()
    {
        DeckTimeouts t = short_deck_timeouts(std::chrono::milliseconds(1500));
        // A deck slow for a few seconds stays online here, so its slowness can be watched.
        t.ping_answer = std::chrono::milliseconds(4000);
        return t;
    }

protected:
    void SetUp() override { MessageBox::reset_for_tests(); }

    void TearDown() override
    {
        watchdog.stop();
        std::cout << "[ figures  ] longest UI stall " << watchdog.longest().count() << " ms held, "
                  << watchdog.longest_wall().count() << " ms on the wall\n";
        if (!app)
            return;
        std::vector<std::shared_ptr<HyperDeck>> clients;
        for (auto& [name, deck] : app->grid->decks)
            clients.push_back(deck);
        for (auto& deck : clients)
            deck->disconnect();
        // No listener may outlive its connection.
        for (auto& deck : clients)
            EXPECT_TRUE(qt_wait_until([&] { return !deck->reader_running(); }, std::chrono::seconds(3))) << deck->ip;
        app.reset();
    }

    void start(const std::vector<std::string>& ips, std::uint16_t port)
    {
        Config cfg;
        cfg.num_decks = static_cast<int>(ips.size());
        cfg.deck_ips = ips;
        AppOptions options;
        options.splash = false;
        options.api = false;
        options.update_url.clear();
        options.config = cfg;
        options.deck_link.port = port;
        options.deck_link.timeouts = short_timeouts();
        app = std::make_unique<SpoolwiseApp>(&window, options);
        // From here on: decks connect on workers while the window must stay live.
        watchdog.start();
    }

    DeckPanel* panel(int n) const { return app->grid->deck_panels.at(QStringLiteral("Deck %1").arg(n)); }
    std::shared_ptr<HyperDeck> client(int n) const { return app->grid->decks.at(QStringLiteral("Deck %1").arg(n)); }

    // Online with the sample clips listed and the first one selected.
    static bool ready(DeckPanel* p, size_t clips = 3)
    {
        return p->conn_status->text() == "Online" && p->controller().filtered_clips().size() == clips
            && p->controller().selected_clip_index() && !p->controller().suppress_select()
            && p->clip_count->text() == QStringLiteral("%1 clips").arg(clips);
    }

    static void click_row(DeckPanel* p, int row)
    {
        QRect rect = p->clip_list->visualRect(p->clip_model->index(row));
        QTest::mouseClick(p->clip_list->viewport(), Qt::LeftButton, {}, rect.center() - QPoint(rect.width() / 4, 0));
    }
    static void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // An entry under `context` whose message contains `text`.
    bool log_has(const std::string& context, const std::string& text = {}) const
    {
        return has_log_entry_containing(home.log_text(), context, text);
    }

    // CPU the whole process burns over an idle second with the event loop running: a
    // thread left spinning by a fault shows up as most of that second.
    static double idle_cpu_seconds()
    {
        const double before = process_cpu_seconds();
        QTest::qWait(1000);
        return process_cpu_seconds() - before;
    }
    static constexpr double MAX_IDLE_CPU = 0.3;

    TempHome home;
    QMainWindow window;
    UiWatchdog watchdog;
    std::unique_ptr<SpoolwiseApp> app;
};
