#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/GroupTag.h"
#include "ui/kit/CollapsibleSection.h"
#include "ui/shell/DeckGrid.h"
#include "ui/shell/SpoolwiseApp.h"
#include "TempHome.h"
#include "TestTimeouts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

namespace {

class PanelFitTest : public ::testing::TestWithParam<std::tuple<int, int>> {
protected:
    void start(int decks)
    {
        Config cfg;
        cfg.num_decks = decks;
        cfg.deck_ips.assign(static_cast<size_t>(decks), "127.0.0.1");
        // Every deck follows one, a deck with a two-digit number where there is one: the
        // longest tag a header shows.
        const int leader = decks >= 10 ? 10 : 1;
        for (int d = 1; d <= decks; ++d)
            if (d != leader)
                cfg.follows[d] = leader;
        AppOptions options;
        options.splash = false;
        options.api = false;
        options.update_url.clear();
        options.config = cfg;
        options.deck_link.port = 1;
        options.deck_link.timeouts = short_deck_timeouts();
        app = std::make_unique<SpoolwiseApp>(&window, options);
    }

    // Each panel as full as a deck makes it: its model, free space, four slots, on air, a
    // queue line and every section open.
    void fill_panels()
    {
        for (const auto& [name, panel] : app->grid->deck_panels) {
            DeckController& c = panel->controller();
            emit c.connection_changed(true);
            emit c.device_info_changed(QStringLiteral("HyperDeck Studio HD Plus"));
            emit c.free_space_changed(FreeSpace{99 * 3600 + 58 * 60, {}});
            emit c.slot_count_changed(4);
            emit c.on_air_changed(true);
            emit c.queue_changed();
            emit c.transport_status_changed(QStringLiteral("⏺ RECORDING"), QStringLiteral("#ff3333"));
            for (auto* section : {panel->clips_section, panel->queue_section, panel->inout_section,
                                  panel->transport_section, panel->upload_section})
                if (!section->is_expanded())
                    section->toggle();
        }
    }

    static void settle()
    {
        // Layouts are redone on posted requests; a section that changes its look on a resize
        // posts another.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    // The part of w the operator sees without scrolling sideways, in window coordinates.
    // Inside a scroll area only the sides count: the panels scroll up and down.
    QRect seen_part(const QWidget* w) const
    {
        QRect seen(w->mapTo(&window, QPoint(0, 0)), w->size());
        bool scrolled = false;
        for (const QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
            const QRect clip(a->mapTo(&window, QPoint(0, 0)), a->size());
            if (qobject_cast<const QScrollArea*>(a->parentWidget()))
                scrolled = true;
            seen.setLeft(std::max(seen.left(), clip.left()));
            seen.setRight(std::min(seen.right(), clip.right()));
            if (!scrolled) {
                seen.setTop(std::max(seen.top(), clip.top()));
                seen.setBottom(std::min(seen.bottom(), clip.bottom()));
            }
            if (a == &window)
                break;
        }
        return seen;
    }

    static int text_width(const QWidget* w, const QString& text) { return w->fontMetrics().horizontalAdvance(text); }

    TempHome home;
    QMainWindow window;
    std::unique_ptr<SpoolwiseApp> app;
};

TEST_P(PanelFitTest, EveryControlOfEveryShownPanelIsWholeWithoutScrollingSideways)
{
    const auto [width, decks] = GetParam();
    start(decks);
    window.resize(width, 768);
    fill_panels();
    settle();
    ASSERT_EQ(window.width(), width);

    int shown = 0;
    for (const auto& [name, panel] : app->grid->deck_panels) {
        if (!panel->isVisible())
            continue;
        ++shown;
        const std::string deck = name.toStdString();
        const QScrollArea* area = panel->scroll_area;
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << deck;
        EXPECT_LE(area->widget()->width(), area->viewport()->width()) << deck;
        // The header names the deck and its state whole; the model and free space give way.
        EXPECT_GE(panel->name_label->width(), text_width(panel->name_label, name)) << deck;
        EXPECT_TRUE(panel->name_label->text().startsWith(name)) << deck;
        for (const QLabel* state : {panel->conn_status, panel->on_air_tag}) {
            EXPECT_GE(state->contentsRect().width(), text_width(state, state->text())) << deck;
            EXPECT_EQ(seen_part(state).width(), state->width()) << deck;
        }
        EXPECT_EQ(seen_part(panel->name_label).width(), panel->name_label->width()) << deck;
    }
    EXPECT_EQ(shown, std::min(decks, 4));

    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window))
            continue;
        const std::string what = (button->objectName().isEmpty() ? button->text() : button->objectName()).toStdString()
            + " of " + (button->parentWidget() ? button->parentWidget()->objectName() : "").toStdString();
        if (button->text().isEmpty()) {
            EXPECT_FALSE(button->icon().isNull()) << what;
            EXPECT_FALSE(button->toolTip().isEmpty()) << what;
        } else {
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width();
            EXPECT_LE(text_width(button, button->text()) + icon, button->contentsRect().width()) << what;
        }
        EXPECT_EQ(seen_part(button), QRect(button->mapTo(&window, QPoint(0, 0)), button->size())) << what;
    }
}

// Laptop screens up to full HD, each with one to four decks a page and with sixteen decks.
INSTANTIATE_TEST_SUITE_P(Screens, PanelFitTest,
                         ::testing::Combine(::testing::Values(1280, 1366, 1600, 1920),
                                            ::testing::Values(1, 2, 3, 4, 16)),
                         [](const auto& info) {
                             return "Width" + std::to_string(std::get<0>(info.param)) + "Decks"
                                 + std::to_string(std::get<1>(info.param));
                         });

} // namespace
