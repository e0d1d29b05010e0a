#pragma once

#include "core/ClipClock.h"
#include "core/TransportStatus.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A deck's clip time as the feed carries it: the panel's clock, from the deck's own time.
using DeckClock = ClipClock;


// single, loop_clip, loop_all: the names the prepared-work file uses too.
enum class LoopMode { single, loop_clip, loop_all };
std::string_view loop_mode_name(LoopMode mode);

struct DeckClip {
    std::string name;
    int id = 0; // the deck's clip id at the time: ids move when files come or go
    bool operator==(const DeckClip&) const = default;
};

struct DeckQueueState {
    bool mode = false;
    int position = -1; // the entry playing or next to play, -1 for none
    int length = 0;
    std::optional<std::string> next; // the entry that plays after the current one
    bool operator==(const DeckQueueState&) const = default;
};

// One deck as button panels see it in /decks and /events.
struct DeckState {
    int number = 0; // the deck=N of the API
    std::string name;
    std::string address;
    bool connected = false;
    // The number of the group's leader for a deck of a group, the leader itself included.
    std::optional<int> group;
    // How many frames a follower playing with its leader is ahead of it (behind when
    // negative); none for any other deck or while they play different clips.
    std::optional<int> drift_frames;
    std::optional<std::string> model;
    std::optional<int> slot;
    std::optional<DeckClip> clip; // the clip on air while playing, else the selected one
    TransportStatus status = TransportStatus::stopped;
    // Stopped by a first Stop in the middle of a clip, which the next Play resumes.
    bool paused = false;
    int speed = 100; // percent of normal
    LoopMode loop = LoopMode::single;
    std::optional<double> duration; // the clip's length in seconds, when known
    DeckClock clock;
    // The deck's timecode rate: the times' texts are counted in its frames.
    int fps = 25;
    bool drop_frame = false;
    DeckQueueState queue;
    std::optional<std::int64_t> free_recording_time; // seconds, when the deck said
    int shared_clients = 0; // other controllers driving the deck through our connection
    // What /status says of the deck: whether the panel shows a play, and the clip it names
    // (the clip timed, else the one selected). Not part of /decks.
    bool playing = false;
    std::optional<std::string> status_clip;
    bool operator==(const DeckState&) const = default;
};
