/*
 * Holds one deck's line for a joint send: hold() takes the connection's writer lock and lends out
 * the bytes, and finish() settles the result and frees the lock.
 */
#include "device/DeckReleaseLine.h"

#include "device/HyperDeck.h"

#include <utility>

DeckReleaseLine::DeckReleaseLine(std::shared_ptr<HyperDeck> deck, std::optional<WireCommand> line)
    : _deck(std::move(deck)), _line(std::move(line))
{
}

DeckReleaseLine::~DeckReleaseLine()
{
    // Held but never finished (the release went away): let the deck's writer go.
    if (_held)
        finish(BatchItem{});
}

bool DeckReleaseLine::hold(BatchItem& item)
{
    if (!_line || !_deck->connected)
        return false;
    _conn = _deck->_connection();
    if (!_conn)
        return false;
    _held = _conn->hold(*_line);
    if (!_held)
        return false;
    // The item borrows the held string, so its data is valid only until finish() resets _held.
    item.fd = _held->fd();
    item.data = _held->bytes().data();
    item.size = _held->bytes().size();
    return true;
}

void DeckReleaseLine::finish(const BatchItem& item)
{
    if (!_held)
        return;
    _sent = _conn->finish_held(*_held, item.sent, item.error);
    _held.reset();
    _deck->_note_down(_conn);
}
