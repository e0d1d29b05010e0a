#pragma once

#include "protocol/ReplyParsing.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

// The rows of a panel's clip list: one per shown clip, in the panel's row order, with the
// fill each row's name part has (selected, playing or plain) and which row the pointer is on.
class ClipListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Next: the row chosen while another plays; it goes on air at the next Play.
    enum Fill { Plain, Selected, Playing, Next };
    enum Role { ClipIdRole = Qt::UserRole + 1, NameRole, DurationRole, FillRole, HoverRole };

    using QAbstractListModel::QAbstractListModel;

    void set_clips(std::vector<ClipEntry> clips);
    const std::vector<ClipEntry>& clips() const { return _clips; }
    // The selected row is blue (marked NEXT while another row plays), the playing row
    // green; playing wins.
    void set_highlight(std::optional<int> selected, std::optional<int> playing);
    void set_hover_row(std::optional<int> row);
    Fill fill(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The duration text a row shows, or empty when it shows none.
    static QString shown_duration(const ClipEntry& clip);

private:
    void _changed_rows(std::optional<int> a, std::optional<int> b);

    std::vector<ClipEntry> _clips;
    std::optional<int> _selected;
    std::optional<int> _playing;
    std::optional<int> _hover;
};
