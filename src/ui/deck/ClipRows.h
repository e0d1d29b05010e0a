#pragma once

#include "protocol/ReplyParsing.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

// The clip browser's rows: the deck's list, the search over it and the rows it shows, and
// which shown row is selected and which is playing. Rows index the shown list. Rules only;
// the controller tells the views.
class ClipRows {
public:
    const std::vector<ClipEntry>& all() const { return _clips; }
    const std::vector<ClipEntry>& shown() const { return _shown; }
    const QString& query() const { return _query; }
    std::optional<int> selected() const { return _selected; }
    std::optional<int> playing() const { return _playing; }
    void set_selected(std::optional<int> row) { _selected = row; }
    void set_playing(std::optional<int> row) { _playing = row; }

    // The clip on a shown row, if there is such a row.
    std::optional<ClipEntry> at(std::optional<int> row) const;
    // The shown row of the clip called name, if shown.
    std::optional<int> row_of(const std::string& name) const;

    // A list is being read: nothing is shown or selected until it arrives.
    void clear_shown();
    // A list read from the deck: kept whole, the search cleared.
    void load(std::vector<ClipEntry> list);
    // A fresh list of the same deck: the search, the selected and the playing row are kept
    // by name where their clips are still listed. False when the list did not change.
    bool adopt(std::vector<ClipEntry> list);
    // Shows the clips matching text (any case, trimmed); the selection is cleared.
    void filter(const QString& text);
    // Shows list, without its blank names; the selection is cleared.
    void show(const std::vector<ClipEntry>& list);

private:
    void _keep(std::vector<ClipEntry> list);
    void _filter_into(const QString& query);

    std::vector<ClipEntry> _clips;
    // The clip names in lower case, made once per list so a keystroke only compares.
    std::vector<QString> _names_lower;
    QString _query;
    std::vector<ClipEntry> _shown;
    std::optional<int> _selected;
    std::optional<int> _playing;
};
