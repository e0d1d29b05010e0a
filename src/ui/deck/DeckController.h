#pragma once

#include "device/DeckReports.h"
#include "device/HyperDeck.h"
#include "ui/deck/ClipLookup.h"
#include "ui/deck/ClipRows.h"
#include "ui/deck/CueSequencer.h"
#include "ui/deck/CuedRange.h"
#include "ui/deck/DeckTimeline.h"
#include "ui/deck/DeckWorkers.h"
#include "ui/deck/LinkKeeper.h"
#include "ui/deck/PlayQueue.h"
#include "ui/deck/PlayState.h"
#include "ui/deck/TimelineRange.h"
#include "ui/kit/ReportPump.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ClipUpload;
class GroupRelease;
class GroupStart;
class Mailbox;
class TransportPoller;

// One deck's state and rules, without widgets: the clip list and selection, the queue,
// speed and input, the link, and the glue between the parts that keep the play
// (PlayState), the steps from a press to its play command (CueSequencer), the in/out range
// (CuedRange) and the deck's workers (DeckWorkers). Views listen to its signals.
class DeckController : public QObject {
    Q_OBJECT
public:
    // How long the deck needs a cue to settle before the play command.
    static constexpr int CUE_SETTLE_MS = 150;

    // The waits the panel gives the deck and its view: a selected slot to mount before its
    // list is read, a fresh list's view to settle before a click on it cues, and the shown
    // rows before the first is selected. Tests shorten them; the program keeps these.
    struct Waits {
        int slot_mount_ms = 500;
        int list_settle_ms = 300;
        int first_row_ms = 150;
    };

    DeckController(QString deck_name, std::shared_ptr<HyperDeck> deck, QObject* parent = nullptr);
    ~DeckController() override;

    void set_waits(Waits waits) { _waits = waits; }

    const QString& deck_name() const { return _deck_name; }
    const std::shared_ptr<HyperDeck>& deck() const { return _deck; }

    // The link, as shown.
    bool online() const { return _online; }
    void set_connected(bool ok);
    void apply_device_info(const DeviceInfo& info);
    int slot_count() const { return _slot_count; }
    const QString& current_slot() const { return _current_slot; }
    // Connects on the strand, then lists the clips of slot. A deck that does not come, or
    // goes later, is tried again by itself.
    void open_session(const QString& slot);
    // The operator's Reconnect: at once, and a failure is shown.
    void reconnect();
    // Shows the deck offline once its channel failed.
    void check_link();
    const LinkKeeper& link() const { return *_link; }

    // Clip browser.
    void load_clips();
    // Reads the list again and shows it, keeping the search, the selection and the playing
    // row where their clips are still listed: after an upload or a delete of this program.
    void refresh_clips();
    // A list arrived from the deck: keeps it, clears the search and shows it.
    void show_loaded_clips(std::vector<ClipEntry> list);
    void switch_to_slot(const QString& slot_id);
    void filter_clips(const QString& query);
    // Shows list as the clip rows: the whole list, or a search's matches.
    void render_clips(const std::vector<ClipEntry>& list);
    // Selects a shown row and, with cue, cues it, unless the deck plays: then the row is only
    // what plays next. select_next/prev step from the selected row the same way (browsing).
    void select_clip(int index, bool cue = true);
    void select_next();
    void select_prev();
    const std::vector<ClipEntry>& clips() const { return _rows.all(); }
    const std::vector<ClipEntry>& filtered_clips() const { return _rows.shown(); }
    std::optional<int> selected_clip_index() const { return _rows.selected(); }
    std::optional<ClipEntry> selected_clip() const { return _rows.at(_rows.selected()); }
    // A row click right after a list is shown only selects: the view may still be settling.
    bool suppress_select() const { return _suppress_select; }

    // Transport.
    void do_play();
    void stop();
    // This deck was sent "stop" ahead of the window (an HTTP Stop): until the caller clears it
    // again (nothing), stop() sends another only if a command of ours went after that one.
    void stop_sent_ahead(std::optional<HyperDeck::CommandMark> mark);
    void cycle_play_mode();
    void set_play_mode(PlayMode mode);
    // Previous/next clip: while the deck plays, a skip on air from the clip on air; else
    // as select_prev/next.
    void do_prev();
    void do_next();
    void do_rewind();
    void do_fast_forward();
    // Starts recording; the view has asked the operator first.
    void record();
    PlayMode play_mode() const { return _play.mode(); }
    int play_speed() const { return _play.speed(); }
    std::optional<double> play_start_time() const { return _play.started_at(); }
    // Seconds into the clip on air at `at`, from the deck's own time where it reports it;
    // nothing while nothing plays.
    std::optional<double> clip_elapsed(DeckTimeline::Clock::time_point at) const;
    // The clip time as a line through time, for the state feed; standing at 0 when idle.
    ClipClock clip_clock() const;
    // The deck's transport as it last told it.
    const DeckTimeline& timeline() const { return _play.timeline(); }
    // Asked for the deck's transport info, because it does not send its display timecode.
    bool polling_transport() const;
    std::optional<int> current_playing_clip() const { return _rows.playing(); }
    double clip_duration_secs() const { return _play.clip_duration(); }
    bool is_paused() const { return _play.paused(); }
    bool user_stopped() const { return _play.stopping(); }
    // True between a Play and the play command it waits for: the clip's lookup and its cue.
    bool play_pending() const { return _cues.pending(); }
    // The clip called name was cued on this connection and the deck has said since that it
    // stands at its first frame: its Play goes out at once.
    bool cued_at_start(const std::string& name) const { return _cues.cued_at_start(name); }
    QString transport_text() const;
    TransportShown transport_shown() const { return _play.shown(); }
    // The deck's transport notifications: handled on the UI thread.
    TransportCallback transport_callback();
    // A transport report from the deck, received at `at` (now when not given). A polled
    // answer repeats every field each time: only what changed is acted on.
    void handle_transport_info(const TransportInfo& info, std::optional<DeckTimeline::Clock::time_point> at = {},
                               bool polled = false);
    // The deck's display timecode notifications: handled on the UI thread.
    TimecodeCallback timecode_callback();
    void handle_display_timecode(const std::string& timecode, DeckTimeline::Clock::time_point at);
    // The deck's slot notifications (a slot's status or media changed): handled on the UI
    // thread, where a change to the panel's slot reads its list again.
    SlotCallback slot_callback();
    void handle_slot_info(const SlotInfo& info);

    // Play queue.
    const PlayQueue& queue() const { return _queue; }
    void queue_add(int row);
    void add_to_queue(ClipEntry entry);
    void clear_queue();
    void toggle_queue_mode();
    void queue_select(int index);
    void queue_remove(int index);
    void queue_move_up();
    void queue_move_down();
    void queue_play_at(int index);
    void queue_play_next();
    void queue_play_start();

    // In/out range, input and speed.
    void mark_point(bool in_point);
    void cue_in_out(const QString& in_tc, const QString& out_tc);
    void clear_in_out();
    // The range the operator cued, by its clip; none when none was cued or its in point lies
    // in no clip.
    const std::optional<ClipRange>& cued_range() const { return _range.range(); }
    // The marks as their clip holds them (the clip the in point lies in); none when the in
    // point lies in no clip.
    std::optional<ClipRange> range_of(const QString& in_text, const QString& out_text) const;
    // Puts back a range kept over a restart, shown where its clip lies now; on_deck when it
    // had been cued, so the deck may still hold it.
    void restore_range(const ClipRange& range, bool on_deck);
    void change_input(const QString& value);
    // The speed of the next play, in percent.
    void set_speed(int percent);

    // Playing with other decks. Who starts this deck's plays when it leads a group; none
    // plays it alone.
    void set_group_start(GroupStart* group) { _group = group; }
    enum class GroupCue { cued, missing, no_answer };
    // Cues the clip called name, as the deck lists it now, for a start together with other
    // decks: done runs once the deck answered the cue, or says why it is not cued. A later
    // press on this deck drops it unanswered.
    void cue_for_group(const std::string& name, std::function<void(GroupCue, const ClipEntry& found)> done);
    // Plays the clip cue_for_group found, its play line going out through release with the
    // group's (alone when none). False when a press since dropped the start.
    bool play_in_group(const ClipEntry& found, PlayMode mode, int speed, const std::shared_ptr<GroupRelease>& release);
    // Takes a paused play up again, its line through release; false when nothing is paused.
    bool resume_play(PlayMode mode, int speed, const std::shared_ptr<GroupRelease>& release);
    // Selects the shown row of the clip called name and cues it, as a click on it would; a
    // clip the search hides is cued without a row. False when the deck does not list it.
    bool cue_named(const std::string& name);
    // Drops a start still waiting for its cue.
    void drop_pending_start() { _cancel_pending_start(); }
    // The clip playing now by its name; none while stopped or paused.
    std::optional<std::string> on_air() const;
    // The clip the running time is timing while a play is shown, as the deck lists it,
    // whatever the list's search shows.
    std::optional<ClipEntry> timed_clip() const;
    // Joins another deck's play: cues the clip called name, as the deck lists it now, seeks
    // to into() seconds in (asked once the list is read) and plays it in mode at speed. A
    // deck lacking the clip says so; an into() of none, or a later press, plays nothing.
    void join_play(const std::string& name, std::function<std::optional<double>()> into, PlayMode mode, int speed);
    // Seeks the clip on air to seconds into it, playing on; false when nothing plays.
    bool seek_into(double seconds);

    // Says text on the panel's notice line, as the controller's own notices are said.
    void notify(const QString& text) { emit notice(text); }
    // Says on the notice line that this deck lists no clip of that name.
    void clip_missing(const std::string& name);

    // Deletes a clip over FTP on the strand; the view has asked the operator first.
    void delete_clip(const ClipEntry& clip);
    // Uploads the file at path into the panel's slot; false while an upload is under way.
    // The list is read again once it is in.
    bool upload(const QString& path);
    const ClipUpload& uploads() const { return *_upload; }


signals:
    void connection_changed(bool online);
    void device_info_changed(const QString& model);
    void slot_count_changed(int count);
    void slot_changed(const QString& slot_id);
    void clips_loading();
    // A new list arrived: the view clears its search.
    void clips_loaded();
    // The list could not be read (the deck did not send it whole); it is asked for again.
    void clips_not_read(const QString& text);
    // The shown (filtered) list changed.
    void clips_shown();
    void selection_changed(std::optional<int> index);
    // The selected or the playing row changed.
    void highlight_changed();
    // The deck went on air (a play started, the panel's or one it follows) or came off it.
    void on_air_changed(bool on_air);
    void transport_status_changed(const QString& text, const QString& colour);
    // The clip time jumped (a seek, a loop, another clip) or changed pace; not sent for the
    // steady reports that only confirm it.
    void clock_changed();
    void play_mode_changed(PlayMode mode);
    // How the deck itself plays (its loop flags, as it reported them) changed.
    void deck_mode_changed();
    void speed_changed(int speed);
    void queue_changed();
    void queue_mode_changed(bool on);
    void free_space_changed(const FreeSpace& free);
    void point_marked(bool in_point, const QString& timecode);
    void in_out_cleared();
    void delete_failed(const QString& clip_name);
    // A short message for the operator about the last action, e.g. a clip that is gone.
    void notice(const QString& text);
    // The deck is away and being tried again: what the panel shows until it is back.
    void link_retrying(const QString& text);
    void reconnect_started();
    void reconnect_failed(const QString& text);
    void reconnect_finished();
    // Online, and showing what the deck did while away (its slot, list and play): from here
    // on what the panel sends is newer than anything the deck reported before.
    void caught_up();
    // The operator's actions on this deck that the decks following it repeat.
    void cue_pressed(const std::string& name);
    void stop_pressed();
    void slot_pressed(const QString& slot_id);
    void input_pressed(const QString& input);
    void in_out_pressed(const QString& in_tc, const QString& out_tc);
    void delete_pressed(const std::string& name);

private:
    void _fetch_slot_info();
    void _came_online(const std::optional<DeviceInfo>& info, bool first);
    void _went_offline();
    // After a connect: shows what the deck does (its slot, its list, the clip it plays and
    // how far in) without sending it anything that changes what it does.
    void _follow_deck(bool first);
    // Carries out what the play state said follows.
    void _apply(const PlayState::Follow& follow);
    // The deck plays something the panel did not start (its front panel, another
    // controller, a loop on to the next clip): shows that clip on air and times it.
    void _follow_deck_play();
    // Times the clip on air from its start, `into` seconds in.
    void _time_clip(const ClipEntry& clip, double into, int speed);
    // A clip length at the deck's rate, in seconds.
    double _seconds_of(const std::string& timecode) const;
    void _update_polling();
    void _show(TransportShown shown);
    // A wind or a record: the deck moves, and the status line says how.
    void _move(DeckCommand command, TransportShown shown);
    // Through release when given, so that it leaves with the group's play lines.
    void _send_play(const Play& play, const std::shared_ptr<GroupRelease>& release);
    void _transport_info(const TransportInfo& info, DeckTimeline::Clock::time_point at, bool polled);
    // Tells the feed when the deck's own time moved the clock by more than a frame.
    void _clock_moved(std::optional<double> was, std::optional<double> is);
    // A display timecode past the timed clip's end was ignored.
    void _beyond_clip(const std::string& timecode);
    void _select_slot(const QString& slot_id);
    // Selects a shown row and, with cue, cues it even while the deck plays.
    void _select(int index, bool cue);
    // Puts the clip step rows from the clip on air on air.
    void _skip(int step);
    // Cues clip on the deck, as a click on its row does once the row is selected.
    void _cue_clip(const ClipEntry& clip);
    // Cues clip by its name, as the deck lists it now, then cued(found) runs. A clip no
    // longer listed, or a deck that does not answer, cues nothing and says so. A later cue
    // or transport action drops a lookup still under way.
    void _cue(const ClipEntry& clip, std::function<void(const ClipEntry& found)> cued);
    void _cue_looked_up(const ClipEntry& clip, std::optional<std::vector<ClipEntry>> list,
                        const std::function<void(const ClipEntry& found)>& cued);
    // Begins a start on the deck's clip of that name, as another deck asks it: the list is
    // read afresh (and shown), then found(listed, clip) runs; listed is false when the deck
    // did not answer. A later cue or transport action drops a lookup still under way.
    void _start_named(const std::string& name, std::function<void(bool listed, std::optional<ClipEntry> clip)> found);
    // A start waits for its cue: a pause or a stop waiting for its answer is over.
    void _begin_start();
    // The start waiting came to nothing.
    void _start_dropped();
    // Drops a start or a cue still waiting: the operator pressed something else.
    void _cancel_pending_start();
    void _play_clip_now(std::optional<int> row, const ClipEntry& clip, PlayMode mode, int speed,
                        const std::shared_ptr<GroupRelease>& release = nullptr);
    // Sets or clears the deck's range before clip is cued for a play: only the range's own
    // clip plays it.
    void _range_for(const ClipEntry& clip);
    // Shows the cued range's marks where its clip lies on the timeline now.
    void _show_range_where_it_lies();
    // Confirms or drops the cued clip by the deck's latest reports.
    void _check_cued();
    // Says the list was not read and asks for it again after a while.
    void _clips_not_read();
    // Handles what the deck reported since the last take, merged (the report pump's run).
    void _take_reports();
    // Takes a list read from the deck, keeping the search, selection and playing row.
    void _adopt_list(std::vector<ClipEntry> list);
    // Tells the views of new shown rows, and selects the first once the view settled.
    void _shown_changed();

    const QString _deck_name;
    const std::shared_ptr<HyperDeck> _deck;
    std::optional<HyperDeck::CommandMark> _stop_ahead;
    std::shared_ptr<Mailbox> _mailbox;
    DeckWorkers _workers;
    const std::shared_ptr<DeckReports> _reports = std::make_shared<DeckReports>();
    // Tells the window's report pump, from the deck's reader, that reports wait here.
    const ReportPump::Wake _wake_reports = ReportPump::shared()->waker();
    // A list read after a slot report is under way; another is wanted after it.
    bool _refreshing = false;
    bool _refresh_again = false;
    // Reads of the list that failed in a row; 0 once one came.
    int _list_attempts = 0;
    ClipLookup _lookup;
    CueSequencer _cues;
    LinkKeeper* _link = nullptr;

    bool _online = false;
    int _slot_count = 2;
    QString _current_slot = QStringLiteral("1");

    ClipRows _rows;
    bool _suppress_select = false;
    Waits _waits;

    PlayState _play;
    TransportPoller* _poller = nullptr;
    ClipUpload* _upload = nullptr;
    // "Deck 2 did not answer: Play not carried out", shown while the deck is away.
    QString _not_carried_out;

    bool _beyond_clip_logged = false;

    CuedRange _range;

    PlayQueue _queue;
    GroupStart* _group = nullptr;
};
