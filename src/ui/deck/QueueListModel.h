#pragma once

#include "protocol/ReplyParsing.h"

#include <QAbstractListModel>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// The rows of a panel's queue: one per queued entry, with its mark (playing now, next,
// picked) and whether its clip is missing from the deck. Taking the queue again changes
// only the rows that differ, so adding one entry to a long queue adds one row.
class QueueListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Mark { Plain, Current, Next, Picked };
    enum Role { NameRole = Qt::UserRole + 1, DurationRole, MarkRole, MissingRole, HoverRole };
    // Where the pointer is on the hovered row.
    enum HoverPart { NoPart, NamePart, RemovePart };

    using QAbstractListModel::QAbstractListModel;

    void sync(const std::vector<ClipEntry>& entries, int position, bool mode, std::optional<int> selected);
    // The clips the deck lists: an entry whose name is not among them is missing. An empty
    // list (not read yet) marks nothing missing.
    void set_deck_clips(const std::vector<ClipEntry>& clips);
    void set_hover(std::optional<int> row, HoverPart part);

    Mark mark(int row) const;
    bool missing(int row) const;
    // Seconds from the entry at position (the first when none) to the end of the queue.
    double remaining_seconds(int position) const;

    // The name a row shows: trimmed, cut to 30 characters.
    static QString row_name(const std::string& name);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    bool _is_missing(const ClipEntry& entry) const;
    void _changed(int row);

    std::vector<ClipEntry> _entries;
    // Parallel to _entries, kept so that a sync costs one pass of comparisons.
    std::vector<double> _seconds;
    std::vector<bool> _missing;
    int _position = -1;
    bool _mode = false;
    std::optional<int> _selected;
    std::vector<std::string> _deck_names;
    std::unordered_set<std::string> _deck_name_set;
    std::optional<int> _hover;
    HoverPart _hover_part = NoPart;
};
