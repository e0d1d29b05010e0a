/*
 * Keeps the full list and the filtered rows apart, so that a search can be changed without reading
 * the deck again. load replaces just the full list and the query; the shown rows stay as they were
 * until filter, show or clear_shown is called.
 */
#include "ui/deck/ClipRows.h"

#include <utility>

std::optional<ClipEntry> ClipRows::at(std::optional<int> row) const
{
    if (!row || *row < 0 || *row >= static_cast<int>(_shown.size()))
        return std::nullopt;
    return _shown[static_cast<size_t>(*row)];
}

std::optional<int> ClipRows::row_of(const std::string& name) const
{
    // With two clips of one name, the first shown row wins.
    for (size_t row = 0; row < _shown.size(); ++row) {
        if (_shown[row].name == name)
            return static_cast<int>(row);
    }
    return std::nullopt;
}

void ClipRows::clear_shown()
{
    _shown.clear();
    _selected.reset();
}

void ClipRows::_keep(std::vector<ClipEntry> list)
{
    _clips = std::move(list);
    _names_lower.clear();
    _names_lower.reserve(_clips.size());
    for (const auto& clip : _clips)
        _names_lower.push_back(QString::fromStdString(clip.name).toLower());
}

void ClipRows::load(std::vector<ClipEntry> list)
{
    _query.clear();
    _keep(std::move(list));
}

bool ClipRows::adopt(std::vector<ClipEntry> list)
{
    if (list == _clips)
        return false;
    // Copied out before the lists change, because a row number means nothing in the new ones. A
    // selected clip that moves from row 4 to row 6 is selected at 6; one deleted or hidden by the
    // search leaves no selection.
    const auto selected = at(_selected);
    const auto playing = at(_playing);
    _keep(std::move(list));
    _filter_into(_query);
    _selected = selected ? row_of(selected->name) : std::nullopt;
    _playing = playing ? row_of(playing->name) : std::nullopt;
    return true;
}

void ClipRows::filter(const QString& text)
{
    _query = text.toLower().trimmed();
    _filter_into(_query);
    _selected.reset();
}

void ClipRows::_filter_into(const QString& query)
{
    _shown.clear();
    for (size_t i = 0; i < _clips.size(); ++i) {
        if (trim(_clips[i].name).empty())
            continue;
        if (query.isEmpty() || _names_lower[i].contains(query))
            _shown.push_back(_clips[i]);
    }
}

void ClipRows::show(const std::vector<ClipEntry>& list)
{
    // Built aside, so that a caller may pass shown() itself: clearing _shown first would empty the
    // list being read.
    std::vector<ClipEntry> rows;
    for (const auto& clip : list) {
        if (!trim(clip.name).empty())
            rows.push_back(clip);
    }
    _shown = std::move(rows);
    _selected.reset();
}
