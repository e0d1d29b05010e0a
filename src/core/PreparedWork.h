#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// What an operator prepared on a deck and would lose on a restart: the queue (clips by
// name, with their slot), the in and out marks, the play mode and the speed. Kept in a
// file of its own beside the configuration.
struct QueuedClip {
    std::string name;
    std::string slot;
    bool operator==(const QueuedClip&) const = default;
};

// The in/out marks as their clip holds them: the clip the in point lies in, and both points
// as timecodes into it. A range moves with its clip when files are added or removed.
struct MarkedRange {
    std::string clip;
    std::string in; // "00:00:05:00" into the clip
    std::string out;
    bool cued = false; // sent to the deck, which may still hold it
    bool operator==(const MarkedRange&) const = default;
};

struct DeckWork {
    std::vector<QueuedClip> queue;
    // The marks as the deck's timeline timecodes when they were saved; files written before
    // ranges were kept by clip hold only these.
    std::string in_point;
    std::string out_point;
    std::string play_mode = "single"; // single, loop_clip or loop_all
    int speed = 100;
    std::optional<MarkedRange> range = std::nullopt;
    bool operator==(const DeckWork&) const = default;
};

// By deck name ("Deck 1").
using PreparedWork = std::map<std::string, DeckWork>;

// "~/.spoolwise_state.json", or the path set below.
std::filesystem::path prepared_work_path();
// Another place for the file (tests keep it in their temporary folder); empty restores
// the home folder's.
void set_prepared_work_path(std::filesystem::path path);

struct PreparedWorkLoad {
    PreparedWork work;
    // Why the file could not be read; empty when it was, or when there was none. Such a
    // file is kept aside (see keep_aside) and logged, and nothing is restored.
    std::string problem;
    std::filesystem::path kept_as;
};

// Never fails and never throws.
PreparedWorkLoad load_prepared_work(const std::filesystem::path& path);
// Replaces the file in one step; the reason when it could not (logged), else empty.
std::string save_prepared_work(const std::filesystem::path& path, const PreparedWork& work);

std::string serialize_prepared_work(const PreparedWork& work);
// Nothing (and error set) when the text is not such a file.
std::optional<PreparedWork> parse_prepared_work(const std::string& text, std::string* error = nullptr);
