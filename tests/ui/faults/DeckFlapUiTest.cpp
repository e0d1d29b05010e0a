#include "DeckLinkFixture.h"

#include <QTimer>

#include <cstdlib>

using namespace std::chrono_literals;

namespace {

// A deck whose link drops every 100 ms for a minute: the program neither crashes nor
// leaks (this runs under the sanitizers too), the window stays live, and afterwards the
// deck is back with its clips.
TEST_F(DeckLinkTest, ADeckFlappingForAMinuteLeavesTheProgramWhole)
{
    const auto span = std::chrono::seconds(
        std::getenv("SPOOLWISE_FLAP_SECONDS") ? std::atoi(std::getenv("SPOOLWISE_FLAP_SECONDS")) : 60);
    int drops = 0;
    QTimer flapper;
    QObject::connect(&flapper, &QTimer::timeout, [&] {
        sim->sim->drop_all_connections();
        ++drops;
    });
    flapper.start(100);
    // Meanwhile the operator keeps pressing.
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&] {
        panel(1)->controller().do_play();
        panel(1)->controller().stop();
        panel(1)->controller().load_clips();
    });
    presser.start(230);
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(span).count()));
    flapper.stop();
    presser.stop();
    EXPECT_GT(drops, 10);
    EXPECT_TRUE(qt_wait_until([&] { return ready(panel(1)); }, 10s))
        << panel(1)->conn_status->text().toStdString() << " / " << panel(1)->clip_count->text().toStdString();
    EXPECT_LE(watchdog.longest(), MAX_UI_STALL);
}

} // namespace
