// A home folder that takes no files: the program runs, and the window says once what it
// cannot keep and why.
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/shell/DeckGrid.h"
#include "ui/shell/PreparedWorkKeeper.h"
#include "ui/shell/SpoolwiseApp.h"
#include "ReadOnlyFolder.h"
#include "TempHome.h"
#include "TestTimeouts.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <gtest/gtest.h>

namespace {

int shown_dialogs()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += w->isVisible() && qobject_cast<QDialog*>(w) != nullptr;
    return n;
}

TEST(ReadOnlyHome, TheWindowSaysOnceThatNothingCanBeSavedAndWhy)
{
    TempHome home;
    QMainWindow window;
    AppOptions options;
    options.splash = false;
    options.update_url.clear();
    options.api = false;
    options.deck_link.port = 1;
    options.deck_link.timeouts = short_deck_timeouts();
    Config cfg;
    cfg.num_decks = 1;
    cfg.deck_ips = {"127.0.0.1"};
    options.config = cfg;
    options.config_path = home.path() / ".spoolwise_config.json";
    options.state_path = home.path() / ".spoolwise_state.json";
    ReadOnlyFolder read_only(home.path());
    auto app = std::make_unique<SpoolwiseApp>(&window, options);

    ASSERT_TRUE(app->config_notice->isVisible());
    const QString said = app->config_notice->text();
    EXPECT_EQ(said.toStdString(),
              "Settings, prepared work and the log cannot be saved: " + home.path().string() + ": Permission denied.");
    EXPECT_EQ(app->config_notice->textFormat(), Qt::PlainText);

    // Saves that fail afterwards add nothing to it and open nothing.
    app->grid->deck_panels["Deck 1"]->controller().add_to_queue({1, "a.mov", "00:00:01:00"});
    app->_work_keeper->save_now();
    QApplication::processEvents();
    EXPECT_EQ(app->config_notice->text(), said);
    EXPECT_EQ(shown_dialogs(), 0);
    // Closing finishes the save under way, which fails like the rest.
    app.reset();
    EXPECT_FALSE(std::filesystem::exists(options.state_path));
}

} // namespace
