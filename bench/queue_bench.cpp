// The queue view with a long queue: a 1,000-entry queue restored entry by entry (as the
// prepared-work restore adds them) and shown, then single adds to it, each until the list
// has repainted. Prints the restore time and p50/p99/max of one add.
#include "core/ErrorLog.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/PanelHost.h"
#include "ui/deck/QueueListView.h"
#include "ui/deck/QueueSection.h"
#include "ui/kit/CollapsibleSection.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class NoHost : public PanelHost { };

void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

ClipEntry clip(int i)
{
    return {i, "Package take " + std::to_string(i) + " 2026-11-20.mov", "00:00:30:00"};
}

double ms(const QElapsedTimer& t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    set_log_file_path("/dev/null");
    const int N = 1000;
    std::vector<ClipEntry> clips;
    for (int i = 1; i <= N; ++i)
        clips.push_back(clip(i));

    NoHost host;
    auto deck = std::make_shared<HyperDeck>("127.0.0.1", 1);
    auto* panel = new DeckPanel(nullptr, QStringLiteral("Deck 1"), deck, &host);
    panel->resize(480, 900);
    panel->show();
    // Open, as an operator restoring a queue would have it: a collapsed list paints nothing.
    panel->queue_section->toggle();
    panel->controller().show_loaded_clips(clips);
    settle();
    if (!panel->queue_ui->queue_list->isVisible()) {
        std::printf("the queue list is not shown\n");
        return 1;
    }

    QElapsedTimer t;
    t.start();
    for (const auto& c : clips)
        panel->controller().add_to_queue(c);
    panel->queue_ui->queue_list->viewport()->repaint();
    settle();
    const double restore_ms = ms(t);

    std::vector<double> adds;
    double model_total = 0;
    for (int i = 0; i < 300; ++i) {
        t.restart();
        panel->controller().add_to_queue(clips[static_cast<size_t>(i)]);
        model_total += ms(t);
        panel->queue_ui->queue_list->viewport()->repaint();
        settle();
        adds.push_back(ms(t));
    }
    std::sort(adds.begin(), adds.end());
    auto at = [&](double q) { return adds[static_cast<size_t>(q * static_cast<double>(adds.size() - 1))]; };
    std::printf("queue: %d entries restored and shown in %.1f ms\n", N, restore_ms);
    std::printf("one add to a %d-%zu entry queue: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", N, N + adds.size() - 1,
                at(0.5), at(0.99), adds.back());
    std::printf("of which the model and the info line: %.3f ms on average\n",
                model_total / static_cast<double>(adds.size()));
    std::fflush(stdout);
    std::_Exit(0);
}
