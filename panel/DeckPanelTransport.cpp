// DeckPanel: transport buttons, play state and the deck's transport notifications.
#include "DeckPanel.h"

#include "MessageBox.h"
#include "PanelHost.h"
#include "RunningTime.h"
#include "Style.h"
#include "TransportSection.h"
#include "UiThread.h"

#include <QLabel>

#include <chrono>
#include <thread>

namespace {

// How the play mode button looks for one mode; _cycle_play_mode decodes the text as UTF-8 because
// of its symbols and the colours as Latin-1.
struct ModeLook {
    PlayMode mode;
    const char* text;
    const char* text_colour;
    const char* fill;
};

// Single must stay first: look_of falls back to the first row.
const ModeLook MODES[] = {
    {PlayMode::single, "▶ Play Once", "#888888", "#2a2a2a"},
    {PlayMode::loop_clip, "🔂 Loop Clip", "#ffaa00", "#3a2a00"},
    {PlayMode::loop_all, "🔁 Loop All", "#00aaff", "#002a3a"},
};

// The reference points into the static table, so callers may keep it.
const ModeLook& look_of(PlayMode mode)
{
    for (const auto& look : MODES)
        if (look.mode == mode)
            return look;
    return MODES[0];
}

// What the status label shows for a notified status other than "stopped".
struct StatusLook {
    // Must be lower case, since the notified status is lowered before it is compared.
    const char* status;
    const char* text;
    const char* colour;
};

const StatusLook STATUS_LOOKS[] = {
    {"play", "▶ PLAYING", "#00dd00"},   {"record", "⏺ RECORDING", "#ff3333"},
    {"forward", "▶▶ F FWD", "#ffaa00"}, {"rewind", "◀◀ REW", "#ffaa00"},
    {"jog", "JOG", "#ffaa00"},          {"shuttle", "SHUTTLE", "#ffaa00"},
    {"preview", "PREVIEW", "#888888"},
};

} // namespace

void DeckPanel::_send_play_command()
{
    deck->send(Play{play_mode, _play_speed});
}

// Tries three cases in order: a non-empty queue in queue mode wins, then a paused clip resumes,
// then the selected clip is cued and started.
void DeckPanel::do_play()
{
    if (queue_mode && !queue.empty()) {
        queue_play_start();
        return;
    }
    // Resuming skips goto_clip and the wait, so the deck is not cued again.
    if (_is_paused && current_playing_clip) {
        _is_paused = false;
        _user_stopped = false;
        play_start_time = now();
        _highlight_playing();
        _update_transport_label(QStringLiteral("▶ PLAYING"), colour::PLAYING);
        _send_play_command();
        app->set_playing_deck(deck_name);
        return;
    }
    // The selection can be missing or lie past the end of a filtered list that has become shorter;
    // either way nothing is sent.
    if (!selected_clip_index || *selected_clip_index >= static_cast<int>(filtered_clips.size()))
        return;
    int row = *selected_clip_index;
    const ClipEntry clip = filtered_clips[static_cast<size_t>(row)];
    // With this flag cleared, a later "stopped" counts as the clip's own end and not as the user's
    // stop.
    _user_stopped = false;
    _is_paused = false;
    deck->goto_clip(clip.id);
    // The deck needs the cue to settle before the play command; this is the one wait the
    // UI thread takes on purpose.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    play_start_time = now();
    current_playing_clip = row;
    // "00:01:30:12" gives 90.48 seconds (12 frames at 25 a second); text that does not parse gives
    // 0, which the running time display treats as no known duration.
    _clip_duration_secs = parse_duration(clip.duration);
    _highlight_playing();
    _update_transport_label(QStringLiteral("▶ PLAYING"), colour::PLAYING);
    _send_play_command();
    app->set_playing_deck(deck_name);
}

// Works in two stages: the first stop during play keeps current_playing_clip so that do_play can
// resume it, a second one finds no start time and forgets the clip.
void DeckPanel::stop()
{
    // Set before the deck is told to stop, so _handle_transport_info can tell the resulting
    // "stopped" from a clip that ran out.
    _user_stopped = true;
    // Has to be tested before the reset below, as the start time is what tells playing from
    // already stopped.
    if (play_start_time) {
        _is_paused = true;
    } else {
        _is_paused = false;
        current_playing_clip.reset();
    }
    play_start_time.reset();
    deck->stop();
    _highlight_playing();
    if (_is_paused)
        _update_transport_label(QStringLiteral("⏸ PAUSED"), colour::PASSING);
    else
        _update_transport_label(QStringLiteral("STOPPED"), colour::QUIET);
    app->set_playing_deck(std::nullopt);
}

// Changes only the panel's mode and the button; the deck gets the new mode with the next
// _send_play_command.
void DeckPanel::_cycle_play_mode()
{
    PlayMode next = PlayMode::single;
    switch (play_mode) {
    case PlayMode::single:
        next = PlayMode::loop_clip;
        break;
    case PlayMode::loop_clip:
        next = PlayMode::loop_all;
        break;
    case PlayMode::loop_all:
        next = PlayMode::single;
        break;
    }
    play_mode = next;
    const ModeLook& look = look_of(next);
    transport->set_play_mode_look(QString::fromUtf8(look.text), QString::fromLatin1(look.text_colour),
                                  QString::fromLatin1(look.fill));
}

void DeckPanel::do_prev()
{
    // The thread works on its own copy of deck and does not capture this, so it never touches the
    // panel; the selection moves at once, without waiting for the deck call.
    std::thread([deck = deck] { deck->goto_backward(); }).detach();
    select_prev();
}

void DeckPanel::do_next()
{
    std::thread([deck = deck] { deck->goto_forward(); }).detach();
    select_next();
}

void DeckPanel::do_rewind()
{
    // The sign sets the direction: do_fast_forward sends the same value as a positive number.
    deck->shuttle(-200);
    _update_transport_label(QStringLiteral("◀◀ REW"), colour::PASSING);
}

void DeckPanel::do_fast_forward()
{
    deck->shuttle(200);
    _update_transport_label(QStringLiteral("▶▶ F FWD"), colour::PASSING);
}

void DeckPanel::do_record()
{
    // Any answer but yes leaves both the deck and the label as they were.
    if (!MessageBox::ask_yes_no(this, QStringLiteral("Record"),
                                QStringLiteral("Start recording on %1?").arg(deck_name)))
        return;
    deck->record();
    _update_transport_label(QStringLiteral("⏺ RECORDING"), colour::ALERT);
}

// Sorts a "stopped" into the user's own stop, the end of a clip, or a stop with nothing playing;
// other statuses only change the label, and a missing or unlisted one changes nothing.
void DeckPanel::_handle_transport_info(const ReplyFields& info)
{
    auto it = info.find("status");
    const std::string status = it == info.end() ? std::string() : to_lower(it->second);
    if (status == "stopped") {
        if (_user_stopped) {
            // The flag covers one notification; the pause state and the clip set by stop() are
            // kept for a resume.
            _user_stopped = false;
            if (_is_paused)
                _update_transport_label(QStringLiteral("⏸ PAUSED"), colour::PASSING);
            else
                _update_transport_label(QStringLiteral("STOPPED"), colour::QUIET);
            return;
        }
        // A start time still set here means the clip ended without stop() being called, so the
        // play state is cleared as a whole.
        if (play_start_time) {
            bool queue_was_playing = queue_mode && queue_position >= 0;
            play_start_time.reset();
            current_playing_clip.reset();
            _is_paused = false;
            _highlight_playing();
            app->set_playing_deck(std::nullopt);
            if (queue_was_playing) {
                // Returns before the STOPPED label is set, so it does not show between two queue
                // entries.
                after(100, this, [this] { _queue_play_next(); });
                return;
            }
        }
        _update_transport_label(QStringLiteral("STOPPED"), colour::QUIET);
        return;
    }
    for (const auto& look : STATUS_LOOKS) {
        if (status == look.status) {
            _update_transport_label(QString::fromUtf8(look.text), QString::fromLatin1(look.colour));
            return;
        }
    }
}
