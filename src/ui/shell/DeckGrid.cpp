/*
 * Builds the deck panels from the configuration, shows them in pages of four and keeps the
 * conductor, shares, roster and page marks in step with them. _init_decks does the whole build: it
 * clears the old widgets, makes or reuses clients and panels, and opens sessions near the end.
 * _apply_config goes before it when settings change and lifts out the panels that can stay. Names
 * such as "Deck 1" are the map keys. Names and groups count decks from 1, deck_names and the page
 * marks from 0, hence the many steps of one.
 */
#include "ui/shell/DeckGrid.h"

#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/DropZone.h"
#include "ui/deck/GroupTag.h"
#include "ui/deck/ShareBadge.h"
#include "core/ErrorLog.h"
#include "ui/kit/Style.h"
#include "ui/shell/DeckShares.h"
#include "ui/shell/GroupConductor.h"
#include "ui/shell/WindowFit.h"

#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString page_button_style(const QString& fill)
{
    return QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; border-radius: 6px; }"
                          "QPushButton:hover { background-color: %3; }"
                          "QPushButton:disabled { color: %4; }")
        .arg(fill, colour::TEXT, colour::BUTTON_HOVER, colour::QUIET);
}

// The words serve both as the button's "mark" property and as text in its tooltip. DeckMark::none
// gives an empty string.
const char* mark_name(DeckMark mark)
{
    switch (mark) {
    case DeckMark::offline:
        return "offline";
    case DeckMark::recording:
        return "recording";
    case DeckMark::playing:
        return "playing";
    case DeckMark::none:
        break;
    }
    return "";
}

// Used for the pixmap and for the page buttons' icon size, so the two stay equal and the mark is
// not scaled.
constexpr int MARK_SIZE = 10;

// A red square for a deck that is gone, a red dot for one recording, a green dot for one
// playing: told apart by shape as well as colour.
QIcon mark_icon(DeckMark mark)
{
    if (mark == DeckMark::none)
        return {};
    QPixmap pixmap(MARK_SIZE, MARK_SIZE);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (mark == DeckMark::offline) {
        painter.setBrush(QColor(colour::OFFLINE));
        // With no outline, the inset of 1 makes a square of 8 by 8 pixels, while the dots use the
        // full 10.
        painter.drawRect(1, 1, MARK_SIZE - 2, MARK_SIZE - 2);
    } else {
        painter.setBrush(QColor(mark == DeckMark::recording ? colour::ALERT : colour::PLAYING));
        painter.drawEllipse(0, 0, MARK_SIZE, MARK_SIZE);
    }
    return QIcon(pixmap);
}

bool recording(const DeckController& deck)
{
    return deck.timeline().status() == TransportStatus::record;
}

} // namespace

DeckGrid::DeckGrid(QWidget* window, QFrame* deck_container, DeckLink link)
    : QObject(deck_container), _window(window), _container(deck_container), _link(link)
{
    // Both helpers are children of the grid and go with it. The handlers below look the panel up
    // when a signal arrives, so a signal for a deck that has left the grid does nothing.
    conductor = new GroupConductor(groups, this);
    shares = new DeckShares(this);
    connect(shares, &DeckShares::sharing_changed, this,
            [this](const QString& deck, const QString& where, const QString& problem) {
                DeckPanel* shown = panel(deck);
                if (!shown)
                    return;
                // A share that works, with a place and no problem, changes nothing here: its badge
                // is drawn when controllers_changed arrives.
                if (!problem.isEmpty())
                    shown->share_badge->show_failed(where, problem);
                else if (where.isEmpty())
                    shown->share_badge->show_unshared();
            });
    connect(shares, &DeckShares::controllers_changed, this, [this](const QString& deck, const QStringList& controllers) {
        DeckPanel* shown = panel(deck);
        const QString where = shares->shared_on(deck);
        if (shown && !where.isEmpty())
            shown->share_badge->show_shared(where, controllers);
    });
    connect(conductor, &GroupConductor::drift_changed, this, [this](DeckController* deck, std::optional<int> frames) {
        for (auto& [name, panel] : deck_panels)
            if (&panel->controller() == deck)
                panel->show_drift(frames);
    });
    // Installed on the application because a press goes to the innermost widget, and the grid
    // wants presses on whatever lies inside a panel.
    qApp->installEventFilter(this);
    // _build_page_bar casts the container's layout back to QVBoxLayout, so this type must stay as
    // it is.
    auto* layout = new QVBoxLayout(_container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

DeckGrid::~DeckGrid()
{
    stops_ahead->set_decks({});
    // A worker still waiting on a deck gets its answer at once: the program is closing.
    for (auto& [name, deck] : decks) {
        // An exception must not leave a destructor, and one deck that fails to disconnect must not
        // keep the rest from being disconnected.
        try {
            deck->disconnect();
        } catch (...) {
        }
    }
}

int DeckGrid::window_width(int deck_count)
{
    // One deck gets 560, since 480 is below the minimum; two get 960, three 1440, and four or more
    // 1920, as a page shows no more than four.
    return std::max(560, 480 * std::min(deck_count, 4));
}

void DeckGrid::hold_window_size(bool hold)
{
    // While the hold is on, _size_window returns at once. Letting go sizes the window for the
    // present number of decks, which catches up with rebuilds made in the meantime.
    _hold_size = hold;
    if (!hold)
        _size_window(static_cast<int>(deck_names.size()));
}

void DeckGrid::_size_window(int deck_count)
{
    if (_hold_size)
        return;
    QRect available;
    // screen_area, when set, takes the place of the real screen. With neither, the rectangle stays
    // empty and the window gets the wanted size without being moved.
    if (screen_area)
        available = screen_area();
    else if (QScreen* screen = _window->screen())
        available = screen->availableGeometry();
    const QSize wanted(window_width(deck_count), 800);
    if (available.isEmpty()) {
        _window->resize(wanted);
        return;
    }
    const QRect frame = _window->frameGeometry();
    const QRect inside = _window->geometry();
    // The margins are what the title bar and borders add on each side: a frame starting at x 100
    // with its inside at 108 has a left margin of 8. They are needed because resize sets the inner
    // size while move places the frame.
    const QMargins margins(inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
                           frame.bottom() - inside.bottom());
    const WindowFit fit = WindowFit::fit(wanted, frame.topLeft(), margins, available);
    _window->resize(fit.size);
    _window->move(fit.frame_pos);
}

void DeckGrid::_clear()
{
    // The clients are withdrawn first, before the panels that go with them are deleted.
    // _init_decks hands over the new set once its panels exist.
    stops_ahead->set_decks({});
    // Panels close their mailboxes as they go, so late results of their workers vanish.
    for (auto& [name, panel] : deck_panels)
        delete panel;
    deck_panels.clear();
    // Deleting the bar also deletes its buttons and labels, so the pointers to them are cleared
    // below. It must go before page_marks is reset: the handlers that use page_marks are tied to
    // the bar and end with it.
    delete page_bar;
    page_bar = nullptr;
    page_prev_btn = page_next_btn = nullptr;
    page_label = page_range = nullptr;
    page_btns.clear();
    page_marks.reset();
    _shown_marks.clear();
    delete panel_frame;
    panel_frame = nullptr;
}

void DeckGrid::_init_decks(const Config& config)
{
    _init_decks(config, {});
}

void DeckGrid::_init_decks(const Config& config, std::map<QString, DeckPanel*> kept)
{
    // This deletes the panels still in deck_panels. The kept ones survive because _apply_config
    // has already taken them out of that map and out of the old frame.
    _clear();
    int n = std::min(config.num_decks, MAX_DECKS);
    decks.clear();
    deck_names.clear();
    for (int i = 0; i < n; ++i) {
        QString name = QStringLiteral("Deck %1").arg(i + 1);
        deck_names.push_back(name);
        if (auto it = kept.find(name); it != kept.end()) {
            // The controller still holds its client, so clearing the decks map above did not end
            // it. The same object is entered again and its connection goes on.
            decks[name] = it->second->controller().deck();
            continue;
        }
        decks[name] = std::make_shared<HyperDeck>(ip_of(config, i), _link.port, _link.timeouts, _link.ftp_port);
    }
    _decks_per_page = 4;
    _current_page = 0;
    // Rounds up to whole pages: 4 decks give 1, 5 give 2, 9 give 3. With no decks the division
    // gives 0, and max lifts it to 1. _build_page_bar makes its buttons from this number, so it
    // has to be set first.
    _total_pages = std::max(1, (n + 3) / 4);
    if (n > 4)
        _build_page_bar();

    panel_frame = new QWidget(_container);
    panel_frame->setObjectName(QStringLiteral("panel_frame"));
    auto* row = new QHBoxLayout(panel_frame);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(12);
    _container->layout()->addWidget(panel_frame);
    std::vector<std::string> roster_names;
    for (const auto& name : deck_names)
        roster_names.push_back(name.toStdString());
    // The roster learns the names first; connection state, slot counts and followers are filled in
    // deck by deck further down.
    roster->set_decks(roster_names);
    std::vector<QString> fresh;
    for (int i = 0; i < n; ++i) {
        const QString& name = deck_names[static_cast<size_t>(i)];
        DeckPanel* panel = kept.count(name) ? kept[name] : nullptr;
        if (!panel) {
            panel = new DeckPanel(panel_frame, name, decks[name], this);
            // These handlers hold the roster and the deck's name themselves, so they do not go
            // through the grid's maps.
            connect(&panel->controller(), &DeckController::connection_changed, panel,
                    [roster = roster, deck = name.toStdString()](bool online) { roster->set_connected(deck, online); });
            connect(&panel->controller(), &DeckController::slot_count_changed, panel,
                    [roster = roster, deck = name.toStdString()](int count) { roster->set_slot_count(deck, count); });
            // A kept panel keeps its name, so its number, and this connection with it.
            connect(panel->group_tag, &GroupTag::clicked, this, [this, deck = i + 1] { _toggle_detached(deck); });
            connect(panel, &DeckPanel::resync_pressed, this, [this, panel] { conductor->resync(panel->controller()); });
            connect(panel->drop_zone, &DropZone::upload_started, this,
                    [this, deck = i + 1](const QString& path) { _upload_to_followers(deck, path); });
            fresh.push_back(name);
        } else {
            // A kept panel still has the connections made when it was new; making them again would
            // run its handlers twice. It has no change to signal, so its present state is passed
            // on directly.
            roster->set_connected(name.toStdString(), panel->controller().online());
        }
        roster->set_slot_count(name.toStdString(), panel->controller().slot_count());
        panel->hide();
        // Adding the panel to the row also makes panel_frame its parent, which gives a kept panel
        // an owner again. The equal stretch shares the width among the visible panels.
        row->addWidget(panel, 1);
        deck_panels[name] = panel;
    }
    // The groups must be worked out before _show_groups below reads leaders, colours and followers
    // from them.
    groups.rebuild(config.follows, n);
    std::vector<DeckController*> controllers;
    std::map<std::string, std::shared_ptr<HyperDeck>> clients;
    for (const auto& name : deck_names) {
        controllers.push_back(&deck_panels[name]->controller());
        clients.emplace(name.toStdString(), deck_panels[name]->controller().deck());
    }
    stops_ahead->set_decks(std::move(clients));
    conductor->watch(controllers);
    _show_groups();
    _watch_page_marks();
    _show_page(0);
    _size_window(n);
    // With no decks the name is unknown and the call does nothing.
    _set_active_deck(QStringLiteral("Deck 1"));
    for (const auto& name : fresh)
        deck_panels[name]->controller().open_session(QStringLiteral("1"));
    // Runs after the sessions of new panels are opened, which in turn waits until handlers, groups
    // and marks are in place so that their first signals are seen. Kept panels are not opened
    // again.
    shares->apply(config, deck_names, decks);
}

std::string DeckGrid::ip_of(const Config& config, int index)
{
    // A deck beyond the end of the address list gets the default address for its index, so the
    // list may be shorter than the number of decks.
    return index < static_cast<int>(config.deck_ips.size()) ? config.deck_ips[static_cast<size_t>(index)]
                                                            : default_deck_ip(index);
}

void DeckGrid::_build_page_bar()
{
    page_bar = new QFrame(_container);
    page_bar->setObjectName(QStringLiteral("page_bar"));
    page_bar->setFixedHeight(36);
    // The selector names the bar itself because QLabel is a QFrame too, and a plain QFrame rule
    // would also match the labels inside.
    page_bar->setStyleSheet(fill_style(QStringLiteral("QFrame#page_bar"), colour::BAR));
    auto* row = new QHBoxLayout(page_bar);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(2);

    auto arrow = [&](const QString& text, const char* name) {
        auto* button = new QPushButton(text, page_bar);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(36, 28);
        button->setFont(ui_font(14, true));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(page_button_style(colour::BUTTON));
        return button;
    };
    page_prev_btn = arrow(QStringLiteral("◀"), "page_prev_btn");
    connect(page_prev_btn, &QPushButton::clicked, this, &DeckGrid::_page_prev);
    page_label = new QLabel(page_bar);
    page_label->setObjectName(QStringLiteral("page_label"));
    page_label->setFont(page_font(12, true));
    page_label->setStyleSheet(label_style(colour::TEXT_SOFT));
    page_label->setContentsMargins(8, 0, 8, 0);
    page_next_btn = arrow(QStringLiteral("▶"), "page_next_btn");
    connect(page_next_btn, &QPushButton::clicked, this, &DeckGrid::_page_next);
    row->addWidget(page_prev_btn);
    row->addWidget(page_label);
    row->addWidget(page_next_btn);
    row->addSpacing(10);
    for (int p = 0; p < _total_pages; ++p) {
        auto* button = new QPushButton(QString::number(p + 1), page_bar);
        button->setObjectName(QStringLiteral("page_btn_%1").arg(p + 1));
        button->setFixedSize(44, 28);
        button->setIconSize(QSize(MARK_SIZE, MARK_SIZE));
        button->setFont(ui_font(10, true));
        button->setCursor(Qt::PointingHandCursor);
        // The buttons get no style here: _show_page sets it, since the fill depends on which page
        // is current. A button's index in page_btns is its page number from 0.
        connect(button, &QPushButton::clicked, this, [this, p] { _goto_page(p); });
        row->addWidget(button);
        page_btns.push_back(button);
    }
    row->addStretch(1);
    page_range = new QLabel(page_bar);
    page_range->setObjectName(QStringLiteral("page_range"));
    page_range->setFont(ui_font(9));
    page_range->setStyleSheet(label_style(colour::QUIET));
    row->addWidget(page_range);
    // Position 0 puts the bar above panel_frame, which is appended to the same layout.
    static_cast<QVBoxLayout*>(_container->layout())->insertWidget(0, page_bar);
}

void DeckGrid::_watch_page_marks()
{
    // With four decks or fewer there is no bar, and page_marks stays empty, which _show_page_marks
    // checks for.
    if (!page_bar)
        return;
    const int n = static_cast<int>(deck_names.size());
    page_marks = std::make_unique<PageMarks>(n, _decks_per_page);
    // An empty entry differs from DeckMark::none, so the first pass sets the icon and property of
    // each button, even where there is no mark.
    _shown_marks.assign(static_cast<size_t>(page_marks->pages()), std::nullopt);
    for (int i = 0; i < n; ++i) {
        DeckPanel* panel = deck_panels[deck_names[static_cast<size_t>(i)]];
        DeckController* deck = &panel->controller();
        // The signals tell of changes only, so the state at this moment is read here. Without it a
        // kept deck that is already playing would have no mark until its next change.
        page_marks->set_online(i, deck->online());
        page_marks->set_playing(i, panel->on_air_shown());
        page_marks->set_recording(i, recording(*deck));
        // Tied to the page bar: a kept panel's deck is watched again by the next grid's bar.
        connect(deck, &DeckController::connection_changed, page_bar, [this, i](bool online) {
            page_marks->set_online(i, online);
            _show_page_marks();
        });
        connect(deck, &DeckController::on_air_changed, page_bar, [this, i](bool on_air) {
            page_marks->set_playing(i, on_air);
            _show_page_marks();
        });
        connect(deck, &DeckController::transport_status_changed, page_bar, [this, i, deck] {
            page_marks->set_recording(i, recording(*deck));
            _show_page_marks();
        });
    }
    _show_page_marks();
}

void DeckGrid::_show_page_marks()
{
    if (!page_marks)
        return;
    for (int p = 0; p < static_cast<int>(page_btns.size()) && p < page_marks->pages(); ++p) {
        QPushButton* button = page_btns[static_cast<size_t>(p)];
        const DeckMark mark = page_marks->page_mark(p);
        // The icon is redrawn only when the page's mark changes; the tooltip names each deck.
        if (_shown_marks[static_cast<size_t>(p)] != mark) {
            _shown_marks[static_cast<size_t>(p)] = mark;
            button->setIcon(mark_icon(mark));
            button->setProperty("mark", QLatin1String(mark_name(mark)));
        }
        QStringList told;
        // The deck index counts from 0 and end_deck is not included. With index 4 offline and
        // index 6 playing on the second page, the tip reads "Page 2: Deck 5 offline, Deck 7
        // playing".
        for (int d = page_marks->first_deck(p); d < page_marks->end_deck(p); ++d)
            if (const DeckMark deck = page_marks->deck_mark(d); deck != DeckMark::none)
                told << QStringLiteral("Deck %1 %2").arg(d + 1).arg(QLatin1String(mark_name(deck)));
        const QString page = QStringLiteral("Page %1").arg(p + 1);
        const QString tip = told.isEmpty() ? page : page + QStringLiteral(": ") + told.join(QStringLiteral(", "));
        if (button->toolTip() != tip) {
            button->setToolTip(tip);
            button->setAccessibleName(tip);
        }
    }
}

void DeckGrid::_show_page(int page)
{
    _current_page = page;
    int count = static_cast<int>(deck_names.size());
    // With 6 decks, page 1 starts at index 4 and ends at min(8, 6) = 6, so Decks 5 and 6 are
    // shown. The page number is not checked here; the callers see to its range.
    int start = page * _decks_per_page;
    int end = std::min(start + _decks_per_page, count);
    for (const auto& name : deck_names)
        deck_panels[name]->hide();
    for (int i = start; i < end; ++i)
        deck_panels[deck_names[static_cast<size_t>(i)]]->show();
    if (page_bar) {
        page_label->setText(QStringLiteral("Page %1 / %2").arg(page + 1).arg(_total_pages));
        page_range->setText(QStringLiteral("Decks %1–%2").arg(start + 1).arg(end));
        for (int p = 0; p < static_cast<int>(page_btns.size()); ++p)
            page_btns[static_cast<size_t>(p)]->setStyleSheet(
                page_button_style(p == page ? colour::ACCENT : colour::BUTTON));
        page_prev_btn->setEnabled(page > 0);
        page_next_btn->setEnabled(page < _total_pages - 1);
    }
    // Turning the page moves the keys to its first deck, so they do not act on a hidden one. A
    // caller that wants another deck must choose it afterwards.
    if (start < count)
        _set_active_deck(QStringLiteral("Deck %1").arg(start + 1));
}

void DeckGrid::_page_prev()
{
    if (_current_page > 0)
        _show_page(_current_page - 1);
}

void DeckGrid::_page_next()
{
    if (_current_page < _total_pages - 1)
        _show_page(_current_page + 1);
}

void DeckGrid::_goto_page(int page)
{
    if (page >= 0 && page < _total_pages)
        _show_page(page);
}

QStringList DeckGrid::followers_of(const QString& deck_name) const
{
    QStringList names;
    const auto it = std::find(deck_names.begin(), deck_names.end(), deck_name);
    if (it == deck_names.end())
        return names;
    // Groups speak of deck numbers from 1, so the index is raised by one to ask and lowered by one
    // to read the name. Numbers outside the present grid are skipped; an unknown name gives an
    // empty list.
    for (int follower : groups.active_followers(static_cast<int>(it - deck_names.begin()) + 1))
        if (follower >= 1 && follower <= static_cast<int>(deck_names.size()))
            names << deck_names[static_cast<size_t>(follower - 1)];
    return names;
}

void DeckGrid::_upload_to_followers(int leader, const QString& path)
{
    // Main and backup hold the same clips: each follower uploads it too, in parallel, each
    // with its own progress.
    for (int follower : groups.active_followers(leader)) {
        if (follower < 1 || follower > static_cast<int>(deck_names.size()))
            continue;
        DeckPanel* panel = deck_panels[deck_names[static_cast<size_t>(follower - 1)]];
        // A false return means this follower did not take the file. Its own panel says so, and the
        // loop goes on to the others.
        if (!panel->controller().upload(path))
            panel->controller().notify(
                QStringLiteral("Not uploaded here: an upload is under way (%1)").arg(QFileInfo(path).fileName()));
    }
}

void DeckGrid::_show_groups()
{
    for (size_t i = 0; i < deck_names.size(); ++i) {
        const int deck = static_cast<int>(i) + 1;
        deck_panels[deck_names[i]]->show_group(groups.leader_of(deck), groups.colour_of(deck), groups.detached(deck));
        std::vector<std::string> followers;
        for (const QString& follower : followers_of(deck_names[i]))
            followers.push_back(follower.toStdString());
        // The roster gets the followers in the same pass as the panels, so the two agree after a
        // build and after a toggle.
        roster->set_followers(deck_names[i].toStdString(), std::move(followers));
    }
}

void DeckGrid::_toggle_detached(int deck_num)
{
    groups.set_detached(deck_num, !groups.detached(deck_num));
    // The whole grid is shown afresh, because detaching a deck also changes the follower list of
    // its leader.
    _show_groups();
}

DeckPanel* DeckGrid::panel(const QString& name) const
{
    auto it = deck_panels.find(name);
    return it == deck_panels.end() ? nullptr : it->second;
}

DeckController* DeckGrid::controller(const QString& name) const
{
    // Null for a deck not in the grid. ApiBridge relies on this to drop an action whose deck has
    // gone.
    DeckPanel* found = panel(name);
    return found ? &found->controller() : nullptr;
}

void DeckGrid::_set_active_deck(const QString& name)
{
    // An unknown name leaves the earlier choice as it was.
    if (!deck_panels.count(name))
        return;
    active_deck_name = name;
    for (auto& [deck, panel] : deck_panels)
        panel->set_active(deck == name);
}

DeckPanel* DeckGrid::_active_panel() const
{
    // Falls back to the first deck when the active name has no panel, and to null when there are
    // no decks.
    if (auto* p = panel(active_deck_name))
        return p;
    return deck_names.empty() ? nullptr : panel(deck_names.front());
}

void DeckGrid::_switch_to_deck(int deck_num)
{
    QString name = QStringLiteral("Deck %1").arg(deck_num);
    if (!deck_panels.count(name))
        return;
    // Deck 7 is on page (7 - 1) / 4 = 1. Showing that page makes Deck 5 active, so the choice of
    // Deck 7 has to come after it.
    int page = (deck_num - 1) / _decks_per_page;
    if (_total_pages > 1 && page != _current_page)
        _show_page(page);
    _set_active_deck(name);
}

void DeckGrid::_cycle_deck(int direction)
{
    if (deck_names.empty())
        return;
    int n = static_cast<int>(deck_names.size());
    auto it = std::find(deck_names.begin(), deck_names.end(), active_deck_name);
    int index = it == deck_names.end() ? 0 : static_cast<int>(it - deck_names.begin());
    // The remainder of a negative number is negative in C++, hence the added n. With 6 decks,
    // going back from index 0 gives -1, then 5, which is Deck 6; going on from 5 gives 0, which is
    // Deck 1.
    int next = ((index + direction) % n + n) % n;
    // The deck the keys act on is always on screen.
    _switch_to_deck(next + 1);
}

bool DeckGrid::eventFilter(QObject* watched, QEvent* event)
{
    // A click anywhere in a panel (its list, a button, a field) chooses that deck for the keys.
    if (event->type() == QEvent::MouseButtonPress) {
        for (auto* widget = qobject_cast<QWidget*>(watched); widget; widget = widget->parentWidget()) {
            auto* panel = qobject_cast<DeckPanel*>(widget);
            // The pointer is compared as well as the name, so a panel that bears a deck's name but
            // is not the one in this grid is passed over.
            if (panel && deck_panels.count(panel->deck_name) && deck_panels.at(panel->deck_name) == panel) {
                _set_active_deck(panel->deck_name);
                break;
            }
        }
    }
    // The press is only watched: returning false lets it go on to the widget it was meant for.
    return false;
}

void DeckGrid::_apply_config(const Config& config)
{
    // Only what changed is rebuilt: a deck whose address stayed keeps its panel, its
    // connection and the operator's work on it (queue, in/out, speed, selection, a play).
    std::map<QString, DeckPanel*> kept;
    // The same limit as in _init_decks, so each panel taken out here is placed again there. A kept
    // panel has no parent in between, and nothing else would delete it.
    const int n = std::min(config.num_decks, MAX_DECKS);
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("Deck %1").arg(i + 1);
        auto it = deck_panels.find(name);
        if (it == deck_panels.end() || decks[name]->ip != ip_of(config, i))
            continue;
        kept[name] = it->second;
        // Out of the frame about to go, so that it survives it.
        it->second->hide();
        it->second->setParent(nullptr);
        // Out of the map as well, or _clear would delete it with the rest.
        deck_panels.erase(it);
    }
    // Decks that changed address or fell off the end are disconnected before _init_decks deletes
    // their panels. Going from 6 decks to 4 ends Decks 5 and 6 here. A failure is ignored so that
    // the rebuild still takes place.
    for (auto& [name, deck] : decks) {
        if (kept.count(name))
            continue;
        try {
            deck->disconnect();
        } catch (...) {
        }
    }
    _init_decks(config, std::move(kept));
}
