/*
 * Saves each deck's prepared work to a file and restores it when the deck's clips are loaded.
 * Changes on a panel restart a short timer, which leads to save_now(); that collects the state on
 * the calling thread and posts the writing to a strand. _to_restore holds what was loaded but not
 * yet put back, while _kept holds the last full set and is the base of the next save. Until a deck
 * has been restored, its loaded entry is written back instead of its still empty panel.
 */
#include "ui/shell/PreparedWorkKeeper.h"

#include "core/RetiredStrands.h"
#include "core/Strand.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/DeckPanel.h"
#include "ui/deck/InOutSection.h"
#include "ui/deck/PanelLooks.h"
#include "ui/deck/TimelineRange.h"
#include "ui/kit/SegmentedButton.h"
#include "ui/shell/DeckGrid.h"

#include <QLineEdit>
#include <QTimer>

namespace {

// These names go into the file and mode_of() reads them back, so the two functions must change
// together. A name mode_of() does not know becomes single.
const char* mode_name(PlayMode mode)
{
    switch (mode) {
    case PlayMode::loop_clip:
        return "loop_clip";
    case PlayMode::loop_all:
        return "loop_all";
    case PlayMode::single:
        break;
    }
    return "single";
}

PlayMode mode_of(const std::string& name)
{
    if (name == "loop_clip")
        return PlayMode::loop_clip;
    if (name == "loop_all")
        return PlayMode::loop_all;
    return PlayMode::single;
}

} // namespace

PreparedWorkKeeper::PreparedWorkKeeper(DeckGrid* grid, std::filesystem::path path, QObject* parent)
    : QObject(parent), _grid(grid), _path(std::move(path)), _writer(std::make_unique<Strand>())
{
    // A small file, read once at the start, before any deck is shown.
    PreparedWorkLoad load = load_prepared_work(_path);
    _to_restore = std::move(load.work);
    // Copied after the move above, so both begin with the loaded work. _to_restore then loses each
    // deck as it is restored, while _kept goes on holding them all.
    _kept = _to_restore;
    _load_problem = load.problem;
    _load_kept_as = load.kept_as;
    _timer = new QTimer(this);
    _timer->setSingleShot(true);
    _timer->setInterval(SAVE_DELAY_MS);
    connect(_timer, &QTimer::timeout, this, &PreparedWorkKeeper::save_now);
}

PreparedWorkKeeper::~PreparedWorkKeeper()
{
    // A change not written yet is written now; the worker finishes it after we are gone.
    if (_timer->isActive())
        save_now();
    RetiredStrands::retire_after_jobs(std::move(_writer));
}

void PreparedWorkKeeper::watch()
{
    if (!_grid)
        return;
    for (const auto& name : _grid->deck_names) {
        DeckPanel* panel = _grid->deck_panels[name];
        DeckController* c = &panel->controller();
        // The mark sits on the panel itself, so a panel that survives a rebuild is not connected
        // twice, and a new one, lacking it, is connected.
        if (panel->property("prepared_work_watched").toBool())
            continue;
        panel->setProperty("prepared_work_watched", true);
        connect(c, &DeckController::queue_changed, this, &PreparedWorkKeeper::_save_soon);
        connect(c, &DeckController::play_mode_changed, this, &PreparedWorkKeeper::_save_soon);
        connect(c, &DeckController::speed_changed, this, &PreparedWorkKeeper::_save_soon);
        connect(panel->inout->in_entry, &QLineEdit::textChanged, this, &PreparedWorkKeeper::_save_soon);
        connect(panel->inout->out_entry, &QLineEdit::textChanged, this, &PreparedWorkKeeper::_save_soon);
        connect(c, &DeckController::clips_loaded, panel, [this, panel] { _restore(panel); });
    }
}

void PreparedWorkKeeper::_save_soon()
{
    // Starting a running timer begins its wait again: changes at 0 and 300 ms give one write at
    // 800 ms.
    _timer->start();
}

DeckWork PreparedWorkKeeper::_work_of(DeckPanel* panel) const
{
    const DeckController& c = panel->controller();
    DeckWork work;
    for (const auto& entry : c.queue().entries())
        work.queue.push_back({entry.name, c.current_slot().toStdString()});
    work.in_point = panel->inout->in_entry->text().trimmed().toStdString();
    work.out_point = panel->inout->out_entry->text().trimmed().toStdString();
    // Besides the typed text, a range that resolves to a clip is stored as positions within that
    // clip, so it still holds when the clip has moved on the timeline. The flag records whether
    // this very range was cued.
    if (const auto range = c.range_of(panel->inout->in_entry->text(), panel->inout->out_entry->text())) {
        const FrameRate rate = c.timeline().frame_rate();
        work.range = MarkedRange{range->clip, into_clip_text(range->in, rate), into_clip_text(range->out, rate),
                                 c.cued_range() == range};
    }
    work.play_mode = mode_name(c.play_mode());
    work.speed = c.play_speed();
    return work;
}

void PreparedWorkKeeper::save_now()
{
    // A direct call also covers a change still waiting, so the timer need not write it again.
    _timer->stop();
    if (!_grid)
        return;
    // Starting from the last full set keeps the entries of decks that the loop below does not
    // visit.
    PreparedWork work = _kept;
    for (const auto& name : _grid->deck_names) {
        // A deck still waiting for its restore keeps what the file holds for it.
        if (!_restored.count(name) && _to_restore.count(name.toStdString()))
            work[name.toStdString()] = _to_restore[name.toStdString()];
        else
            work[name.toStdString()] = _work_of(_grid->deck_panels[name]);
    }
    // Must come before the post, which moves work away. The job owns its copies of the path and
    // the work, so it can finish after this object is gone.
    _kept = work;
    _writer->post([path = _path, work = std::move(work)] { save_prepared_work(path, work); });
}

void PreparedWorkKeeper::_restore(DeckPanel* panel)
{
    const QString& name = panel->deck_name;
    if (_restored.count(name))
        return;
    // Marked before the lookup, so a deck without saved work counts as done too, and a later
    // loading of clips cannot overwrite what the operator has set up since.
    _restored.insert(name);
    auto it = _to_restore.find(name.toStdString());
    if (it == _to_restore.end())
        return;
    // Refers into _to_restore, so the entry may be erased only at the very end. Signals set off by
    // the steps below only start the save timer.
    const DeckWork& work = it->second;
    DeckController& c = panel->controller();
    // Entries whose clip is gone stay, struck through, for the operator to see and remove.
    for (const auto& queued : work.queue) {
        // The id 0 and empty last field remain only if no clip has this name; otherwise the first
        // clip of that name replaces the whole entry.
        ClipEntry entry{0, queued.name, ""};
        for (const auto& clip : c.clips()) {
            if (clip.name == queued.name) {
                entry = clip;
                break;
            }
        }
        c.add_to_queue(entry);
    }
    panel->inout->in_entry->setText(QString::fromStdString(work.in_point));
    panel->inout->out_entry->setText(QString::fromStdString(work.out_point));
    // Marks kept by their clip go where that clip lies now, files added or removed meanwhile.
    if (work.range) {
        const FrameRate rate = c.timeline().frame_rate();
        const auto in = into_clip_frames(work.range->in, rate);
        const auto out = into_clip_frames(work.range->out, rate);
        // If either position cannot be read, only the texts set above come back.
        if (in && out)
            c.restore_range(ClipRange{work.range->clip, *in, *out}, work.range->cued);
    }
    c.set_play_mode(mode_of(work.play_mode));
    panel->inout->speed_menu->pick(speed_label(work.speed));
    _to_restore.erase(it);
}
