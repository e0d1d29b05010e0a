#pragma once

// Drops a TCP connection at once with a reset: what is still queued to go out is thrown away
// rather than delivered later, and the peer sees the connection reset. The descriptor stays
// open (another thread may be writing to it), its writes failing from now on. False when the
// system refused.
bool reset_connection(int socket_fd);
