// The clip list with 5,000 clips: time from a clip-list result to rows on screen, time of
// one filter keystroke, and the memory the list adds; beside it the same list built the
// naive way, one styled widget row per clip, for the ratio.
#include "ui/deck/ClipListView.h"
#include "ui/deck/DeckPanel.h"
#include "core/ErrorLog.h"
#include "ui/deck/PanelHost.h"
#include "ui/kit/Style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

// Generates a repeatable set of clips, hands it to a DeckPanel through its controller and forces a
// paint, then lays the same vector out as separate frames in a scroll area. Both passes share one
// process, one QApplication and one timer, so each takes its own memory baseline just before it
// starts. The panel stays alive during the second pass, and its memory is already inside that
// baseline.
class NoHost : public PanelHost { };

double rss_mb()
{
    std::ifstream statm("/proc/self/statm");
    // Both counts are in pages, hence the page size below: 25,600 resident pages of 4,096 bytes
    // give 100 MB. If the read fails, the result is 0.
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::vector<ClipEntry> make_clips(int n)
{
    static const char* words[]
        = {"Interview", "B-Roll", "Opening", "Titles", "Sponsor", "Weather", "Sports", "Highlights",
           "Crowd",     "Drone",  "Studio",  "Wide",   "Close",   "Package", "Promo",  "Lower Third"};
    // The fixed seed gives repeated runs of one build the same names, so the filter matches the
    // same number of rows.
    std::mt19937 rng(7);
    std::vector<ClipEntry> clips;
    for (int i = 1; i <= n; ++i) {
        // Word pairs can repeat; the take number keeps each name unique.
        std::string name = std::string(words[rng() % 16]) + " " + words[rng() % 16] + " take " + std::to_string(i)
            + " 2026-11-" + std::to_string(10 + static_cast<int>(rng() % 20)) + ".mov";
        // The longest text, "00:09:59:24", needs 12 bytes with its terminator.
        char dur[16];
        std::snprintf(dur, sizeof dur, "00:%02d:%02d:%02d", static_cast<int>(rng() % 10), static_cast<int>(rng() % 60),
                      static_cast<int>(rng() % 25));
        clips.push_back({i, name, dur});
    }
    return clips;
}

void settle()
{
    // Handling one event can post others, such as a layout request that leads to a paint, hence
    // several passes.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    set_log_file_path("/dev/null");
    const int N = 5000;
    auto clips = make_clips(N);

    NoHost host;
    auto deck = std::make_shared<HyperDeck>("127.0.0.1", 1);
    auto* panel = new DeckPanel(nullptr, QStringLiteral("Deck 1"), deck, &host);
    panel->resize(480, 800);
    panel->show();
    // Lets the empty panel finish its first show, so that cost stays out of the baseline.
    settle();

    double before = rss_mb();
    QElapsedTimer t;
    t.start();
    panel->controller().show_loaded_clips(clips);
    // repaint() draws at once, where update() would only queue it.
    panel->clip_list->viewport()->repaint();
    settle();
    double load_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    double list_mb = rss_mb() - before;

    t.restart();
    panel->search_entry->setText(QStringLiteral("promo"));
    // No settle() follows, so work left in the event queue is not timed.
    panel->clip_list->viewport()->repaint();
    double filter_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    std::printf("model/view list: %d clips shown in %.1f ms, filter keystroke %.2f ms (%zu rows), list adds %.1f MB\n",
                N, load_ms, filter_ms, panel->controller().filtered_clips().size(), list_mb);

    // The naive form: one styled frame with a name button, a duration label and a "+" per clip.
    double naive_before = rss_mb();
    t.restart();
    auto* area = new QScrollArea;
    auto* holder = new QWidget;
    auto* rows = new QVBoxLayout(holder);
    for (const auto& clip : clips) {
        auto* row = new QFrame(holder);
        // Each row makes four widgets and sets three style sheets: 20,000 widgets and 15,000
        // sheets for 5,000 clips.
        row->setStyleSheet(QStringLiteral("QFrame { background-color: #1a1a1a; border-radius: 6px; }"));
        auto* r = new QHBoxLayout(row);
        auto* name = new QPushButton(QStringLiteral("%1  %2").arg(clip.id).arg(QString::fromStdString(clip.name)), row);
        name->setFixedHeight(34);
        name->setFont(ui_font(11));
        name->setStyleSheet(button_style("#1a1a1a", "#252525", "#ffffff", 6));
        auto* dur = new QLabel(QString::fromStdString(clip.duration), row);
        dur->setFont(mono_font(12, true));
        dur->setFixedWidth(110);
        auto* plus = new QPushButton(QStringLiteral("+"), row);
        plus->setFixedSize(28, 28);
        plus->setStyleSheet(button_style("#2a2a2a", "#444444", "#00aa66", 6));
        r->addWidget(name, 1);
        r->addWidget(dur);
        r->addWidget(plus);
        rows->addWidget(row);
    }
    area->setWidget(holder);
    area->resize(480, 160);
    area->show();
    settle();
    double naive_ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    double naive_mb = rss_mb() - naive_before;
    std::printf("widget rows:     %d clips shown in %.1f ms, rows add %.1f MB\n", N, naive_ms, naive_mb);
    std::printf("ratio: %.0fx faster\n", naive_ms / load_ms);
    // _Exit skips destructors and stdio flushing, so buffered results would be lost without this.
    std::fflush(stdout);
    std::_Exit(0);
}
