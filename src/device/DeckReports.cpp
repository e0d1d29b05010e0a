/*
 * Gathers a deck's reports under one lock until take() empties them; only the first add after a
 * take() returns true, so a batch needs announcing once.
 */
#include "device/DeckReports.h"

#include <utility>

bool DeckReports::_added()
{
    ++_pending.reports;
    return !std::exchange(_told, true);
}

bool DeckReports::add_transport(const TransportInfo& info, Clock::time_point at)
{
    std::lock_guard lock(_mutex);
    if (!_pending.transport)
        _pending.transport.emplace();
    _pending.transport->merge(info);
    _pending.transport_at = at;
    // Timecode then transport gives true; a newer timecode turns it false again.
    _pending.timecode_first = _pending.timecode.has_value();
    return _added();
}

bool DeckReports::add_timecode(const std::string& timecode, Clock::time_point at)
{
    std::lock_guard lock(_mutex);
    _pending.timecode = timecode;
    _pending.timecode_at = at;
    _pending.timecode_first = false;
    return _added();
}

bool DeckReports::add_slot(const SlotInfo& info)
{
    std::lock_guard lock(_mutex);
    _pending.slot_ids.insert(info.slot_id);
    return _added();
}

DeckReports::Batch DeckReports::take()
{
    std::lock_guard lock(_mutex);
    // Cleared under the same lock as the swap, so the next report is told anew.
    _told = false;
    return std::exchange(_pending, Batch{});
}
