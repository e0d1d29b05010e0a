/*
 * Brings a deck online in a fixed order: reconnect, read the device information, then ask for
 * notifications, and for the display timecode only when a callback for it was given.
 */
#include "device/DeckSession.h"

#include "core/ErrorLog.h"

DeckSession::DeckSession(std::shared_ptr<HyperDeck> deck, std::string deck_name)
    : _deck(std::move(deck)), _name(std::move(deck_name))
{
}

std::optional<DeviceInfo> DeckSession::open(TransportCallback on_transport, SlotCallback on_slot,
                                            TimecodeCallback on_timecode)
{
    // A deck swapped or updated since the last connection answers for itself again.
    _deck->reconnect();
    std::optional<DeviceInfo> info;
    // A failure here is logged and leaves info empty; one from the reconnect or the notification
    // requests goes to the caller.
    try {
        info = read_device_info(_deck->get_device_info());
    } catch (const std::exception& e) {
        log_error("device info " + _name, e);
    }
    _deck->enable_notify(std::move(on_transport), std::move(on_slot));
    if (on_timecode)
        _deck->notify_display_timecode(std::move(on_timecode));
    return info;
}
