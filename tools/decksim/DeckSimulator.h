#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Everything the simulated deck can be told at construction. The misbehaviour
// fields can also be changed while it runs, through DeckSimulator's setters.
struct DeckSimOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 9993; // 0 picks a free port; see DeckSimulator::port()
    // Holds one folder per slot: ssd1, ssd2, ... A missing folder is an empty slot.
    std::filesystem::path media_root;
    std::string model = "HyperDeck Studio HD Mini";
    std::string unique_id = "7c2e0d1f4a96"; // 12 hex digits
    int slot_count = 2;
    bool report_slot_count = true; // older decks leave "slot count" out of device info
    double time_scale = 1.0; // playback runs this many times faster than real time
    bool single_client = false; // a second client gets "120 connection rejected"
    bool legacy_clip_lines = false; // "{id}: {name} {duration}" instead of adding the start timecode
    bool free_recording_time_field = false; // slot info also sends "free recording time"
    std::string default_clip_duration = "00:00:10:00"; // for files missing from a slot's .durations
    std::int64_t slot_capacity_seconds = 36000; // disk size, for the recording time left
    // What it reports in transport and slot info and the rate its timeline counts at:
    // "1080p2997" counts 30 a second drop-frame, written "HH:MM:SS;FF"; "2160p60" counts 60.
    // Every timecode it reads or writes, the .durations manifests' included, is at this rate.
    std::string video_format = "1080p25";
    // False for older firmware: a notify naming "display timecode" is refused with
    // "101 unsupported parameter", and clients must poll transport info instead.
    bool display_timecode_notify = true;
    // 0: a display timecode block for every frame of real time while the transport moves;
    // N: at most one every N milliseconds, as decks that send a few a second do.
    int display_timecode_interval_ms = 0;
    // As a server library that takes each read from its socket for one command: a read that
    // holds more than one (a second command, or the start of one after the first) is answered
    // "100 syntax error" and the connection is closed. One command split over several reads,
    // and a block command with its lines in one read, are taken. A client that writes each
    // command only after the answer to the one before never meets it.
    bool one_command_per_packet = false;

    // Misbehaviour. The three "next reply" faults fire once, then disarm.
    bool no_greeting = false;
    bool close_mid_reply = false; // cut the next multi-line reply in half and close the connection
    bool garbage_reply = false; // send random non-UTF-8 bytes instead of the next reply
    bool endless_reply = false; // the next multi-line reply never reaches its blank line
    int endless_line_interval_ms = 100; // pace of the never-ending reply's lines
    int slow_reply_ms = 0; // delay before every reply
    int stall_ms = 0; // from start(): read everything, send nothing for this long
};

// A HyperDeck-style deck on a TCP port, driven by text commands. Used by tests
// and demos in place of real hardware. Thread-safe: every public member may be
// called from any thread while the deck runs.
class DeckSimulator {
public:
    using Clock = std::chrono::steady_clock;

    struct ReceivedLine {
        Clock::time_point at; // when the deck's session read it
        // When the deck's network stack took it in (the kernel's stamp on its segment), so
        // without the session thread's own wake-up; at when the kernel gave none.
        Clock::time_point arrived;
        int connection = 0; // numbered from 1 in accept order, not reused across restarts
        std::string text; // as received, CR/LF removed
    };

    struct TransportState {
        std::string status; // preview, stopped, play, forward, rewind, jog, shuttle, record
        int speed = 0;
        int slot_id = 1;
        int clip_id = 0; // 0 when the slot's timeline is empty
        bool single_clip = false;
        bool loop = false;
        std::string timecode; // HH:MM:SS:FF on the slot's timeline, HH:MM:SS;FF counted drop-frame
        std::string video_input;
        std::optional<std::string> playrange_in;
        std::optional<std::string> playrange_out;
        // Where the play head is at the instant of the call, to a fraction of a frame, in
        // frames of the timeline counted at `fps` (`drop_frame`: the text skips numbers).
        double position_frames = 0;
        int fps = 25;
        bool drop_frame = false;
        std::string video_format;
    };

    struct SampleClip {
        std::string name;
        std::string duration = "00:00:10:00"; // at the rate of make_sample_media's video format
    };

    // What a front-panel action did: nothing when it acted, else why not, as the deck's error
    // reply to the matching command reads ("109 out of range").
    using PanelResult = std::optional<std::string>;

    // Throws std::invalid_argument for an unusable option (bad timecode, slot count < 1).
    explicit DeckSimulator(DeckSimOptions options = {});
    ~DeckSimulator(); // stops
    DeckSimulator(const DeckSimulator&) = delete;
    DeckSimulator& operator=(const DeckSimulator&) = delete;

    // Binds and starts serving; throws std::runtime_error if the address cannot be bound.
    // After stop(), start() again binds the same port the first start() got.
    void start();
    // Closes the listener and every connection and joins all threads. Idempotent.
    void stop();
    bool running() const;

    std::uint16_t port() const; // the bound port, or the configured one before start()
    std::string address() const;
    DeckSimOptions options() const;

    int client_count() const;
    bool wait_for_client_count(int count, std::chrono::milliseconds timeout) const;
    // Closes every client connection (the listener stays), like a deck that drops off the network.
    void drop_all_connections();
    // For `duration` from now every new connection is closed at once, without a greeting, as
    // by a deck that is rebooting; open connections are left alone. Zero ends a refusal.
    void refuse_connections_for(std::chrono::milliseconds duration);
    bool refusing_connections() const;

    // Every line received from every client, in arrival order.
    std::vector<ReceivedLine> received() const;
    // True if any received line contains `text`.
    bool received_contains(const std::string& text) const;
    bool wait_for_received(const std::string& text, std::chrono::milliseconds timeout) const;
    void clear_received();

    TransportState transport_state() const;

    // The deck's own buttons, or another controller: each moves the transport as the matching
    // command would and tells the sessions that asked, with no command from them.
    // Plays on from the play head at `speed` percent, through the timeline, without looping.
    [[nodiscard]] PanelResult panel_play(int speed = 100);
    [[nodiscard]] PanelResult panel_stop();
    // To a timecode on the timeline at the deck's rate; a playing deck plays on from there.
    [[nodiscard]] PanelResult panel_seek(const std::string& timecode);
    // To the first frame of a clip; a playing deck plays on from there.
    [[nodiscard]] PanelResult panel_goto(int clip_id);
    // A new speed for the play under way; refused when the deck is not playing.
    [[nodiscard]] PanelResult panel_speed(int speed);
    // The play under way loops the whole timeline, or stops at its end; refused when the deck
    // is not playing.
    [[nodiscard]] PanelResult panel_loop(bool on);

    // Misbehaviour switches, effective for the next connection or reply.
    void set_no_greeting(bool on);
    void set_single_client(bool on);
    void set_close_mid_reply(bool armed);
    void set_garbage_reply(bool armed);
    void set_endless_reply(bool armed);
    void set_slow_reply_ms(int ms);
    // Starts a stall of `ms` from now (0 ends one); nothing is sent while it lasts.
    void set_stall_ms(int ms);
    bool stalled() const;
    // Hangs every connection (nothing read, nothing sent, connections kept) until resumed;
    // then what arrived meanwhile is answered, late.
    void set_hung(bool on);
    // The model and slot count it reports from now on, as after a swap or an update.
    void set_identity(const std::string& model, int slot_count);
    bool hung() const;

    // Fills root/ssd1 .. root/ssd{slots} with placeholder files for `clips` and
    // records their durations in each folder's .durations manifest, as timecodes at the
    // rate of `video_format`: use the deck's.
    static void make_sample_media(const std::filesystem::path& root, int slots, const std::vector<SampleClip>& clips,
                                  const std::string& video_format = "1080p25");

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
