// DeckPanel: the play queue and its auto-advance.
#include "DeckPanel.h"

#include "PanelHost.h"
#include "QueueSection.h"
#include "RunningTime.h"
#include "Style.h"

#include <chrono>
#include <thread>
#include <utility>

void DeckPanel::_add_to_queue(int clip_id, const std::string& name, const std::string& duration)
{
    queue.push_back({clip_id, name, duration});
    _render_queue();
}

void DeckPanel::_clear_queue()
{
    queue.clear();
    queue_position = -1;
    queue_selected.reset();
    _render_queue();
}

void DeckPanel::_toggle_queue_mode()
{
    queue_mode = !queue_mode;
    // Switching on with no position starts at the first entry. An existing position is kept, and
    // switching off does not clear it.
    if (queue_mode && !queue.empty() && queue_position == -1)
        queue_position = 0;
    queue_ui->set_mode_look(queue_mode);
    _render_queue();
}

void DeckPanel::_queue_select(int index)
{
    queue_selected = index;
    _render_queue();
}

void DeckPanel::_queue_remove(int index)
{
    if (index < 0 || index >= static_cast<int>(queue.size()))
        return;
    queue.erase(queue.begin() + index);
    int n = static_cast<int>(queue.size());
    // Keeps the position on the same entry where possible. With position 2 of four entries,
    // removing entry 0 gives 1. Removing the last entry while it is current steps back one, and
    // emptying the queue gives -1.
    if (queue_position >= n)
        queue_position = n - 1;
    else if (queue_position > index)
        --queue_position;
    queue_selected.reset();
    _render_queue();
}

void DeckPanel::_queue_move_up()
{
    if (!queue_selected || *queue_selected <= 0 || *queue_selected >= static_cast<int>(queue.size()))
        return;
    int i = *queue_selected;
    std::swap(queue[static_cast<size_t>(i)], queue[static_cast<size_t>(i - 1)]);
    // The position follows its entry through the swap: with entry 2 selected and position 1, the
    // position becomes 2 and the selection 1.
    if (queue_position == i)
        queue_position = i - 1;
    else if (queue_position == i - 1)
        queue_position = i;
    queue_selected = i - 1;
    _render_queue();
}

void DeckPanel::_queue_move_down()
{
    // The size is made an int before 1 is subtracted, so an empty queue gives -1 and not a huge
    // unsigned number.
    if (!queue_selected || *queue_selected < 0 || *queue_selected >= static_cast<int>(queue.size()) - 1)
        return;
    int i = *queue_selected;
    std::swap(queue[static_cast<size_t>(i)], queue[static_cast<size_t>(i + 1)]);
    if (queue_position == i)
        queue_position = i + 1;
    else if (queue_position == i + 1)
        queue_position = i;
    queue_selected = i + 1;
    _render_queue();
}

void DeckPanel::_queue_play_at(int index)
{
    if (queue.empty() || index < 0 || index >= static_cast<int>(queue.size()))
        return;
    queue_position = index;
    // A copy, so the entry does not depend on the queue staying unchanged during this call.
    const ClipEntry entry = queue[static_cast<size_t>(index)];
    // A clip hidden by the search or no longer listed plays by its id alone: no row is
    // marked and the selection stays where it is.
    std::optional<int> row;
    for (size_t r = 0; r < filtered_clips.size(); ++r) {
        if (filtered_clips[r].id == entry.id) {
            row = static_cast<int>(r);
            break;
        }
    }
    if (row)
        selected_clip_index = row;
    deck->goto_clip(entry.id);
    // Lets the deck reach the clip before Play is sent. The start time is taken after this wait,
    // so the wait is not counted as running time.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    play_start_time = now();
    current_playing_clip = row;
    _clip_duration_secs = parse_duration(entry.duration);
    _highlight_playing();
    _update_transport_label(QStringLiteral("▶ PLAYING"), colour::PLAYING);
    // Queued entries always play once at normal speed, so that each end is reported.
    deck->send(Play{PlayMode::single, 100});
    app->set_playing_deck(deck_name);
    _render_queue();
}

void DeckPanel::_queue_play_next()
{
    if (queue.empty() || !queue_mode)
        return;
    // With three entries and position 2, 3 < 3 fails and the queue is done. The position then
    // returns to -1, so the next start begins at the first entry.
    if (queue_position + 1 < static_cast<int>(queue.size())) {
        _queue_play_at(queue_position + 1);
        return;
    }
    queue_position = -1;
    _update_transport_label(QStringLiteral("QUEUE DONE"), colour::PASSING);
    _render_queue();
}

void DeckPanel::queue_play_start()
{
    if (queue.empty())
        return;
    if (!queue_mode)
        _toggle_queue_mode();
    // Resumes at the current position. It can be -1 here when queue mode stayed on after the queue
    // finished, and then entry 0 is played.
    _queue_play_at(queue_position == -1 ? 0 : queue_position);
}

// Hands the complete queue state to the section. Methods that change the queue, its position or
// its selection end with this call, or the display would fall behind.
void DeckPanel::_render_queue()
{
    queue_ui->render(queue, queue_position, queue_mode, queue_selected);
}
