/*
 * Presents a play queue as a flat list for Qt views, holding its own copy of the entries with
 * their parsed durations and missing flags in parallel vectors. sync() compares a new queue with
 * that copy and announces just the rows that differ, then refreshes the rows whose mark may have
 * moved. The deck's clip list and the mouse hover arrive separately, and data() combines all of
 * these for each role.
 */
#include "ui/deck/QueueListModel.h"

#include "core/Utf8Text.h"
#include "ui/deck/ClipListModel.h"
#include "ui/deck/RunningTime.h"

#include <algorithm>

// For display only: the shortened text can be the same for two clips, so comparisons use the
// entry's full name.
QString QueueListModel::row_name(const std::string& name)
{
    // Text-direction controls shown as marks: a name cannot pose as another clip.
    return QString::fromStdString(shown_name(name)).trimmed().left(30);
}

bool QueueListModel::_is_missing(const ClipEntry& entry) const
{
    // An empty deck list counts as not known yet, so no entry is flagged until clips have arrived.
    return !_deck_names.empty() && !_deck_name_set.count(entry.name);
}

void QueueListModel::_changed(int row)
{
    // Rows outside the list are ignored, which lets callers pass -1 or a position one past the end
    // unchecked.
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row), index(row));
}

// Trims the equal rows at both ends and treats what lies between as the change. Going from A B C D
// to A C D gives prefix 1 and suffix 2, so gone is 1, came is 0, and only row 1 is removed.
void QueueListModel::sync(const std::vector<ClipEntry>& entries, int position, bool mode, std::optional<int> selected)
{
    const size_t old_size = _entries.size();
    const size_t new_size = entries.size();
    const size_t shorter = std::min(old_size, new_size);
    size_t prefix = 0;
    while (prefix < shorter && _entries[prefix] == entries[prefix])
        ++prefix;
    size_t suffix = 0;
    // Bounded by what the prefix left over, so no row is counted at both ends: A A becoming A has
    // prefix 1 and suffix 0, not 1 and 1.
    while (suffix < shorter - prefix && _entries[old_size - 1 - suffix] == entries[new_size - 1 - suffix])
        ++suffix;
    const size_t gone = old_size - prefix - suffix;
    const size_t came = new_size - prefix - suffix;
    const auto first = static_cast<int>(prefix);

    if (gone == came && gone > 0) {
        // Entries swapped or replaced in place: the rows stay, their content changes.
        for (size_t i = prefix; i < prefix + came; ++i) {
            _entries[i] = entries[i];
            _seconds[i] = parse_duration(entries[i].duration);
            _missing[i] = _is_missing(entries[i]);
        }
        emit dataChanged(index(first), index(first + static_cast<int>(came) - 1));
    } else {
        if (gone > 0) {
            // Qt takes an inclusive last row, hence the - 1, and the vectors may change only
            // between the begin and end calls.
            beginRemoveRows({}, first, first + static_cast<int>(gone) - 1);
            const auto at = static_cast<std::ptrdiff_t>(prefix);
            const auto to = static_cast<std::ptrdiff_t>(prefix + gone);
            _entries.erase(_entries.begin() + at, _entries.begin() + to);
            _seconds.erase(_seconds.begin() + at, _seconds.begin() + to);
            _missing.erase(_missing.begin() + at, _missing.begin() + to);
            endRemoveRows();
        }
        if (came > 0) {
            beginInsertRows({}, first, first + static_cast<int>(came) - 1);
            const auto at = static_cast<std::ptrdiff_t>(prefix);
            const auto from = entries.begin() + at;
            _entries.insert(_entries.begin() + at, from, from + static_cast<std::ptrdiff_t>(came));
            // Built aside first, so each parallel vector takes its new rows in one insertion.
            std::vector<double> seconds;
            std::vector<bool> missing;
            for (auto it = from; it != from + static_cast<std::ptrdiff_t>(came); ++it) {
                seconds.push_back(parse_duration(it->duration));
                missing.push_back(_is_missing(*it));
            }
            _seconds.insert(_seconds.begin() + at, seconds.begin(), seconds.end());
            _missing.insert(_missing.begin() + at, missing.begin(), missing.end());
            // Views may ask for data as soon as this returns, so all three vectors must have equal
            // length by now.
            endInsertRows();
        }
    }

    const int old_position = _position;
    const auto old_selected = _selected;
    const bool old_mode = _mode;
    _position = position;
    _mode = mode;
    _selected = selected;
    // A mark depends on the position, the row after it and the pick, so both the rows losing a
    // mark and those gaining one are announced. This runs after the row changes, so old numbers
    // may lie outside the list.
    if (old_position != position || old_mode != mode || old_selected != selected) {
        for (int row :
             {old_position, old_position + 1, old_selected.value_or(-1), position, position + 1, selected.value_or(-1)})
            _changed(row);
    }
}

void QueueListModel::set_deck_clips(const std::vector<ClipEntry>& clips)
{
    // The same list shown again (a search over it) changes nothing: one pass of comparisons.
    if (clips.size() == _deck_names.size()
        && std::equal(clips.begin(), clips.end(), _deck_names.begin(),
                      [](const ClipEntry& clip, const std::string& name) { return clip.name == name; }))
        return;
    // The vector keeps the order for the comparison above, while the set makes the lookup for each
    // entry quick. A list with the same names in another order is therefore taken as new.
    _deck_names.clear();
    _deck_name_set.clear();
    for (const auto& clip : clips) {
        _deck_names.push_back(clip.name);
        _deck_name_set.insert(clip.name);
    }
    for (size_t i = 0; i < _entries.size(); ++i)
        _missing[i] = _is_missing(_entries[i]);
    // With no entries there is no valid first or last index to announce.
    if (!_entries.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {MissingRole});
}

void QueueListModel::set_hover(std::optional<int> row, HoverPart part)
{
    if (row == _hover && part == _hover_part)
        return;
    const auto old = _hover;
    _hover = row;
    // Without a row the part is reset, so no stale part remains for the next comparison.
    _hover_part = row ? part : NoPart;
    _changed(old.value_or(-1));
    // Moving between parts of one row has already been announced by the call above.
    if (row != old)
        _changed(row.value_or(-1));
}

// The order of the tests is the priority: with queue mode on and position 2, row 3 is Next even
// when it is also picked. With the mode off, only the pick shows.
QueueListModel::Mark QueueListModel::mark(int row) const
{
    if (_mode && row == _position)
        return Current;
    // Without the check for 0, a position of -1 would mark row 0 as next.
    if (_mode && _position >= 0 && row == _position + 1)
        return Next;
    if (_selected == row)
        return Picked;
    return Plain;
}

bool QueueListModel::missing(int row) const
{
    return row >= 0 && row < rowCount() && _missing[static_cast<size_t>(row)];
}

double QueueListModel::remaining_seconds(int position) const
{
    double total = 0;
    // Counts the entry at position in full, however far it has played; -1 starts from the first
    // row. Durations of 10, 20 and 30 s with position 1 give 50.
    for (size_t i = static_cast<size_t>(std::max(position, 0)); i < _seconds.size(); ++i)
        total += _seconds[i];
    return total;
}

int QueueListModel::rowCount(const QModelIndex& parent) const
{
    // List rows have no children, so a valid parent reports none.
    return parent.isValid() ? 0 : static_cast<int>(_entries.size());
}

QVariant QueueListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const ClipEntry& entry = _entries[static_cast<size_t>(row)];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row_name(entry.name);
    case DurationRole:
        return ClipListModel::shown_duration(entry);
    case MarkRole:
        // Passed as a plain integer, which a delegate can read from the QVariant without a
        // registered enum type.
        return static_cast<int>(mark(row));
    case MissingRole:
        return missing(row);
    case HoverRole:
        // Only the hovered row reports a part; the others answer NoPart.
        return _hover == row ? static_cast<int>(_hover_part) : static_cast<int>(NoPart);
    default:
        return {};
    }
}
