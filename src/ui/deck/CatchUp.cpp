#include "ui/deck/CatchUp.h"

CatchUp::CatchUp(const ReplyFields& transport, bool list_read, bool first, const std::string& shown_slot)
    : _transport(transport), _list(!list_read ? List::read_again : first ? List::show_fresh : List::keep_view)
{
    const auto it = transport.find("slot id");
    // "none": no disk in; the panel keeps its slot.
    if (it != transport.end() && !it->second.empty() && it->second != "none" && it->second != shown_slot)
        _slot = it->second;
}
