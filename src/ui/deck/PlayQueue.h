#pragma once

#include "protocol/ReplyParsing.h"

#include <optional>
#include <vector>

// A deck's play queue: the entries in order, the entry playing or next to play, whether
// queue mode is on, and the entry picked in the list. Rules only; the controller plays.
class PlayQueue {
public:
    const std::vector<ClipEntry>& entries() const { return _entries; }
    bool empty() const { return _entries.empty(); }
    int size() const { return static_cast<int>(_entries.size()); }
    // The entry playing or next to play; -1 when none is.
    int position() const { return _position; }
    bool mode() const { return _mode; }
    std::optional<int> selected() const { return _selected; }

    void add(ClipEntry entry);
    void clear();
    // Turning the mode on points at the first entry when none was.
    void toggle_mode();
    void select(int index);
    // Keeps the position on the entry it named, or on the last entry when that one went.
    void remove(int index);
    // Moves the picked entry; the position follows the entry it named.
    void move_up();
    void move_down();
    // The entry a start plays: the current one, or the first.
    std::optional<int> start_index() const;
    void set_position(int index);
    // After an entry ended: the next index to play, or none when the queue is done (the
    // position then returns to -1).
    std::optional<int> advance();

private:
    bool _valid(int index) const { return index >= 0 && index < size(); }

    std::vector<ClipEntry> _entries;
    int _position = -1;
    bool _mode = false;
    std::optional<int> _selected;
};
