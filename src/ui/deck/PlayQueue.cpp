/*
 * Keeps the queue's order, position and picked entry consistent while entries are added, moved and
 * removed. Position and pick are plain indexes into the list, so each edit that shifts entries has
 * to adjust or drop them. A caller starts from start_index(), records what plays with
 * set_position(), and asks advance() when it ends.
 */
#include "ui/deck/PlayQueue.h"

#include <utility>

void PlayQueue::add(ClipEntry entry)
{
    _entries.push_back(std::move(entry));
}

void PlayQueue::clear()
{
    _entries.clear();
    _position = -1;
    _selected.reset();
}

void PlayQueue::toggle_mode()
{
    _mode = !_mode;
    if (_mode && !_entries.empty() && _position == -1)
        _position = 0;
}

void PlayQueue::select(int index)
{
    _selected = index;
}

void PlayQueue::remove(int index)
{
    if (!_valid(index))
        return;
    _entries.erase(_entries.begin() + index);
    // Removing entry 2 of 3 while it is current leaves size 2 and position 1; removing the sole
    // entry gives -1, which again means none.
    if (_position >= size())
        _position = size() - 1;
    else if (_position > index)
        --_position;
    // The index could now name a different entry, so the pick is dropped.
    _selected.reset();
}

void PlayQueue::move_up()
{
    if (!_selected || !_valid(*_selected) || *_selected == 0)
        return;
    int i = *_selected;
    std::swap(_entries[static_cast<size_t>(i)], _entries[static_cast<size_t>(i - 1)]);
    // The neighbour swapped down may be the current entry, so both directions are followed.
    if (_position == i)
        _position = i - 1;
    else if (_position == i - 1)
        _position = i;
    _selected = i - 1;
}

void PlayQueue::move_down()
{
    if (!_selected || !_valid(*_selected) || *_selected == size() - 1)
        return;
    int i = *_selected;
    std::swap(_entries[static_cast<size_t>(i)], _entries[static_cast<size_t>(i + 1)]);
    if (_position == i)
        _position = i + 1;
    else if (_position == i + 1)
        _position = i;
    _selected = i + 1;
}

std::optional<int> PlayQueue::start_index() const
{
    if (_entries.empty())
        return std::nullopt;
    return _position == -1 ? 0 : _position;
}

void PlayQueue::set_position(int index)
{
    if (_valid(index))
        _position = index;
}

std::optional<int> PlayQueue::advance()
{
    // Only names the next index, leaving the position for set_position(); from -1 it names entry
    // 0.
    if (_position + 1 < size())
        return _position + 1;
    _position = -1;
    return std::nullopt;
}
