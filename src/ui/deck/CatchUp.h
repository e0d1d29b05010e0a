#pragma once

#include "protocol/TransportInfo.h"

#include <optional>
#include <string>

// What a panel shows once its deck is back (or on the first connect, when the program may
// have been restarted under a deck on air): the deck's slot, its list, and the clip it plays
// from where it is. Only followed, never set: nothing goes to the deck. Without Qt.
class CatchUp {
public:
    // How the list read on connect is taken.
    enum class List {
        show_fresh, // as a new list: the first connect brings back what was prepared before
        keep_view, // in place of the old, keeping the search, selection and playing row
        read_again, // the deck did not send it whole
    };

    // From the deck's transport info, whether its list came, whether this is the first
    // connect, and the slot the panel shows.
    CatchUp(const TransportInfo& transport, bool list_read, bool first, const std::string& shown_slot);

    // The slot the deck plays from, when the panel shows another.
    const std::optional<std::string>& slot() const { return _slot; }
    List list() const { return _list; }
    // The report the panel follows, as for any play it did not start.
    const TransportInfo& transport() const { return _transport; }

private:
    TransportInfo _transport;
    std::optional<std::string> _slot;
    List _list;
};
