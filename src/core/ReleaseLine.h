#pragma once

#include "core/platform/BatchSend.h"

// One deck's line in a group release (see GroupRelease). The release holds every line, sends
// them all at once, then finishes each.
class ReleaseLine {
public:
    virtual ~ReleaseLine() = default;

    // Just before the send: takes what keeps the line's place in its deck's order (until
    // finish) and names its socket and bytes. False when it has nothing for the socket send
    // (its deck is down, or the write is not a socket's); it is finished all the same.
    virtual bool hold(BatchItem& item) = 0;
    // After the send, with what became of it (all unsent when hold said false): sends the
    // rest the ordinary way, or takes the failure in, and lets go of what hold took.
    virtual void finish(const BatchItem& item) = 0;
};
