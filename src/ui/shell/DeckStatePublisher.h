#pragma once

#include "api/DeckStateBoard.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>

class DeckController;
class DeckGrid;

// Publishes each deck's state to the board that /decks and /events serve, from the
// controllers' signals and getters, on the UI thread. Signals that fire together in one
// turn of the event loop publish once, after it, so no half-done change goes out.
class DeckStatePublisher : public QObject {
    Q_OBJECT
public:
    DeckStatePublisher(DeckGrid* grid, std::shared_ptr<DeckStateBoard> board, QObject* parent = nullptr);

    // Follows the grid's panels and publishes them all; called after every rebuild of the grid.
    void watch();
    // Publishes the changes signalled so far at once, rather than after this turn of the
    // event loop.
    void publish_now();

    // What the controller shows, as the feed carries it. Facts the controller only signals
    // (the model, the free space) come from `seen`.
    struct Seen {
        int number = 0;
        std::optional<int> group; // the leader's number in a group
        std::optional<int> drift_frames;
        std::optional<std::string> model;
        std::optional<std::int64_t> free_seconds; // the deck's free recording time
        int shared_clients = 0;
    };
    static DeckState state_of(const DeckController& controller, const Seen& seen);

private:
    void _changed(DeckController* controller);
    void _drift_changed(DeckController* follower, std::optional<int> frames);
    void _shares_changed(const QString& deck, const QStringList& controllers);
    void _publish_pending();

    const QPointer<DeckGrid> _grid;
    const std::shared_ptr<DeckStateBoard> _board;
    std::map<const DeckController*, Seen> _seen;
    std::set<DeckController*> _pending;
    bool _publish_posted = false;
};
