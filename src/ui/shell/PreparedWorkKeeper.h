#pragma once

#include "core/PreparedWork.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <memory>
#include <set>

class DeckGrid;
class DeckPanel;
class Mailbox;
class QTimer;
class Strand;

// Keeps what the operator prepared on each deck (queue, in/out marks, play mode, speed)
// in its own file, written a moment after each change on a worker of its own, and puts it
// back on a deck once that deck's clips are first known after the start.
class PreparedWorkKeeper : public QObject {
    Q_OBJECT
public:
    // How long after a change the file is written: a burst of changes writes once.
    static constexpr int SAVE_DELAY_MS = 500;

    PreparedWorkKeeper(DeckGrid* grid, std::filesystem::path path, QObject* parent);
    ~PreparedWorkKeeper() override;

    // Watches the grid's panels; called after every rebuild of the grid.
    void watch();
    // Writes what the panels hold now (on the worker).
    void save_now();
    // Why the file could not be read at the start, if it could not.
    const std::string& load_problem() const { return _load_problem; }
    // Where such a file was set aside; empty when it could not be.
    const std::filesystem::path& load_kept_as() const { return _load_kept_as; }

private:
    void _save_soon();
    void _restore(DeckPanel* panel);
    DeckWork _work_of(DeckPanel* panel) const;

    // The window may take the grid down before the application object goes.
    const QPointer<DeckGrid> _grid;
    const std::filesystem::path _path;
    PreparedWork _to_restore;
    // Everything last written, decks not in the grid included: a deck left out of the grid
    // (a smaller count, a count that could not be read) keeps its entry in the file.
    PreparedWork _kept;
    std::set<QString> _restored;
    std::string _load_problem;
    std::filesystem::path _load_kept_as;
    QTimer* _timer = nullptr;
    std::unique_ptr<Strand> _writer;
};
