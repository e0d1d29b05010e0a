#pragma once

#include "api/DeckRoster.h"

#include "core/ConfigFile.h"
#include "core/DeckGroups.h"
#include "core/PageMarks.h"
#include "device/HyperDeck.h"
#include "device/StopsAhead.h"
#include "ui/deck/PanelHost.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class DeckController;
class DeckPanel;
class DeckShares;
class GroupConductor;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// How the grid reaches its decks. The defaults are the real decks'; tests point it at
// simulators on other ports with shorter timeouts.
struct DeckLink {
    std::uint16_t port = DECK_PORT;
    DeckTimeouts timeouts{};
    std::uint16_t ftp_port = FTP_PORT;
};

// The body of the main window: one client and one panel per configured deck, shown four
// at a time with a page bar beyond four, the active deck, and the connecting of decks.
class DeckGrid : public QObject, public PanelHost {
    Q_OBJECT
public:
    DeckGrid(QWidget* window, QFrame* deck_container, DeckLink link = {});
    ~DeckGrid() override;

    void _init_decks(const Config& config);
    // Builds the grid for config, taking in the given panels of decks left unchanged.
    void _init_decks(const Config& config, std::map<QString, DeckPanel*> kept);
    void _show_page(int page);
    void _page_prev();
    void _page_next();
    void _goto_page(int page);
    QStringList followers_of(const QString& deck_name) const override;
    DeckPanel* _active_panel() const;
    void _set_active_deck(const QString& name);
    void _switch_to_deck(int deck_num);
    void _cycle_deck(int direction);
    // Builds the grid for config and keeps the panels of decks whose address stayed; the
    // groups are rebuilt from its links, a follower taken out staying out if its link stays.
    void _apply_config(const Config& config);
    // Takes a follower out of its group or puts it back, as a click on its tag does.
    void _toggle_detached(int deck_num);

    DeckPanel* panel(const QString& name) const;
    // The deck's controller, for what acts on the deck rather than on its view (the HTTP
    // API, the keys, the state feed); none for a deck not in the grid.
    DeckController* controller(const QString& name) const;

    // Decks in grid order; both maps use these names as keys.
    std::vector<QString> deck_names;
    std::map<QString, std::shared_ptr<HyperDeck>> decks;
    std::map<QString, DeckPanel*> deck_panels;
    // Which decks follow which, and the followers taken out for now. Deck numbers from 1.
    DeckGroups groups;
    // Makes each group's decks do what is done on its leader.
    GroupConductor* conductor = nullptr;
    // The decks other controllers drive through this program's connections.
    DeckShares* shares = nullptr;
    // The configured decks and their links, for the HTTP server's thread.
    const std::shared_ptr<DeckRoster> roster = std::make_shared<DeckRoster>();
    // The decks' clients by name, for an HTTP Stop that does not wait for the window.
    const std::shared_ptr<StopsAhead> stops_ahead = std::make_shared<StopsAhead>();
    QString active_deck_name = QStringLiteral("Deck 1");
    int _decks_per_page = 4;
    int _current_page = 0;
    int _total_pages = 1;

    QFrame* page_bar = nullptr;
    QPushButton* page_prev_btn = nullptr;
    QLabel* page_label = nullptr;
    QPushButton* page_next_btn = nullptr;
    std::vector<QPushButton*> page_btns;
    // Each page's most urgent deck state, shown on its button; absent without a page bar.
    std::unique_ptr<PageMarks> page_marks;
    QLabel* page_range = nullptr;
    QWidget* panel_frame = nullptr;

    static int window_width(int deck_count);
    // While held, the grid leaves the window's size and place alone (the splash has them);
    // released, it fits the window to its decks at once.
    void hold_window_size(bool hold);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The screen's free area the window must stay within; by default that of the window's screen.
    std::function<QRect()> screen_area;

private:
    void _build_page_bar();
    // Keeps the page marks with the decks' own signals, for as long as the page bar lives.
    void _watch_page_marks();
    void _show_page_marks();
    static std::string ip_of(const Config& config, int index);
    void _clear();
    // Shows each panel its place in the groups.
    void _show_groups();
    // A file dropped on a leader goes up to its active followers as well.
    void _upload_to_followers(int leader, const QString& path);
    void _size_window(int deck_count);

    QWidget* _window;
    QFrame* _container;
    bool _hold_size = false;
    std::vector<std::optional<DeckMark>> _shown_marks;
    DeckLink _link;
};
