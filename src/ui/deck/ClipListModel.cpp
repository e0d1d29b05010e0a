/*
 * Feeds a clip list to a Qt view and tells the view what to repaint. A new list resets the whole
 * model, while highlight and hover changes signal just the rows they touch. A row's fill is not
 * stored: it is worked out from the selected and playing rows each time the view reads it.
 */
#include "ui/deck/ClipListModel.h"

#include "core/Utf8Text.h"

void ClipListModel::set_clips(std::vector<ClipEntry> clips)
{
    beginResetModel();
    _clips = std::move(clips);
    // These rows index the list just replaced, so they go with it; a caller that wants a highlight
    // sets it again after set_clips.
    _selected.reset();
    _playing.reset();
    _hover.reset();
    endResetModel();
}

void ClipListModel::_changed_rows(std::optional<int> a, std::optional<int> b)
{
    for (auto row : {a, b}) {
        if (row && *row >= 0 && *row < rowCount())
            emit dataChanged(index(*row), index(*row));
    }
}

void ClipListModel::set_highlight(std::optional<int> selected, std::optional<int> playing)
{
    auto old_selected = _selected;
    auto old_playing = _playing;
    _selected = selected;
    _playing = playing;
    // The old rows are signalled so that they lose their colour. The selected row is signalled
    // even when it stays the same, as its fill depends on the playing row too: with row 3
    // selected, playing going from none to 5 turns row 3 from Selected to Next.
    _changed_rows(old_selected, old_playing);
    _changed_rows(selected, playing);
}

void ClipListModel::set_hover_row(std::optional<int> row)
{
    if (row == _hover)
        return;
    auto old = _hover;
    _hover = row;
    _changed_rows(old, row);
}

ClipListModel::Fill ClipListModel::fill(int row) const
{
    if (_playing == row)
        return Playing;
    if (_selected == row)
        return _playing ? Next : Selected;
    return Plain;
}

int ClipListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_clips.size());
}

QString ClipListModel::shown_duration(const ClipEntry& clip)
{
    QString d = QString::fromStdString(clip.duration).trimmed();
    if (d.isEmpty() || d == QLatin1String("00:00:00:00"))
        return {};
    return d;
}

QVariant ClipListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ClipEntry& clip = _clips[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        // Shown with its direction controls as marks; NameRole keeps the name exact.
        return QStringLiteral("%1  %2").arg(clip.id).arg(QString::fromStdString(shown_name(clip.name)).trimmed());
    case ClipIdRole:
        return clip.id;
    case NameRole:
        return QString::fromStdString(clip.name);
    case DurationRole:
        return shown_duration(clip);
    case FillRole:
        return static_cast<int>(fill(index.row()));
    case HoverRole:
        return _hover == index.row();
    default:
        return {};
    }
}
