#include "ui/deck/CatchUp.h"

CatchUp::CatchUp(const TransportInfo& transport, bool list_read, bool first, const std::string& shown_slot)
    : _transport(transport), _list(!list_read ? List::read_again : first ? List::show_fresh : List::keep_view)
{
    const auto& slot = transport.slot_id;
    // "none": no disk in; the panel keeps its slot.
    if (slot && !slot->empty() && *slot != "none" && *slot != shown_slot)
        _slot = *slot;
}
